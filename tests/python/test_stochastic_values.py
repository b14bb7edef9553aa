"""Values in stochastic environments follow the current assignment.

Every model here holds random data and a scenario aggregate, so that the environment evaluates in stages. The
deterministic terms of the model (sortings, assignments, sub-models, tensors, user terms and the plain
operators) must show after a change what a fresh build of the same model at the same assignment shows,
whichever way the outputs are read and whenever their handles were made.
"""

import math
import random
import statistics

import pytest

import kalnevora as k

INF = 1e30

# (resolution, speed) of set_stochastic_parameters: every sample a live scenario (the scenario side serves the
# whole sample; twice, the second at a speed that still keeps every sample live), half of the samples live, and
# few enough live that the evaluation walks every sample.
SETTINGS = [
    pytest.param((20, 0.0), id="every-sample-live"),
    pytest.param((50, 0.5), id="every-sample-live-at-speed"),
    pytest.param((600, 0.0), id="half-live"),
    pytest.param((2000, 0.0), id="full-pass"),
]


class Affine(k.UserEvalTerm):
    """2 a + 3 b + a b, recounted on every call."""

    def evaluate(self, args):
        a, b = args
        return 2 * a + 3 * b + a * b

    def incremental(self):
        return False


class Recording(k.UserEvalTerm):
    """sum((i + 1) * a_i), kept from the changed arguments; notes every change whose old value it did not
    hold, which would mean that it took a change twice or missed one."""

    def __init__(self):
        super().__init__()
        self.args = []
        self.faults = []
        self.changes = 0

    def value(self):
        return sum((i + 1) * a for i, a in enumerate(self.args))

    def evaluate(self, args):
        self.args = list(args)
        return self.value()

    def inc_evaluate(self, changed, old, new):
        for slot, before, after in zip(changed, old, new):
            self.changes += 1
            if self.args[slot] != before:
                self.faults.append((slot, before, self.args[slot]))
            self.args[slot] = after
        return self.value()

    def incremental(self):
        return True


def stochastic_env(settings):
    env = k.Env(True)
    env.set_stochastic_parameters(*settings)
    return env


def read(term):
    try:
        return term.get_value()
    except k.PyExp:
        return "undefined"


def readings(outputs):
    return [read(term) for term in outputs]


def with_aggregate(env):
    """Random data and a scenario aggregate over them: from here on the environment evaluates in stages."""
    return env.aggregate_mean(env.normal(1.0, 2.0))


# Each model: (build, reader). build(env, start) makes the model with its decision variables at `start` and
# returns (variables, handle); reader(handle) reads every output through handles made at the time of reading.
def sorting_model(kind):
    def build(env, start):
        xs = [env.ordinal(0, 9, v) for v in start]
        if kind == "partial":
            handle = env.partial_sorting(xs, 2, True)
        else:
            handle = getattr(env, kind + "_sorting")(xs)
        return xs, handle

    def reader(handle):
        return [readings(handle.get()), readings(handle.get_permutation()),
                readings(handle.get_permutation_inverse())]

    return build, reader


def assignment_build(env, start):
    j = env.ordinal(0, 2, start[0])
    v = env.continuous(-10.0, 10.0, start[1])
    canvas = env.canvas([2.5, 1.5, -4.0])
    return [j, v], env.assignment(canvas, [[j]], [v])


def assignment_read(handle):
    return readings(handle.to_1d())


def lp_build(env, start):
    """max c x + y  s.t.  x + y <= r,  0 <= x <= 4,  0 <= y <= 1."""
    c = env.continuous(-5.0, 5.0, start[0])
    r = env.continuous(-5.0, 10.0, start[1])
    one = env.convert(1.0)
    lp = env.lp([c, one], env.convert([0.0, 4.0, 0.0, 1.0]), [env.convert(-INF), r], [[one, one]], True)
    return [c, r], lp


def lp_read(lp):
    return [read(lp.get_solution_status()), read(lp.get_objective()), readings(lp.get_solution()),
            readings(lp.get_row_sums())]


