import math

import pytest

import kalnevora as k

NOT_STOCHASTIC = "Creating random data for non-stochastic environment!\n"
RESOLUTION = 20000


@pytest.fixture
def env():
    env = k.Env(True)
    env.set_stochastic_parameters(RESOLUTION, 0.0)
    yield env
    env.end()


def moments(values):
    mean = sum(values) / len(values)
    return mean, sum((v - mean) ** 2 for v in values) / len(values)


# (name, make, mean, variance, smallest allowed, largest allowed, integer valued)
GEOMETRIC_P = 1.0 - math.exp(-1.0)
DISTRIBUTIONS = [
    ("normal", lambda e: e.normal(10.0, 2.0), 10.0, 4.0, -math.inf, math.inf, False),
    ("normal mirrored", lambda e: e.normal(0.0, -2.0), 0.0, 4.0, -math.inf, math.inf, False),
    ("continuous_uniform", lambda e: e.continuous_uniform(2.0, 6.0), 4.0, 16.0 / 12.0, 2.0, 6.0, False),
    ("discrete_uniform", lambda e: e.discrete_uniform(1, 6), 3.5, 35.0 / 12.0, 1, 6, True),
    ("continuous_exponential", lambda e: e.continuous_exponential(2.0, 0.0, 1e9), 0.5, 0.25, 0.0, 1e9, False),
    # floor of an exponential of rate 1: geometric with success probability 1 - e^-1, counted from 0
    ("discrete_exponential", lambda e: e.discrete_exponential(1.0, 0.0, 1000.0),
     (1 - GEOMETRIC_P) / GEOMETRIC_P, (1 - GEOMETRIC_P) / GEOMETRIC_P**2, 0, 1000, True),
    ("bernoulli", lambda e: e.bernoulli(0.3), 0.3, 0.21, 0, 1, True),
    ("binomial", lambda e: e.binomial(0.25, 12), 3.0, 2.25, 0, 12, True),
    ("poisson", lambda e: e.poisson(4.0, 1e9), 4.0, 4.0, 0, 1e9, True),
    ("gamma", lambda e: e.gamma(3.0, 2.0, 1e9), 6.0, 12.0, 0.0, 1e9, False),
    ("chi2", lambda e: e.chi2(5.0), 5.0, 10.0, 0.0, math.inf, False),
    ("triangular", lambda e: e.triangular(0.0, 3.0, 1.0), 4.0 / 3.0, 7.0 / 18.0, 0.0, 3.0, False),
    ("categorical", lambda e: e.categorical_distribution([1, 3], [10, 20]), 17.5, 18.75, 10, 20, True),
]


@pytest.mark.parametrize("name, make, mean, variance, low, high, integral", DISTRIBUTIONS,
                         ids=[d[0] for d in DISTRIBUTIONS])
def test_samples_have_the_resolution_and_the_moments_of_the_distribution(
        env, name, make, mean, variance, low, high, integral):
    term = make(env)
    assert not term.is_deterministic()
    values = term.get_values()
    assert len(values) == RESOLUTION
    assert all(low <= v <= high for v in values)
    if integral:
        assert all(v == int(v) for v in values)
    sample_mean, sample_variance = moments(values)
    # Four standard errors: the draws are independent; the arrangement only orders them.
    assert sample_mean == pytest.approx(mean, abs=4 * math.sqrt(variance / RESOLUTION))
    assert sample_variance == pytest.approx(variance, rel=0.1)


@pytest.mark.parametrize(
    "make, allowed",
    [
        (lambda e: e.discrete_uniform(5, 5), {5.0}),
        (lambda e: e.discrete_uniform(7, 3), {7.0}),
        (lambda e: e.discrete_uniform(0, 1), {0.0, 1.0}),
        (lambda e: e.continuous_uniform(2.0, 2.0), {2.0}),
        (lambda e: e.normal(5, 0), {5.0}),
        (lambda e: e.bernoulli(0.0), {0.0}),
        (lambda e: e.bernoulli(1.0), {1.0}),
        (lambda e: e.discrete_exponential(1.0, 0.5, 3.7), {1.0, 2.0, 3.0}),
        (lambda e: e.binomial(1.0, 4), {4.0}),
        (lambda e: e.poisson(2.0, 3.9), {0.0, 1.0, 2.0, 3.0}),
        (lambda e: e.categorical_distribution([0.5, 0.5], [1, 2]), {1.0, 2.0}),
        (lambda e: e.categorical_distribution([1, 1], [True, False]), {0.0, 1.0}),
        (lambda e: e.categorical_distribution([1, 0.5], [1.5, 2.5]), {1.5, 2.5}),
        (lambda e: e.categorical_distribution([1.0, 2.0], [None, 3]), {0.0, 1.0}),
        (lambda e: e.categorical_distribution(weights=[2], values=[-4.25]), {-4.25}),
    ],
)
def test_values_take_exactly_the_values_of_their_set(env, make, allowed):
    assert set(make(env).get_values()) == allowed


