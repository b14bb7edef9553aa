import gc
import math
import statistics
import weakref

import pytest

import kalnevora as k

DETERMINISTIC = "Creating a Scenario Aggregator for a deterministic term!\n"
IDENTICAL = "Creating Scenario Aggregator for a term that is identical for all futures\n"
BAD_RATIO = "Aggregation ratio must be in [0,1]!\n"
RANDOM_THRESHOLD = ("Relative frequency for probabilistic variable cannot be assessed using a probabilistic "
                    "threshold!\n")
SAMPLES = 600


class Shop:
    """A small stochastic model: random demand, an order quantity, the profit of each scenario."""

    def __init__(self, samples=SAMPLES, live=0.0):
        self.env = k.Env(True)
        self.env.set_stochastic_parameters(samples, live)
        self.demand = self.env.normal(50.0, 10.0)
        self.order = self.env.continuous(0.0, 100.0, 45.0)
        sold = self.env.min([self.order, self.demand])
        self.profit = sold * 5.0 - self.order * 3.0 + 200.0

    def profits(self):
        """The profit of every sample, computed in Python from the demand samples."""
        q = self.order.get_value()
        return [5.0 * min(q, d) - 3.0 * q + 200.0 for d in self.demand.get_values()]


@pytest.fixture
def shop():
    shop = Shop()
    yield shop
    shop.env.end()


def quantile(values, ratio, largest):
    ordered = sorted(values, reverse=largest)
    return ordered[min(math.floor(len(values) * ratio), len(values) - 1)]


def cvar(values, ratio, largest):
    ordered = sorted(values, reverse=largest)
    taken = min(max(math.floor(len(values) * ratio), 1), len(values) - 1)
    return sum(ordered[:taken + 1]) / (taken + 1)


STATISTICS = [
    ("aggregate_mean", statistics.fmean),
    ("aggregate_min", min),
    ("aggregate_max", max),
    ("aggregate_variance", statistics.pvariance),
    ("aggregate_sample_variance", statistics.variance),
    ("aggregate_stdev", statistics.pstdev),
    ("aggregate_rmsv", lambda v: math.sqrt(statistics.fmean(x * x for x in v))),
    ("aggregate_aav", lambda v: statistics.fmean(abs(x) for x in v)),
    ("aggregate_geometric_mean", statistics.geometric_mean),
]


@pytest.mark.parametrize("name, statistic", STATISTICS, ids=[s[0] for s in STATISTICS])
def test_statistic_over_the_samples(shop, name, statistic):
    aggregate = getattr(shop.env, name)(shop.profit)
    assert aggregate.is_deterministic()
    shop.env.evaluate()
    assert shop.profit.get_values() == pytest.approx(shop.profits())
    assert aggregate.get_value() == pytest.approx(statistic(shop.profits()), rel=1e-9)
    # A new order quantity changes every scenario's profit, and the aggregate follows.
    shop.order.set_value(60.0)
    shop.env.evaluate()
    assert aggregate.get_value() == pytest.approx(statistic(shop.profits()), rel=1e-9)


@pytest.mark.parametrize("largest", [False, True])
@pytest.mark.parametrize("ratio", [0.0, 0.1, 0.5, 0.999, 1.0])
@pytest.mark.parametrize("name, expected", [("aggregate_quantile", quantile), ("aggregate_cvar", cvar)])
def test_ranked_aggregates(shop, name, expected, ratio, largest):
    aggregate = getattr(shop.env, name)(shop.profit, ratio, largest)
    shop.env.evaluate()
    assert aggregate.get_value() == pytest.approx(expected(shop.profits(), ratio, largest), rel=1e-9)


def test_quantile_ends(shop):
    smallest = shop.env.aggregate_quantile(shop.demand, 0.0, False)
    largest = shop.env.aggregate_quantile(shop.demand, 1.0, False)
    from_the_top = shop.env.aggregate_quantile(shop.demand, 1.0, True)
    shop.env.evaluate()
    demand = shop.demand.get_values()
    assert smallest.get_value() == min(demand)
    assert largest.get_value() == max(demand)
    assert from_the_top.get_value() == min(demand)