def equations_build(env, start):
    """[[a, 1], [1, 1]] x = [2, b]."""
    a = env.continuous(-5.0, 5.0, start[0])
    b = env.continuous(-5.0, 5.0, start[1])
    one = env.convert(1.0)
    return [a, b], env.equation_system([[a, one], [one, one]], [[env.convert(2.0), b]])


def equations_read(system):
    return [read(system.get_solution_status()), [readings(s) for s in system.get_solutions()]]


def tensor_build(env, start):
    i = env.ordinal(0, 2, start[0])
    j = env.ordinal(0, 1, start[1])
    table = env.tensor([[1.0, 2.0], [3.0, 5.0], [7.0, 11.0]])
    return [i, j], [table.get([i, j]), env.index([i, j], table)]


def matrix_build(env, start):
    a = env.continuous(-5.0, 5.0, start[0])
    b = env.continuous(-5.0, 5.0, start[1])
    return [a, b], env.matrix_multiplication([[a, env.convert(1.0)]], [[b], [env.convert(3.0)]])


def user_build(env, start):
    a = env.continuous(-5.0, 5.0, start[0])
    b = env.continuous(-5.0, 5.0, start[1])
    return [a, b], env.user_defined_term([a, b], Affine())


def ith_build(env, start):
    xs = [env.ordinal(0, 9, v) for v in start]
    return xs, env.ith_smallest_value(1, xs)


def plain_build(env, start):
    x = env.continuous(-5.0, 5.0, start[0])
    y = env.continuous(-5.0, 5.0, start[1])
    return [x, y], [x * y + 1.0, env.max([x, y]), env.sum([x, y, env.convert(0.25)])]


def terms_read(handle):
    if isinstance(handle, list):
        return [read(t) if isinstance(t, k.Term) else readings(t) for t in handle]
    return read(handle)


MODELS = {
    "int_sorting": sorting_model("int") + ([4, 1, 7], [2, 8, 0]),
    "float_sorting": sorting_model("float") + ([4, 1, 7], [9, 3, 5]),
    "partial_sorting": sorting_model("partial") + ([4, 1, 7, 2], [0, 6, 3, 9]),
    "assignment": (assignment_build, assignment_read, [0, 7.0], [2, -3.0]),
    "lp": (lp_build, lp_read, [1.0, 5.0], [3.0, 2.5]),
    "equation_system": (equations_build, equations_read, [2.0, 3.0], [3.0, -1.0]),
    "tensor": (tensor_build, terms_read, [0, 0], [2, 1]),
    "matrix_multiplication": (matrix_build, terms_read, [1.0, 2.0], [-2.0, 0.5]),
    "user_term": (user_build, terms_read, [1.0, 2.0], [-2.0, 0.5]),
    "ith_smallest_value": (ith_build, terms_read, [4, 1, 7], [0, 9, 5]),
    "operators": (plain_build, terms_read, [1.0, 2.0], [-2.0, 0.5]),
}


def fresh(settings, build, reader, values):
    env = stochastic_env(settings)
    _, handle = build(env, values)
    with_aggregate(env)
    env.evaluate()
    result = reader(handle)
    env.end()
    return result


def flat(value):
    if isinstance(value, list):
        return [x for v in value for x in flat(v)]
    return [value]


def assert_same(incremental, expected):
    """Equal shapes, equal numbers up to rounding, and undefined exactly where the fresh build is undefined."""
    got, want = flat(incremental), flat(expected)
    assert len(got) == len(want), (incremental, expected)
    for a, b in zip(got, want):
        if isinstance(a, float) and isinstance(b, float):
            assert a == pytest.approx(b, rel=1e-9, abs=1e-9) or (math.isnan(a) and math.isnan(b)), \
                (incremental, expected)
        else:
            assert a == b, (incremental, expected)


@pytest.mark.parametrize("settings", SETTINGS)
@pytest.mark.parametrize("name", list(MODELS))
def test_deterministic_terms_follow_changes_like_a_fresh_build(name, settings):
    build, reader, start, end = MODELS[name]
    env = stochastic_env(settings)
    variables, handle = build(env, start)
    with_aggregate(env)
    env.evaluate()
    # The outputs are read for the first time after the change: no handle of them existed before.
    for variable, value in zip(variables, end):
        variable.set_value(value)
    assert_same(reader(handle), fresh(settings, build, reader, end))
    # And back, through one evaluation after changes that were not evaluated one by one.
    for variable, value in zip(variables, start):
        variable.set_value(value, False)
    env.evaluate()
    assert_same(reader(handle), fresh(settings, build, reader, start))
    env.end()