@pytest.mark.parametrize(
    "make, low, high",
    [
        (lambda e: e.continuous_uniform(0.0, 1.0), 0.0, 1.0 - 1e-12),
        (lambda e: e.continuous_exponential(2.0, 0.5, 1.0), 0.5, 1.0),
        (lambda e: e.normal(0.0, 1.0, -1.0, 1.0), -1.0, 1.0),
        (lambda e: e.normal(mean=0.0, stdev=3.0, low=-1.0, high=2.0), -1.0, 2.0),
        (lambda e: e.gamma(2.0, 1.0, 1.5), 0.0, 1.5),
        (lambda e: e.triangular(0.0, 1.0, 0.0), 0.0, 1.0),
        (lambda e: e.triangular(0.0, 1.0, 1.0), 0.0, 1.0),
    ],
)
def test_bounds_clip_the_samples(env, make, low, high):
    values = make(env).get_values()
    assert low <= min(values) and max(values) <= high


def test_clipped_normal_piles_up_at_its_bounds(env):
    values = env.normal(0.0, 1.0, -1.0, 1.0).get_values()
    # About 15.9 % of a standard normal lies below -1 and as much above 1.
    assert values.count(-1.0) / len(values) == pytest.approx(0.1587, abs=0.01)
    assert values.count(1.0) / len(values) == pytest.approx(0.1587, abs=0.01)


def test_a_small_resolution_still_holds_exactly_resolution_values():
    env = k.Env(True)
    env.set_stochastic_parameters(40, 0.0)
    for term in (env.normal(0.0, 1.0), env.continuous_exponential(1.0, 0.0, 10.0), env.bernoulli(0.5),
                 env.categorical_distribution([1.0], [2.0])):
        assert len(term.get_values()) == 40
    env.end()


def test_every_block_of_live_scenarios_is_a_stratified_sample():
    # 3000 samples in 300 strata of 10: each run of 300 consecutive values (the first one being the live
    # scenarios) holds exactly one value of every stratum of the sorted sample.
    env = k.Env(True)
    env.set_stochastic_parameters(3000, 0.0)
    values = env.continuous_uniform(0.0, 1.0).get_values()
    strata = sorted(values)
    for block in range(10):
        shown = sorted(values[300 * block:300 * (block + 1)])
        assert all(strata[10 * i] <= v <= strata[10 * i + 9] for i, v in enumerate(shown))
    env.end()


def sample(seed, make):
    env = k.Env(True)
    env.set_stochastic_parameters(1000, 0.0)
    if seed is not None:
        env.seed(seed)
    values = make(env).get_values()
    env.end()
    return values


@pytest.mark.parametrize(
    "make",
    [
        lambda e: e.normal(0.0, 1.0),
        lambda e: e.normal(0.0, 1.0, -2.0, 2.0),
        lambda e: e.continuous_uniform(0.0, 1.0),
        lambda e: e.discrete_uniform(0, 1000),
        lambda e: e.poisson(3.0, 100.0),
        lambda e: e.categorical_distribution([1.0, 2.0, 3.0], [1.5, 2.5, 3.5]),
    ],
)
def test_a_seed_reproduces_the_samples(make):
    assert sample(7, make) == sample(7, make)
    assert sample(7, make) != sample(8, make)
    # Every new environment starts the process-wide generator from the same state.
    assert sample(None, make) == sample(None, make)