DIRECTIONS = {
    "geq": lambda v, t: v >= t,
    "leq": lambda v, t: v <= t,
    "eq": lambda v, t: abs(v - t) <= 1e-8,
}


@pytest.mark.parametrize("threshold", [3, 3.0, 4.5, 0, 7, -2**40])
@pytest.mark.parametrize("direction", ["geq", "leq", "eq"])
def test_relative_frequency_with_a_number(direction, threshold):
    env = k.Env(True)
    env.set_stochastic_parameters(SAMPLES, 0.0)
    die = env.discrete_uniform(1, 6)
    share = getattr(env, f"aggregate_relative_frequency_{direction}")(die, threshold)
    env.evaluate()
    values = die.get_values()
    compare = DIRECTIONS[direction]
    assert share.get_value() == pytest.approx(sum(compare(v, threshold) for v in values) / len(values))
    env.end()


@pytest.mark.parametrize("direction", ["geq", "leq", "eq"])
def test_relative_frequency_with_a_decision_as_threshold(shop, direction):
    threshold = shop.env.ordinal(0, 500, 170)
    share = getattr(shop.env, f"aggregate_relative_frequency_{direction}")(shop.profit, threshold)
    compare = DIRECTIONS[direction]
    # 290 is the profit of every scenario whose demand covers the order of 45.
    for level in (170, 230, 290):
        threshold.set_value(level)
        shop.env.evaluate()
        profits = shop.profits()
        assert share.get_value() == pytest.approx(sum(compare(p, level) for p in profits) / len(profits))


def test_relative_frequency_of_a_sure_event_and_of_an_impossible_one(shop):
    sure = shop.env.aggregate_relative_frequency_geq(shop.demand, -1e9)
    never = shop.env.aggregate_relative_frequency_leq(shop.demand, -1e9)
    shop.env.evaluate()
    assert sure.get_value() == 1.0
    assert never.get_value() == 0.0


@pytest.mark.parametrize(
    "aggregate, message",
    [(lambda e, t, name=name: getattr(e, name)(t), DETERMINISTIC) for name, _ in STATISTICS]
    + [
        (lambda e, t: e.aggregate_relative_frequency_geq(t, 1), DETERMINISTIC),
        (lambda e, t: e.aggregate_relative_frequency_leq(t, 1.5), DETERMINISTIC),
        (lambda e, t: e.aggregate_relative_frequency_eq(t, e.convert(1)), DETERMINISTIC),
        (lambda e, t: e.aggregate_quantile(t, 0.5, False), IDENTICAL),
        (lambda e, t: e.aggregate_cvar(t, 0.5, True), IDENTICAL),
        (lambda e, t: e.aggregate_user_defined(t, sum, MeanOverScenarios()), DETERMINISTIC),
    ],
)
@pytest.mark.parametrize("make", [lambda e: e.convert(4.0), lambda e: e.continuous(0.0, 1.0, 0.5) * 2])
def test_deterministic_terms_are_refused(shop, aggregate, message, make):
    with pytest.raises(k.PyExp) as raised:
        aggregate(shop.env, make(shop.env))
    assert str(raised.value) == message


@pytest.mark.parametrize("direction", ["geq", "leq", "eq"])
def test_random_threshold_is_refused(shop, direction):
    with pytest.raises(k.PyExp) as raised:
        getattr(shop.env, f"aggregate_relative_frequency_{direction}")(shop.profit, shop.demand)
    assert str(raised.value) == RANDOM_THRESHOLD


@pytest.mark.parametrize("ratio", [-0.1, 1.1, -math.inf])
@pytest.mark.parametrize("name", ["aggregate_quantile", "aggregate_cvar"])
def test_ratio_outside_zero_to_one_is_refused(shop, name, ratio):
    with pytest.raises(k.PyExp) as raised:
        getattr(shop.env, name)(shop.profit, ratio, False)
    assert str(raised.value) == BAD_RATIO