@pytest.mark.parametrize("settings", SETTINGS)
def test_outputs_read_once_before_and_once_after_agree(settings):
    """Handles made before a change and handles made after it show the same values."""
    env = stochastic_env(settings)
    xs = [env.ordinal(0, 9, v) for v in (4, 1, 7)]
    sorting = env.float_sorting(xs)
    early = sorting.get()
    with_aggregate(env)
    xs[0].set_value(0)
    xs[2].set_value(2)
    assert readings(early) == [0.0, 1.0, 2.0]
    assert readings(sorting.get()) == [0.0, 1.0, 2.0]
    env.end()


@pytest.mark.parametrize("settings", SETTINGS)
def test_terms_made_before_the_stochastic_parameters_follow(settings):
    """A model built before set_stochastic_parameters chose the live scenarios still follows its variables."""
    env = k.Env(True)
    x = env.continuous(-5.0, 5.0, 1.0)
    y = x * 2.0 + 1.0
    sorting = env.float_sorting([x, env.convert(0.5)])
    env.set_stochastic_parameters(*settings)
    with_aggregate(env)
    x.set_value(-3.0)
    assert y.get_value() == -5.0
    assert readings(sorting.get()) == [-3.0, 0.5]
    env.end()


@pytest.mark.parametrize("settings", SETTINGS)
def test_deterministic_terms_over_a_scenario_aggregate_follow_it(settings):
    """A sorting and an LP that read a scenario aggregate of a term that moves with a variable: their values
    are those of the aggregate at the current assignment."""
    env = stochastic_env(settings)
    x = env.continuous(-5.0, 5.0, 0.0)
    noise = env.discrete_uniform(0, 1)
    mean = env.aggregate_mean(x + noise)
    sorting = env.float_sorting([mean, env.convert(1.0)])
    one = env.convert(1.0)
    lp = env.lp([one], [env.convert(-10.0), env.convert(10.0)], [env.convert(-INF), mean], [[one]], True)
    env.evaluate()
    for value in (3.0, -2.0):
        x.set_value(value)
        m = mean.get_value()
        assert m == pytest.approx(value + 0.5, abs=0.1)
        assert readings(sorting.get()) == pytest.approx(sorted([m, 1.0]), rel=1e-12)
        assert lp.get_objective().get_value() == pytest.approx(m, rel=1e-9)
    env.end()


@pytest.mark.parametrize("settings", SETTINGS)
def test_a_frozen_term_keeps_its_value_until_unfrozen(settings):
    env = stochastic_env(settings)
    x = env.continuous(-5.0, 5.0, 1.0)
    z = env.continuous(-5.0, 5.0, 1.0)
    y = x * 2.0 + 1.0
    sorting = env.float_sorting([y, z])
    with_aggregate(env)
    env.evaluate()
    x.set_value(2.0, False)  # a change still waiting when the term is frozen
    env.freeze_term(y)
    x.set_value(3.0)
    assert y.get_value() == 3.0
    assert readings(sorting.get()) == [1.0, 3.0]
    z.set_value(4.0)
    assert readings(sorting.get()) == [3.0, 4.0]
    env.unfreeze_term(y)
    env.evaluate()
    assert y.get_value() == 7.0
    assert readings(sorting.get()) == [4.0, 7.0]
    env.end()


class Strict(Recording):
    """Recording, but an old value it did not hold is refused at once."""

    def inc_evaluate(self, changed, old, new):
        result = super().inc_evaluate(changed, old, new)
        if self.faults:
            raise ValueError(f"told of changes it did not hold: {self.faults}")
        return result


def strict_build(env, start):
    xs = [env.continuous(-5.0, 5.0, v) for v in start]
    return xs, env.user_defined_term(xs, Strict())