def test_terms_made_one_after_the_other_differ():
    env = k.Env(True)
    env.set_stochastic_parameters(1000, 0.0)
    assert env.normal(0.0, 1.0).get_values() != env.normal(0.0, 1.0).get_values()
    env.end()


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda e: e.continuous_exponential(1e-8, 0.0, 10.0),
         "Creating continuous expnential distribution: Parameter lamba is too small\n"),
        (lambda e: e.continuous_exponential(math.nan, 0.0, 10.0),
         "Creating continuous expnential distribution: Parameter lamba is too small\n"),
        (lambda e: e.discrete_exponential(0.0, 0.0, 10.0),
         "Creating discrete expnential distribution: Parameter lamba is too small\n"),
        (lambda e: e.bernoulli(1.5), "Creating Bernoulli distribution: Probability must be in [0,1]!\n"),
        (lambda e: e.bernoulli(-0.1), "Creating Bernoulli distribution: Probability must be in [0,1]!\n"),
        (lambda e: e.chi2(0.0),
         "Error creating chi-square distribution. Be sure that degrees of freedom are positive\n"),
        (lambda e: e.triangular(1.0, 1.0, 1.0), "Error creating triangular distribution. Be sure that mode in [a,b]\n"),
        (lambda e: e.triangular(0.0, 1.0, 2.0), "Error creating triangular distribution. Be sure that mode in [a,b]\n"),
        (lambda e: e.triangular(0.0, 1.0, -0.5),
         "Error creating triangular distribution. Be sure that mode in [a,b]\n"),
        (lambda e: e.categorical_distribution([], []), "Creating categorical distribution: Vector of weights is empty!\n"),
        (lambda e: e.categorical_distribution([1.0, 2.0], [1.0]),
         "Creating categorical distribution: Vectors of weights and values cannot be of different dimensions!\n"),
        (lambda e: e.categorical_distribution([1, -1], [1, 2]),
         "All weights must be greater or equal zero when creating a categorical distribution!\n"),
        (lambda e: e.categorical_distribution([0, 0], [1, 2]),
         "Weights too small when creating categorical distribution!\n"),
        (lambda e: e.gamma(0.0, 1.0, 10.0),
         "Error when creating gamma distribution!\ngamma - shape and scale parameters must be positive!\n"),
        (lambda e: e.gamma(1.0, 1e-9, 10.0),
         "Error when creating gamma distribution!\ngamma - shape and scale parameters must be positive!\n"),
    ],
)
@pytest.mark.parametrize("stochastic", [True, False])
def test_bad_arguments_are_refused_before_anything_is_drawn(call, message, stochastic):
    env = k.Env(stochastic)
    with pytest.raises(k.PyExp) as raised:
        call(env)
    assert str(raised.value) == message
    env.end()


@pytest.mark.parametrize(
    "call",
    [
        lambda e: e.normal(0.0, 1.0),
        lambda e: e.normal(0.0, 1.0, -1.0, 1.0),
        lambda e: e.discrete_uniform(0, 1),
        lambda e: e.continuous_uniform(0.0, 1.0),
        lambda e: e.continuous_exponential(1.0, 0.0, 1.0),
        lambda e: e.discrete_exponential(1.0, 0.0, 5.0),
        lambda e: e.bernoulli(0.5),
        lambda e: e.binomial(0.5, 10),
        lambda e: e.poisson(2.0, 10.0),
        lambda e: e.gamma(2.0, 1.0, 10.0),
        lambda e: e.chi2(3.0),
        lambda e: e.triangular(0.0, 2.0, 1.0),
        lambda e: e.categorical_distribution([1.0], [True]),
    ],
)
def test_a_deterministic_environment_has_no_random_data(call):
    env = k.Env()
    with pytest.raises(k.PyExp) as raised:
        call(env)
    assert str(raised.value) == NOT_STOCHASTIC
    env.end()


@pytest.mark.parametrize(
    "call",
    [
        lambda e: e.normal(0.0, 1.0),
        lambda e: e.bernoulli(0.5),
        lambda e: e.categorical_distribution([1.0], [1.0]),
    ],
)
def test_distributions_after_end_are_refused(call):
    env = k.Env(True)
    env.end()
    with pytest.raises(k.PyExp) as raised:
        call(env)
    assert str(raised.value) == "This environment has ended.\n"