@pytest.mark.parametrize(
    "call",
    [
        lambda e: e.aggregate_mean(k.Term()),
        lambda e: e.aggregate_quantile(k.Term(), 0.5, False),
        lambda e: e.aggregate_relative_frequency_geq(k.Term(), 1),
        lambda e: e.aggregate_user_defined(k.Term(), sum, MeanOverScenarios()),
    ],
)
def test_empty_term_is_refused(shop, call):
    with pytest.raises(k.PyExp):
        call(shop.env)


def test_term_of_another_environment_is_refused(shop):
    other = Shop(samples=300)
    with pytest.raises(k.PyExp):
        shop.env.aggregate_mean(other.profit)
    with pytest.raises(k.PyExp):
        shop.env.aggregate_relative_frequency_geq(shop.profit, other.order)
    other.env.end()


def test_aggregates_after_end_are_refused():
    shop = Shop()
    shop.env.end()
    with pytest.raises(k.PyExp):
        shop.env.aggregate_mean(shop.profit)


@pytest.mark.parametrize(
    "call",
    [
        lambda e, t: e.aggregate_mean(None),
        lambda e, t: e.aggregate_quantile(t, 0.5),
        lambda e, t: e.aggregate_relative_frequency_geq(t, "3"),
        lambda e, t: e.aggregate_user_defined(t, sum, object()),
        lambda e, t: e.aggregate_user_defined(t, sum, k.UserEvalVector()),
    ],
)
def test_arguments_that_no_form_takes(shop, call):
    with pytest.raises(TypeError):
        call(shop.env, shop.profit)


class MeanOverScenarios(k.UserEvalTerm):
    """The mean over the live scenarios, as the search sees the aggregate."""

    def __init__(self):
        super().__init__()
        self.calls = 0

    def evaluate(self, values):
        self.calls += 1
        return sum(values) / len(values)

    def incremental(self):
        return False


class Recorder:
    """A callable aggregate: the mean of the squares, remembering the lengths of the lists it was given."""

    def __init__(self):
        self.lengths = []

    def __call__(self, values):
        self.lengths.append(len(values))
        return sum(v * v for v in values) / len(values)


def test_none_as_evaluator_is_refused(shop):
    with pytest.raises(k.PyExp) as raised:
        shop.env.aggregate_user_defined(shop.profit, sum, None)
    assert str(raised.value) == "No evaluator was given for the user-defined scenario aggregate.\n"


def test_user_defined_aggregate_over_the_samples(shop):
    recorder = Recorder()
    aggregate = shop.env.aggregate_user_defined(shop.profit, recorder, MeanOverScenarios())
    # Called once at once, over the samples the new store holds: the placeholder only.
    assert recorder.lengths == [1]
    assert aggregate.is_deterministic()
    shop.env.evaluate()
    assert recorder.lengths[-1] == SAMPLES
    profits = shop.profits()
    assert aggregate.get_value() == pytest.approx(sum(p * p for p in profits) / len(profits), rel=1e-12)


def test_user_defined_aggregate_of_a_term_with_samples_sees_them_all(shop):
    shop.env.evaluate()
    shop.profit.get_values()
    recorder = Recorder()
    shop.env.aggregate_user_defined(shop.profit, recorder, MeanOverScenarios())
    assert recorder.lengths == [SAMPLES]


def make_aggregate(shop, callback, evaluator):
    """Builds the aggregate and keeps no reference to the callable or the evaluator."""
    return shop.env.aggregate_user_defined(shop.profit, callback, evaluator)


def test_callable_and_evaluator_stay_alive_after_the_caller_drops_them():
    shop = Shop()
    recorder, evaluator = Recorder(), MeanOverScenarios()
    recorder_alive, evaluator_alive = weakref.ref(recorder), weakref.ref(evaluator)
    aggregate = make_aggregate(shop, recorder, evaluator)
    del recorder, evaluator
    gc.collect()
    assert recorder_alive() is not None
    assert evaluator_alive() is not None
    shop.env.evaluate()
    profits = shop.profits()
    assert aggregate.get_value() == pytest.approx(sum(p * p for p in profits) / len(profits), rel=1e-12)
    # Ending the environment releases the callable that the model kept.
    shop.env.end()
    gc.collect()
    assert recorder_alive() is None