FROZEN = {name: MODELS[name] for name in ("user_term", "ith_smallest_value", "operators")}
FROZEN["incremental user term over seven features"] = (
    strict_build, terms_read, [1.0, 2.0, 3.0, 4.0, 3.0, 2.0, 1.0], [-2.0, 0.5, 3.0, 4.0, 3.0, 2.0, 1.0])


@pytest.mark.parametrize("settings", SETTINGS)
@pytest.mark.parametrize("name", list(FROZEN))
def test_terms_frozen_with_a_change_pending_follow_again_once_unfrozen(name, settings):
    """The first variable is set without an evaluation just before the terms are frozen and set again before
    the next one; unfrozen, the terms show what a fresh build shows, and go on following their children."""
    build, reader, start, end = FROZEN[name]
    env = stochastic_env(settings)
    variables, handle = build(env, start)
    terms = handle if isinstance(handle, list) else [handle]
    with_aggregate(env)
    env.evaluate()
    variables[0].set_value(end[0] + 1, False)
    env.freeze_terms(terms)
    for variable, value in zip(variables, end):
        variable.set_value(value, False)
    env.evaluate()
    env.unfreeze_terms(terms)
    assert_same(reader(handle), fresh(settings, build, reader, end))
    env.evaluate()
    assert_same(reader(handle), fresh(settings, build, reader, end))
    for variable, value in zip(variables, start):
        variable.set_value(value)
    assert_same(reader(handle), fresh(settings, build, reader, start))
    env.end()


@pytest.mark.parametrize("settings", SETTINGS)
def test_an_evaluator_shared_by_the_main_term_and_its_scenario_copy_takes_each_change_once(settings):
    env = stochastic_env(settings)
    xs = [env.continuous(-5.0, 5.0, v) for v in (1.0, 2.0, 3.0, 4.0)]
    recording = Recording()
    term = env.user_defined_term(xs, recording)
    with_aggregate(env)
    env.evaluate()
    values = [1.0, 2.0, 3.0, 4.0]
    for slot, value in ((0, 3.0), (2, -1.0), (0, 0.5), (3, 2.5)):
        xs[slot].set_value(value)
        values[slot] = value
        assert term.get_value() == sum((i + 1) * v for i, v in enumerate(values))
    assert recording.changes > 0  # the changes came one by one, not only as full recomputations
    assert recording.faults == []
    env.end()


@pytest.mark.parametrize("settings", [(20, 0.0), (600, 0.0)])
def test_after_a_search_every_term_agrees_with_a_fresh_build(settings):
    """A seeded stochastic search over a model with a sorting and an LP: at the assignment it returns, the
    sorting, the LP and the objective show what a fresh build shows."""

    def build(env, start):
        xs = [env.continuous(0.0, 4.0, v) for v in start]
        sorting = env.float_sorting(xs)
        one = env.convert(1.0)
        lp = env.lp([one], [env.convert(0.0), env.convert(10.0)], [env.convert(-INF), xs[0] + xs[1]], [[one]],
                    True)
        demand = env.normal(2.0, 0.5)
        shortfall = env.aggregate_mean(env.max([demand - xs[2], env.convert(0.0)]))
        objective = shortfall + 0.1 * sorting.get()[0] + 0.2 * lp.get_objective()
        return xs, sorting, lp, objective

    env = stochastic_env(settings)
    env.seed(3)
    xs, sorting, lp, objective = build(env, [1.0, 2.0, 3.0])
    returned = env.minimize_det(objective, 200)
    final = [x.get_value() for x in xs]
    incremental = [readings(sorting.get()), lp_read(lp), objective.get_value()]
    env.end()

    other = stochastic_env(settings)
    other.seed(3)  # the same draws of the random data
    _, sorting2, lp2, objective2 = build(other, final)
    other.evaluate()
    expected = [readings(sorting2.get()), lp_read(lp2), objective2.get_value()]
    other.end()
    assert_same(incremental, expected)
    assert returned == pytest.approx(expected[2], rel=1e-9, abs=1e-9)