@pytest.mark.parametrize(
    "call",
    [
        lambda e: e.normal(0.0, 1.0, 2.0),        # three numbers: no form
        lambda e: e.normal(mean=0.0, stdev=1.0),  # the two-number form has no argument names
        lambda e: e.binomial(0.5, 10.0),          # a float is never an integer
        lambda e: e.discrete_uniform(0.5, 2),
        lambda e: e.categorical_distribution([1.0], "a"),
        lambda e: e.user_distribution(k.UserVectorDistribution()),
        lambda e: e.user_vector_distribution(k.UserDistribution()),
    ],
)
def test_arguments_that_no_form_takes(env, call):
    with pytest.raises(TypeError):
        call(env)


@pytest.mark.parametrize("name", ["user_distribution", "user_vector_distribution"])
def test_none_as_distribution_object(env, name):
    with pytest.raises(k.PyExp) as raised:
        getattr(env, name)(None)
    assert str(raised.value) == "No distribution object was given.\n"


class Counting(k.UserDistribution):
    """Hands out 0, 1, 2, ... and records the sample counts it was asked for."""

    def __init__(self):
        super().__init__()
        self.asked = []

    def sample_n(self, n):
        self.asked.append(n)
        return [float(i) for i in range(n)]


@pytest.mark.parametrize("resolution, asked", [(40, 100), (100, 100), (2500, 2500)])
def test_user_distribution_is_asked_once_for_its_samples(resolution, asked):
    env = k.Env(True)
    env.set_stochastic_parameters(resolution, 0.0)
    distribution = Counting()
    values = env.user_distribution(distribution).get_values()
    assert distribution.asked == [asked]
    assert len(values) == resolution
    assert set(values) <= set(range(asked))
    if resolution == asked:
        assert sorted(values) == list(range(resolution))
    env.end()


def test_user_distribution_with_fewer_samples_than_asked_is_refused():
    class Few(k.UserDistribution):
        def sample_n(self, n):
            return [1.0, 2.0, 3.0]

    env = k.Env(True)
    env.set_stochastic_parameters(500, 0.0)
    with pytest.raises(k.PyExp) as error:
        env.user_distribution(Few())
    assert str(error.value) == "User distribution returned fewer samples than the stochastic resolution!\n"
    env.end()


def test_user_distribution_keeps_nothing_after_the_call(env):
    import gc
    import weakref

    distribution = Counting()
    alive = weakref.ref(distribution)
    term = env.user_distribution(distribution)
    del distribution
    gc.collect()
    assert alive() is None
    assert len(term.get_values()) == RESOLUTION


def test_user_distribution_exception_reaches_the_caller_unchanged(env):
    class Broken(Exception):
        pass

    problem = Broken("no data today")

    class Failing(k.UserDistribution):
        def sample_n(self, n):
            raise problem

    with pytest.raises(Broken) as raised:
        env.user_distribution(Failing())
    assert raised.value is problem


@pytest.mark.parametrize(
    "distribution, make, message",
    [
        (k.UserDistribution, lambda e, d: e.user_distribution(d),
         'Tried to call pure virtual function "UserDistribution::sample_n"'),
        (k.UserVectorDistribution, lambda e, d: e.user_vector_distribution(d),
         'Tried to call pure virtual function "UserVectorDistribution::sample_n"'),
    ],
)
def test_user_distribution_without_sample_n(env, distribution, make, message):
    with pytest.raises(k.PyExp) as raised:
        make(env, distribution())
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "result, got",
    [(None, "NoneType"), ("abc", "str"), ([1.0, "x"], "str at position 1"), (3.0, "float")],
)
def test_user_distribution_result_that_is_no_list_of_numbers(env, result, got):
    class Odd(k.UserDistribution):
        def sample_n(self, n):
            return result

    with pytest.raises(k.PyExp) as raised:
        env.user_distribution(Odd())
    assert str(raised.value) == "UserDistribution.sample_n must return a list of numbers, got " + got


def test_user_distribution_in_a_deterministic_environment_is_still_asked():
    env = k.Env()
    distribution = Counting()
    with pytest.raises(k.PyExp) as raised:
        env.user_distribution(distribution)
    assert str(raised.value) == NOT_STOCHASTIC
    assert distribution.asked == [100000]
    env.end()