def test_a_lambda_made_inside_a_function_keeps_working():
    shop = Shop()

    def build(power):
        return shop.env.aggregate_user_defined(shop.profit, lambda v: sum(x**power for x in v) / len(v),
                                               MeanOverScenarios())

    aggregate = build(3)
    gc.collect()
    shop.order.set_value(52.0)
    shop.env.evaluate()
    profits = shop.profits()
    assert aggregate.get_value() == pytest.approx(sum(p**3 for p in profits) / len(profits), rel=1e-12)
    shop.env.end()


def test_evaluator_serves_the_live_scenarios_in_the_search():
    # With every sample live, the evaluator's mean over the scenarios is the mean over the samples: a search
    # on the user-defined aggregate finds the order quantity that a search on aggregate_mean finds.
    shop = Shop(samples=300)
    evaluator = MeanOverScenarios()
    expected_profit = shop.env.aggregate_user_defined(shop.profit, statistics.fmean, evaluator)
    shop.env.maximize_det(expected_profit, 3000, 1e9)
    assert evaluator.calls > 0
    best = expected_profit.get_value()
    assert best == pytest.approx(statistics.fmean(shop.profits()), rel=1e-9)
    # The expected profit of a few fixed orders is never better than what the search found.
    for q in (30.0, 45.0, 55.0, 70.0):
        assert statistics.fmean(5.0 * min(q, d) - 3.0 * q + 200.0 for d in shop.demand.get_values()) <= best + 1e-6
    shop.env.end()


def test_callable_exception_reaches_the_caller_unchanged(shop):
    problem = ArithmeticError("no aggregate today")

    def failing(values):
        raise problem

    with pytest.raises(ArithmeticError) as raised:
        shop.env.aggregate_user_defined(shop.profit, failing, MeanOverScenarios())
    assert raised.value is problem


def test_callable_exception_during_evaluation_reaches_the_caller(shop):
    def fails_on_all_samples(values):
        if len(values) > 1:
            raise LookupError(len(values))
        return 0.0

    shop.env.aggregate_user_defined(shop.profit, fails_on_all_samples, MeanOverScenarios())
    with pytest.raises(LookupError) as raised:
        shop.env.evaluate()
    assert raised.value.args == (SAMPLES,)


def test_callable_result_that_is_no_number(shop):
    with pytest.raises(k.PyExp) as raised:
        shop.env.aggregate_user_defined(shop.profit, lambda v: "high", MeanOverScenarios())
    assert str(raised.value) == "The function of aggregate_user_defined must return a number, got str"


def test_none_as_callable_leaves_the_model_able_to_evaluate(shop):
    # Refused before anything is built: a stored empty function would break every later evaluation.
    with pytest.raises(k.PyExp):
        shop.env.aggregate_user_defined(shop.profit, None, MeanOverScenarios())
    shop.env.evaluate()


class ScenarioLog(MeanOverScenarios):
    """The mean over the live scenarios, keeping the values it was given."""

    def __init__(self):
        super().__init__()
        self.seen = []

    def evaluate(self, values):
        self.seen.append(values)
        return super().evaluate(values)


def test_evaluator_computes_over_the_live_scenario_values():
    # 300 samples, all of them live: the scenarios show exactly the samples' profits.
    shop = Shop(samples=300)
    evaluator = ScenarioLog()
    aggregate = shop.env.aggregate_user_defined(shop.profit, statistics.fmean, evaluator)
    # The scenario side computes its first value with the evaluator at once.
    assert len(evaluator.seen) == 1
    assert sorted(evaluator.seen[0]) == sorted(shop.profits())
    shop.order.set_value(60.0)
    shop.env.evaluate()
    assert sorted(evaluator.seen[-1]) == sorted(shop.profits())
    assert aggregate.get_value() == pytest.approx(statistics.fmean(evaluator.seen[-1]), rel=1e-12)
    shop.env.end()


