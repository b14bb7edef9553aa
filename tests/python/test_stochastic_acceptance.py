import bisect
import math

import pytest

import kalnevora as k

NOT_STOCHASTIC = "Creating random data for non-stochastic environment!\n"
DETERMINISTIC = "Creating a Scenario Aggregator for a deterministic term!\n"
BAD_RATIO = "Aggregation ratio must be in [0,1]!\n"
FLUCTUATING = ("Optimization target fluctuates with each setting of stochastic data.\n"
               "Please use a scenario aggregator\n")

DEFAULT_RESOLUTION = 100000
DEFAULT_SCENARIOS = 300


# ---------------------------------------------------------------- the default sample


def default_normal_sample():
    env = k.Env(True)
    values = env.normal(0.0, 1.0).get_values()
    env.end()
    return values


def strata_bounds(n, parts):
    """Where the sorted sample is cut: i * n / parts rounded to the nearest integer, halves away from zero."""
    width = n / parts
    bounds = []
    for i in range(parts + 1):
        x = i * width
        whole = math.floor(x)
        bounds.append(whole + (1 if x - whole >= 0.5 else 0))
    return bounds


def test_default_normal_sample_is_full_size_and_the_same_in_every_new_environment():
    first = default_normal_sample()
    second = default_normal_sample()
    assert len(first) == DEFAULT_RESOLUTION
    assert first == second


def test_every_block_of_the_default_sample_covers_every_stratum_once():
    values = default_normal_sample()
    bounds = strata_bounds(DEFAULT_RESOLUTION, DEFAULT_SCENARIOS)
    assert bounds[0] == 0 and bounds[-1] == DEFAULT_RESOLUTION
    # Normal draws are distinct, so the rank of a value in the sorted sample says which stratum it is from.
    rank = {v: r for r, v in enumerate(sorted(values))}
    assert len(rank) == DEFAULT_RESOLUTION
    stratum = [bisect.bisect_right(bounds, rank[v]) - 1 for v in values]

    blocks = DEFAULT_RESOLUTION // DEFAULT_SCENARIOS
    every_stratum = list(range(DEFAULT_SCENARIOS))
    for b in range(blocks):
        block = stratum[b * DEFAULT_SCENARIOS:(b + 1) * DEFAULT_SCENARIOS]
        assert sorted(block) == every_stratum, f"block {b}"
    tail = stratum[blocks * DEFAULT_SCENARIOS:]
    assert len(tail) == DEFAULT_RESOLUTION - blocks * DEFAULT_SCENARIOS
    assert len(set(tail)) == len(tail)


# ---------------------------------------------------------------- aggregates of the samples 1, ..., 10


class OneToTen(k.UserDistribution):
    def sample_n(self, n):
        return [float(i) for i in range(1, 11)]


@pytest.fixture
def ten():
    """A random term whose ten samples are 1, ..., 10, with three live scenarios."""
    env = k.Env(True)
    env.set_stochastic_parameters(10, 0.992)
    term = env.user_distribution(OneToTen())
    assert sorted(term.get_values()) == [float(i) for i in range(1, 11)]
    yield env, term
    env.end()


def value_after_evaluation(env, aggregate):
    env.evaluate()
    return aggregate.get_value()