class Line(k.UserVectorDistribution):
    """Sample i is (i, 2i, -i): its components move together."""

    def sample_n(self, n):
        return [[float(i), 2.0 * i, -float(i)] for i in range(n)]


def test_user_vector_distribution_keeps_the_components_of_a_sample_together():
    env = k.Env(True)
    env.set_stochastic_parameters(1000, 0.0)
    terms = env.user_vector_distribution(Line())
    assert len(terms) == 3
    first, second, third = (t.get_values() for t in terms)
    assert len(first) == len(second) == len(third) == 1000
    assert sorted(first) == [float(i) for i in range(1000)]
    assert second == [2.0 * v for v in first]
    assert third == [-v for v in first]
    env.end()


def test_user_vector_distribution_without_variance_warns(capfd):
    class Constant(k.UserVectorDistribution):
        def sample_n(self, n):
            return [[1.0, 2.0]] * n

    env = k.Env(True)
    env.set_stochastic_parameters(500, 0.0)
    terms = env.user_vector_distribution(Constant())
    assert capfd.readouterr().out == "Warning: Data has no variance!\n"
    assert [set(t.get_values()) for t in terms] == [{1.0}, {2.0}]
    env.end()


@pytest.mark.parametrize(
    "samples, message",
    [
        ([[1.0, 2.0], [1.0]], "All vectors in data must have the same size."),
        ([], "User vector distribution returned no samples!\n"),
    ],
)
def test_user_vector_distribution_refuses_malformed_samples(env, samples, message):
    class Malformed(k.UserVectorDistribution):
        def sample_n(self, n):
            return samples

    with pytest.raises(k.PyExp) as raised:
        env.user_vector_distribution(Malformed())
    assert str(raised.value) == message


def test_user_vector_distribution_exception_reaches_the_caller_unchanged(env):
    class Failing(k.UserVectorDistribution):
        def sample_n(self, n):
            raise KeyError("component")

    with pytest.raises(KeyError):
        env.user_vector_distribution(Failing())


def test_random_terms_combine_with_the_operators(env):
    d = env.discrete_uniform(1, 6)
    twice = d * 2 + 1
    assert not twice.is_deterministic()
    assert twice.get_values() == [2 * v + 1 for v in d.get_values()]


def test_random_term_has_no_single_value(env):
    with pytest.raises(k.PyExp) as raised:
        env.normal(0.0, 1.0).get_value()
    assert str(raised.value) == ("Cannot return single value for a non-deterministic term which represents a "
                                 "distribution!\nPlease use Term::get_values() instead\n")


@pytest.mark.parametrize(
    "name, docstring",
    [
        ("discrete_uniform", "Chooses every integer in [low,high] with equal probability"),
        ("continuous_uniform", "Chooses every double in [low,high] with equal probability"),
    ],
)
def test_uniform_docstrings(name, docstring):
    assert getattr(k.Env, name).__doc__.splitlines()[-1] == docstring


def test_signatures():
    from overloads import overloads

    assert overloads(k.Env, "normal") == [
        "normal(self: kalnevora.Env, arg0: float, arg1: float) -> kalnevora.Term",
        "normal(self: kalnevora.Env, mean: float, stdev: float, low: float, high: float) -> kalnevora.Term",
    ]
    assert [s.split("(", 1)[1] for s in overloads(k.Env, "categorical_distribution")] == [
        "self: kalnevora.Env, weights: list[float], values: list[float]) -> kalnevora.Term",
        "self: kalnevora.Env, weights: list[float], values: list[int]) -> kalnevora.Term",
        "self: kalnevora.Env, weights: list[int], values: list[float]) -> kalnevora.Term",
        "self: kalnevora.Env, weights: list[int], values: list[int]) -> kalnevora.Term",
        "self: kalnevora.Env, weights: list[float], values: list[bool]) -> kalnevora.Term",
        "self: kalnevora.Env, weights: list[int], values: list[bool]) -> kalnevora.Term",
    ]
    assert overloads(k.Env, "binomial") == ["binomial(self: kalnevora.Env, arg0: float, arg1: int) -> kalnevora.Term"]
    assert overloads(k.Env, "user_vector_distribution") == [
        "user_vector_distribution(self: kalnevora.Env, arg0: Nevora::UserVectorDistribution) "
        "-> list[kalnevora.Term]"]