class TrackedMean(k.UserEvalTerm):
    """The mean over the live scenarios from incremental calls: keeps a copy of the values, checks that every
    reported old value is the one it holds, and applies the new ones."""

    def __init__(self):
        super().__init__()
        self.values = []
        self.full_calls = 0
        self.changes_reported = 0

    def evaluate(self, values):
        self.full_calls += 1
        self.values = list(values)
        return statistics.fmean(self.values)

    def inc_evaluate(self, changed, old, new):
        assert len(changed) == len(old) == len(new)
        for slot, before, after in zip(changed, old, new):
            assert self.values[slot] == before, (slot, self.values[slot], before)
            self.values[slot] = after
        self.changes_reported += len(changed)
        return statistics.fmean(self.values)

    def incremental(self):
        return True


def service_level_search(evaluator):
    """Chooses an order quantity that trades the share of scenarios whose demand it covers against its size;
    a move of the order changes the coverage of a few scenarios only."""
    shop = Shop(samples=300)
    covered = shop.demand <= shop.order
    service = shop.env.aggregate_user_defined(covered, statistics.fmean, evaluator)
    shop.env.maximize_det(service - shop.order * 0.01, 400, 1e9)
    result = (shop.order.get_value(), service.get_value(), shop.env.get_number_evaluations())
    shop.env.end()
    return result


def test_incremental_evaluator_follows_the_search_as_a_full_one_does():
    incremental, full = TrackedMean(), ScenarioLog()
    assert service_level_search(incremental) == service_level_search(full)
    assert incremental.changes_reported > 0
    # A move that changes many scenarios still brings a full call.
    assert incremental.full_calls > 1
    assert full.calls > 1


class FailsOnce(MeanOverScenarios):
    """Raises its problem once, in place of call number `calls` + 1."""

    def __init__(self, calls, problem):
        super().__init__()
        self.failing_call = calls
        self.problem = problem

    def evaluate(self, values):
        if self.calls == self.failing_call:
            self.failing_call = None
            raise self.problem
        return super().evaluate(values)


def test_evaluator_exception_when_the_aggregate_is_built_reaches_the_caller_unchanged():
    shop = Shop(samples=300)
    problem = KeyError("no scenario today")
    with pytest.raises(KeyError) as raised:
        shop.env.aggregate_user_defined(shop.profit, statistics.fmean, FailsOnce(0, problem))
    assert raised.value is problem
    # The half-built scenario side leaves no trace: a new aggregate can be built and searched on.
    expected = shop.env.aggregate_user_defined(shop.profit, statistics.fmean, MeanOverScenarios())
    shop.env.maximize_det(expected, 300, 1e9)
    assert expected.get_value() == pytest.approx(statistics.fmean(shop.profits()), rel=1e-9)
    shop.env.end()


def test_evaluator_exception_during_the_search_reaches_the_caller_unchanged():
    shop = Shop(samples=300)
    problem = KeyError("no scenario today")
    evaluator = FailsOnce(3, problem)
    expected = shop.env.aggregate_user_defined(shop.profit, statistics.fmean, evaluator)
    with pytest.raises(KeyError) as raised:
        shop.env.maximize_det(expected, 300, 1e9)
    assert raised.value is problem
    # Once the evaluator works again, so does the search.
    shop.env.maximize_det(expected, 300, 1e9)
    assert evaluator.calls > 3
    assert expected.get_value() == pytest.approx(statistics.fmean(shop.profits()), rel=1e-9)
    shop.env.end()


class ReturnsText(MeanOverScenarios):
    def evaluate(self, values):
        return "high"


class WithoutIncremental(k.UserEvalTerm):
    def evaluate(self, values):
        return 0.0


class WithoutEvaluate(k.UserEvalTerm):
    def incremental(self):
        return False


class IncrementalReturnsNothing(TrackedMean):
    def inc_evaluate(self, changed, old, new):
        super().inc_evaluate(changed, old, new)