@pytest.mark.parametrize(
    "aggregate, expected",
    [
        (lambda e, t: e.aggregate_mean(t), 5.5),
        (lambda e, t: e.aggregate_variance(t), 8.25),
        (lambda e, t: e.aggregate_stdev(t), 2.8722813232690143),
        (lambda e, t: e.aggregate_min(t), 1.0),
        (lambda e, t: e.aggregate_max(t), 10.0),
        # Quantile: position floor(10 * ratio) among the ten samples, counted from 0 at the smallest (or
        # at the largest), at most 9.
        (lambda e, t: e.aggregate_quantile(t, 0.0, False), 1.0),
        (lambda e, t: e.aggregate_quantile(t, 0.25, False), 3.0),
        (lambda e, t: e.aggregate_quantile(t, 0.25, True), 8.0),
        (lambda e, t: e.aggregate_quantile(t, 0.5, False), 6.0),
        (lambda e, t: e.aggregate_quantile(t, 1.0, False), 10.0),
        (lambda e, t: e.aggregate_quantile(t, 1.0, True), 1.0),
        # Conditional value at risk: the mean of the k + 1 smallest (or largest) samples, k the position
        # raised to at least 1 and lowered to at most 9.
        (lambda e, t: e.aggregate_cvar(t, 0.0, False), 1.5),
        (lambda e, t: e.aggregate_cvar(t, 0.05, True), 9.5),
        (lambda e, t: e.aggregate_cvar(t, 0.3, False), 2.5),
        (lambda e, t: e.aggregate_cvar(t, 0.3, True), 8.5),
        (lambda e, t: e.aggregate_cvar(t, 1.0, True), 5.5),
        # Relative frequencies: the share of the samples at least, at most or equal to the threshold; the
        # two order comparisons leave a margin of 1e-7, equality one of 1e-8.
        (lambda e, t: e.aggregate_relative_frequency_geq(t, 3), 0.8),
        (lambda e, t: e.aggregate_relative_frequency_leq(t, 3), 0.3),
        (lambda e, t: e.aggregate_relative_frequency_eq(t, 3), 0.1),
        (lambda e, t: e.aggregate_relative_frequency_leq(t, 5.5), 0.5),
        (lambda e, t: e.aggregate_relative_frequency_geq(t, 3.00000005), 0.8),
        (lambda e, t: e.aggregate_relative_frequency_geq(t, 3.0000002), 0.7),
        (lambda e, t: e.aggregate_relative_frequency_leq(t, 2.99999995), 0.3),
        (lambda e, t: e.aggregate_relative_frequency_leq(t, 2.9999998), 0.2),
        (lambda e, t: e.aggregate_relative_frequency_eq(t, 3.000000005), 0.1),
        (lambda e, t: e.aggregate_relative_frequency_eq(t, 3.00000002), 0.0),
        (lambda e, t: e.aggregate_relative_frequency_geq(t, 1), 1),
        (lambda e, t: e.aggregate_relative_frequency_geq(t, 11.0), 0),
        (lambda e, t: e.aggregate_relative_frequency_geq(t, e.convert(9)), 0.2),
    ],
)
def test_aggregates_of_the_samples_one_to_ten(ten, aggregate, expected):
    env, term = ten
    result = aggregate(env, term)
    assert result.is_deterministic()
    assert value_after_evaluation(env, result) == pytest.approx(expected, rel=1e-15, abs=0)


# ---------------------------------------------------------------- messages


@pytest.mark.parametrize(
    "make",
    [
        lambda e: e.normal(0.0, 1.0),
        lambda e: e.user_distribution(OneToTen()),
    ],
)
def test_random_data_in_a_deterministic_environment(make):
    env = k.Env()
    with pytest.raises(k.PyExp) as raised:
        make(env)
    assert str(raised.value) == NOT_STOCHASTIC
    env.end()


@pytest.mark.parametrize(
    "aggregate",
    [
        lambda e, t: e.aggregate_mean(t),
        lambda e, t: e.aggregate_stdev(t),
        lambda e, t: e.aggregate_relative_frequency_leq(t, 3),
    ],
)
def test_aggregate_of_a_term_built_only_from_decisions(ten, aggregate):
    env, _ = ten
    x = env.continuous(0.0, 10.0, 1.0)
    with pytest.raises(k.PyExp) as raised:
        aggregate(env, x * x + 1)
    assert str(raised.value) == DETERMINISTIC


@pytest.mark.parametrize("ratio", [math.nan, 1.0000001, -1e-300, math.inf])
@pytest.mark.parametrize("name", ["aggregate_quantile", "aggregate_cvar"])
def test_ratio_that_is_no_share_is_refused(ten, name, ratio):
    env, term = ten
    with pytest.raises(k.PyExp) as raised:
        getattr(env, name)(term, ratio, True)
    assert str(raised.value) == BAD_RATIO


def test_minimizing_a_random_target_needs_an_aggregate(ten):
    env, term = ten
    x = env.continuous(0.0, 10.0, 5.0)
    with pytest.raises(k.PyExp) as raised:
        env.minimize_det((x - term) * (x - term), 100)
    assert str(raised.value) == FLUCTUATING
    # Aggregated, the same target can be minimised; a mean squared distance is never below the variance.
    spread = env.aggregate_mean((x - term) * (x - term))
    env.minimize_det(spread, 300)
    assert value_after_evaluation(env, spread) >= 8.25 - 1e-12