class DrawnDemand:
    """Demand that falls with the price, from a seeded generator of its own; keeps the features and samples of
    every draw."""

    def __init__(self):
        super().__init__()
        self.rng = random.Random(11)
        self.draws = []

    def demand(self, features, n):
        samples = [self.rng.gauss(100.0 - 5.0 * features[0], 10.0) for _ in range(n)]
        self.draws.append((tuple(features), samples))
        return samples


class Demand(DrawnDemand, k.UserStochTerm):
    def sample_n(self, features, n):
        return self.demand(features, n)


class DemandVector(DrawnDemand, k.UserStochVector):
    """The same demand and, as a second component, a seeded fraction of it."""

    def sample_n(self, features, n):
        return [[d, d * self.rng.random()] for d in self.demand(features, n)]


def demand_model(env, kind):
    """(price, demand, sampler) with the price at 5 and the demand over it, as a term or a vector's first
    component."""
    price = env.continuous(1.0, 15.0, 5.0)
    if kind == "term":
        sampler = Demand()
        return price, env.user_defined_stochastic_term([price], sampler), sampler
    sampler = DemandVector()
    return price, env.user_defined_stochastic_vector([price], sampler, 2)[0], sampler


# The draws one change of a feature takes, by size: every sample live, the scenario side draws the whole
# sample and the main side takes that draw; half of the samples live, the live scenarios and the store each
# draw their own; few live, the full pass draws the store alone.
DRAWS_PER_CHANGE = [
    pytest.param((20, 0.0), [20], id="every-sample-live"),
    pytest.param((50, 0.5), [50], id="every-sample-live-at-speed"),
    pytest.param((600, 0.0), [300, 600], id="half-live"),
    pytest.param((2000, 0.0), [2000], id="full-pass"),
]


@pytest.mark.parametrize("kind", ["term", "vector"])
@pytest.mark.parametrize("settings, sizes", DRAWS_PER_CHANGE)
def test_a_user_sampler_draws_once_per_change_and_the_aggregates_use_that_draw(settings, sizes, kind):
    env = stochastic_env(settings)
    price, demand, sampler = demand_model(env, kind)
    mean = env.aggregate_mean(demand)
    env.evaluate()
    for value in (6.0, 7.5, 3.0):
        before = len(sampler.draws)
        price.set_value(value)
        env.evaluate()  # nothing changed since the last evaluation: no draw
        new = sampler.draws[before:]
        assert [len(samples) for _, samples in new] == sizes
        assert all(features == (value,) for features, _ in new)
        # The whole sample is the draw of the resolution's size, which the aggregate reads.
        (whole,) = [samples for _, samples in new if len(samples) == settings[0]]
        assert mean.get_value() == pytest.approx(statistics.fmean(whole), rel=1e-12)
    env.end()


@pytest.mark.parametrize("kind", ["term", "vector"])
@pytest.mark.parametrize("settings", [(200, 0.0), (100, 0.5)], ids=["every-sample-live", "every-sample-live-at-speed"])
def test_a_search_with_every_sample_live_draws_only_on_a_change_and_returns_the_value_of_its_last_draw(
    settings, kind
):
    """Every draw of the search is at other features than the draw before it (the main side, following the
    scenario side, takes the scenarios' draw), and the profit it returns is that of the samples the model
    holds at the end: the last draw."""
    env = stochastic_env(settings)
    env.set_report(1e12)
    price, demand, sampler = demand_model(env, kind)
    stock = env.ordinal(0, 150, 50)
    profit = env.aggregate_mean(price * env.min([demand, stock]) - stock * 2.0)
    mean = env.aggregate_mean(demand)
    best = env.maximize_det(profit, 600)
    draws = sampler.draws[2:]  # the first two fill the main node and its scenario copy when built
    repeated = [i for i in range(1, len(draws)) if draws[i][0] == draws[i - 1][0]]
    assert repeated == []
    features, samples = sampler.draws[-1]
    p, s = price.get_value(), stock.get_value()
    assert features == (p,)
    assert mean.get_value() == pytest.approx(statistics.fmean(samples), rel=1e-12)
    expected = statistics.fmean(p * min(d, s) - 2.0 * s for d in samples)
    assert profit.get_value() == pytest.approx(expected, rel=1e-12)
    assert best == pytest.approx(expected, rel=1e-12)
    env.end()