@pytest.mark.parametrize(
    "evaluator, message",
    [
        (ReturnsText, "UserEvalTerm.evaluate must return a number, got str"),
        (WithoutIncremental, 'Tried to call pure virtual function "UserEvalTerm::incremental"'),
        (WithoutEvaluate, 'Tried to call pure virtual function "UserEvalTerm::evaluate"'),
        (IncrementalReturnsNothing, "UserEvalTerm.inc_evaluate must return a number, got NoneType"),
    ],
)
def test_evaluator_that_gives_no_number(evaluator, message):
    shop = Shop(samples=300)
    with pytest.raises(k.PyExp) as raised:
        covered = shop.demand <= shop.order
        service = shop.env.aggregate_user_defined(covered, statistics.fmean, evaluator())
        shop.env.maximize_det(service - shop.order * 0.01, 400, 1e9)
    assert str(raised.value) == message
    shop.env.end()


def test_aggregates_can_be_constrained_and_optimised():
    shop = Shop(samples=300)
    expected = shop.env.aggregate_mean(shop.profit)
    # Without the constraint the best order is about 47.5, which falls to 230 or below in about 6 % of the
    # scenarios.
    risk = shop.env.aggregate_relative_frequency_leq(shop.profit, 230.0)
    shop.env.enforce_leq(risk, 0.05, "rarely at most 230")
    shop.env.maximize_det(expected, 3000, 1e9)
    assert shop.env.get_status() in (k.timeout, k.bounded)
    profits = shop.profits()
    assert expected.get_value() == pytest.approx(statistics.fmean(profits), rel=1e-9)
    assert sum(p <= 230.0 for p in profits) / len(profits) <= 0.05
    shop.env.end()


def test_random_target_is_refused_by_the_optimisation(shop):
    with pytest.raises(k.PyExp) as raised:
        shop.env.maximize_det(shop.profit, 10, 1e9)
    assert str(raised.value) == ("Optimization target fluctuates with each setting of stochastic data.\n"
                                 "Please use a scenario aggregator\n")


@pytest.mark.parametrize(
    "name, docstring",
    [
        ("aggregate_relative_frequency_geq",
         "Computes the relative frequency of values greater or equal the given threshold over the random term"),
        ("aggregate_relative_frequency_leq",
         "Computes the relative frequency of values lower or equal the given threshold over the random term"),
        ("aggregate_relative_frequency_eq",
         "Computes the relative frequency of values equal to the given threshold over the random term"),
        ("aggregate_quantile",
         "Computes the quantile over the random term that corresponds to the given ratio. When the Boolean "
         "parameter is true, the largest quantile is determined, otherwise the smallest."),
        ("aggregate_cvar",
         "Computes the conditional value at risk over the random term that corresponds to the given ratio. "
         "When the Boolean parameter is true, the largest quantile is determined, otherwise the smallest."),
        ("aggregate_mean", "Computes the arithmetic mean over the uncertainty in the data"),
        ("aggregate_user_defined", "Computes the user-defined function over the uncertainty in the data"),
        ("aggregate_min", "Computes the estimated minimum over the uncertain stochastic target"),
        ("aggregate_max", "Computes the estimated maximum over the uncertain stochastic target"),
        ("aggregate_aav", "Computes the average absolute value  over the uncertain stochastic target"),
        ("aggregate_rmsv", "Computes the root mean square value over the uncertain stochastic target"),
        ("aggregate_geometric_mean", "Computes the geometric mean over the uncertain stochastic target"),
        ("aggregate_variance", "Computes the biased variance estimate over the uncertain stochastic target"),
        ("aggregate_sample_variance",
         "Computes the unbiased variance estimate over the uncertain stochastic target"),
        ("aggregate_stdev",
         "Computes the biased standard deviation estimate over the uncertain stochastic target"),
    ],
)
def test_docstrings(name, docstring):
    from overloads import overloads

    assert getattr(k.Env, name).__doc__.count(f"\n\n{docstring}\n") == len(overloads(k.Env, name))


def test_signatures():
    from overloads import overloads, parameters

    assert [parameters(s)[1][1] for s in overloads(k.Env, "aggregate_relative_frequency_geq")] == [
        "kalnevora.Term", "int", "float", "int", "float"]
    assert overloads(k.Env, "aggregate_user_defined") == [
        "aggregate_user_defined(self: kalnevora.Env, arg0: kalnevora.Term, arg1: Callable[[list[float]], float], "
        "arg2: Nevora::UserEvalTerm) -> kalnevora.Term"]