# ---------------------------------------------------------------- arguments refused before anything is drawn


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda e: e.normal(math.nan, 1.0),
         "Error when creating normal distribution!\nmean and standard deviation must be numbers!\n"),
        (lambda e: e.normal(0.0, math.nan),
         "Error when creating normal distribution!\nmean and standard deviation must be numbers!\n"),
        (lambda e: e.normal(math.nan, 1.0, -1.0, 1.0),
         "Error when creating normal distribution!\nmean and standard deviation must be numbers!\n"),
        (lambda e: e.normal(0.0, 1.0, math.nan, 1.0),
         "Error when creating normal distribution!\nbounds must be numbers!\n"),
        (lambda e: e.normal(0.0, 1.0, -1.0, math.nan),
         "Error when creating normal distribution!\nbounds must be numbers!\n"),
        (lambda e: e.poisson(math.nan, 10.0), "Error when creating Poisson distribution!\nmean is not a number!\n"),
        (lambda e: e.poisson(math.inf, 10.0), "Error when creating Poisson distribution!\nmean is too large!\n"),
        (lambda e: e.poisson(1e12, 10.0), "Error when creating Poisson distribution!\nmean is too large!\n"),
        (lambda e: e.poisson(3.0, math.nan), "Error when creating Poisson distribution!\ncap is not a number!\n"),
        (lambda e: e.gamma(math.nan, 1.0, 10.0),
         "Error when creating gamma distribution!\ngamma - shape and scale parameters must be positive!\n"),
        (lambda e: e.gamma(2.0, math.nan, 10.0),
         "Error when creating gamma distribution!\ngamma - shape and scale parameters must be positive!\n"),
        (lambda e: e.gamma(2.0, 1.0, math.nan), "Error when creating gamma distribution!\ncap is not a number!\n"),
        (lambda e: e.chi2(math.nan),
         "Error creating chi-square distribution. Be sure that degrees of freedom are positive\n"),
        (lambda e: e.binomial(math.nan, 10),
         "Error when creating binomial distribution!\nprobability must be in [0,1]!\n"),
        (lambda e: e.binomial(1.5, 10), "Error when creating binomial distribution!\nprobability must be in [0,1]!\n"),
        (lambda e: e.binomial(-0.5, 10),
         "Error when creating binomial distribution!\nprobability must be in [0,1]!\n"),
        (lambda e: e.binomial(0.5, -1),
         "Error when creating binomial distribution!\nnumber of trials must be in [0,2147483646]!\n"),
        (lambda e: e.binomial(0.5, 2**31 - 1),
         "Error when creating binomial distribution!\nnumber of trials must be in [0,2147483646]!\n"),
        (lambda e: e.binomial(0.5, 2**31),
         "Error when creating binomial distribution!\nnumber of trials must be in [0,2147483646]!\n"),
        (lambda e: e.binomial(0.5, 2**32 + 10),
         "Error when creating binomial distribution!\nnumber of trials must be in [0,2147483646]!\n"),
        (lambda e: e.bernoulli(math.nan), "Creating Bernoulli distribution: Probability must be in [0,1]!\n"),
        (lambda e: e.triangular(math.nan, 1.0, 0.5),
         "Error creating triangular distribution. Be sure that mode in [a,b]\n"),
        (lambda e: e.triangular(0.0, math.nan, 0.5),
         "Error creating triangular distribution. Be sure that mode in [a,b]\n"),
        (lambda e: e.triangular(0.0, 1.0, math.nan),
         "Error creating triangular distribution. Be sure that mode in [a,b]\n"),
        (lambda e: e.continuous_exponential(1.0, math.nan, 10.0),
         "Creating continuous exponential distribution: Bounds must be numbers!\n"),
        (lambda e: e.continuous_exponential(1.0, 0.0, math.nan),
         "Creating continuous exponential distribution: Bounds must be numbers!\n"),
        (lambda e: e.discrete_exponential(1.0, math.nan, 10.0),
         "Creating discrete exponential distribution: Bounds must be numbers in the range of 64-bit integers!\n"),
        (lambda e: e.discrete_exponential(1.0, 0.0, math.nan),
         "Creating discrete exponential distribution: Bounds must be numbers in the range of 64-bit integers!\n"),
        (lambda e: e.discrete_exponential(1.0, 1e19, 2e19),
         "Creating discrete exponential distribution: Bounds must be numbers in the range of 64-bit integers!\n"),
        (lambda e: e.discrete_exponential(1.0, -math.inf, -math.inf),
         "Creating discrete exponential distribution: Bounds must be numbers in the range of 64-bit integers!\n"),
        (lambda e: e.categorical_distribution([1.0, math.nan], [1.0, 2.0]),
         "All weights must be greater or equal zero when creating a categorical distribution!\n"),
        (lambda e: e.discrete_uniform(0, 2**31),
         "Creating discrete uniform distribution: Bounds must be in the range of 32-bit integers!\n"),
        (lambda e: e.discrete_uniform(-2**31 - 1, 0),
         "Creating discrete uniform distribution: Bounds must be in the range of 32-bit integers!\n"),
        (lambda e: e.discrete_uniform(2**32 + 5, 2**32 + 5),
         "Creating discrete uniform distribution: Bounds must be in the range of 32-bit integers!\n"),
    ],
)
@pytest.mark.parametrize("stochastic", [True, False])
def test_arguments_no_sampler_can_serve_are_refused_before_anything_is_drawn(call, message, stochastic):
    env = k.Env(stochastic)
    env.set_stochastic_parameters(1000, 0.0)
    with pytest.raises(k.PyExp) as raised:
        call(env)
    assert str(raised.value) == message
    if stochastic:
        # Nothing was drawn: the next sample is the one a new environment makes first (every new environment
        # restarts the process-wide generator, so the new one is made after this sample).
        after_refusal = env.normal(0.0, 1.0).get_values()
        fresh = k.Env(True)
        fresh.set_stochastic_parameters(1000, 0.0)
        assert after_refusal == fresh.normal(0.0, 1.0).get_values()
        fresh.end()
    env.end()


@pytest.mark.parametrize(
    "make, values",
    [
        (lambda e: e.discrete_uniform(-2**31, -2**31 + 1), {-2**31, -2**31 + 1}),
        (lambda e: e.discrete_uniform(2**31 - 2, 2**31 - 1), {2**31 - 2, 2**31 - 1}),
        (lambda e: e.discrete_exponential(1.0, -math.inf, 0.0), {0}),
        (lambda e: e.discrete_exponential(1e9, 3.0, math.inf), {3}),
        (lambda e: e.binomial(1.0, 0), {0}),
        (lambda e: e.poisson(0.0, 5.0), {0}),
    ],
)
def test_arguments_at_the_edge_of_the_accepted_range(make, values):
    env = k.Env(True)
    env.set_stochastic_parameters(1000, 0.0)
    assert set(make(env).get_values()) == values
    env.end()


class MeanOverScenarios(k.UserEvalTerm):
    """The mean over the live scenarios, as the search sees the aggregate."""

    def evaluate(self, values):
        return sum(values) / len(values)

    def incremental(self):
        return False


def test_user_defined_aggregate_without_a_function_is_refused_before_it_is_built(ten):
    env, term = ten
    with pytest.raises(k.PyExp) as raised:
        env.aggregate_user_defined(term, None, MeanOverScenarios())
    assert str(raised.value) == "No function was given for the user-defined scenario aggregate.\n"
    # The environment goes on as before: a user-defined aggregate with a function works.
    mean = env.aggregate_user_defined(term, lambda v: sum(v) / len(v), MeanOverScenarios())
    assert value_after_evaluation(env, mean) == 5.5


@pytest.mark.parametrize(
    "samples, expected",
    [
        # Fewer samples than stored values would leave values that no sample fills: refused.
        ([4.0, 5.0], "refused"),
        ([], "refused"),
        # Exactly the stored values, fewer than the 100 asked for: each kept once.
        ([float(i) for i in range(10)], [float(i) for i in range(10)]),
        # More samples than stored values: ten of them are kept.
        ([float(i) for i in range(100)], None),
    ],
)
def test_user_distribution_of_any_length_fills_exactly_the_stored_values(samples, expected):
    class Given(k.UserDistribution):
        def sample_n(self, n):
            return samples

    env = k.Env(True)
    env.set_stochastic_parameters(10, 0.992)
    if expected == "refused":
        with pytest.raises(k.PyExp) as error:
            env.user_distribution(Given())
        assert str(error.value) == "User distribution returned fewer samples than the stochastic resolution!\n"
        env.end()
        return
    values = env.user_distribution(Given()).get_values()
    assert len(values) == 10
    if expected is None:
        assert set(values) <= set(samples) and len(set(values)) == 10
    else:
        assert sorted(values) == expected
    env.end()
