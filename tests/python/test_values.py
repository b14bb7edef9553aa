"""A term's value is a function of the current assignment: whatever way the model got there (repeated sets,
sets back to an old value, freezing and unfreezing, huge values that come and go, undefined inputs that
recover), every term shows what a fresh build of the same model at the same assignment shows."""

import pytest

import kalnevora as k


def fresh_values(model, starts):
    """The values of the model's watched terms, built afresh with its variables starting at `starts`."""
    env = k.Env()
    try:
        _, watched = model(env, starts)
        env.evaluate()
        return [t.get_value() for t in watched]
    finally:
        env.end()


# ---------------------------------------------------------------- a change set twice before an evaluation

START = [5.0, 1.0, 2.0, 0.5, -1.0, 3.0, 0.25, -2.0, 4.0, 1.5, -0.5, 2.5]


def summed(build):
    """A model over twelve continuous variables: the aggregate `build` makes of them."""

    def model(env, starts):
        xs = [env.continuous(-5.0, 5.0, v) for v in starts]
        return xs, [build(env, xs)]

    return model


AGGREGATES = {
    "sum": summed(lambda env, xs: env.sum(xs)),
    "mean": summed(lambda env, xs: env.mean(xs)),
    "variance": summed(lambda env, xs: env.variance(xs)),
    "sum_if over a partition": summed(
        lambda env, xs: env.sum_if(xs, env.partition(2, len(xs), [i % 2 for i in range(len(xs))]), 0)),
    "mean_if over a switch condition": summed(
        lambda env, xs: env.mean_if(xs, [env.switch_condition(env.ordinal(0, 1, 0), 2)] * len(xs), 0)),
    "an incremental user term": summed(lambda env, xs: env.user_defined_term(xs, RunningSum())),
}


class RunningSum(k.UserEvalTerm):
    """The sum of the features, kept up to date from the old and new values it is told."""

    def evaluate(self, args):
        self.total = sum(args)
        return self.total

    def inc_evaluate(self, changed, old, new):
        self.total += sum(n - o for o, n in zip(old, new))
        return self.total

    def incremental(self):
        return True


@pytest.mark.parametrize("name", AGGREGATES)
@pytest.mark.parametrize("sets", [
    (4.0, 4.0),          # the same new value twice
    (4.0, 5.0),          # and back to where it started
    (4.0, 2.0),          # two different new values
    (4.0, 4.0, -3.0),    # a third set after a repeated one
])
def test_repeated_sets_of_one_variable_before_an_evaluation(name, sets):
    model = AGGREGATES[name]
    env = k.Env()
    xs, (term,) = model(env, START)
    env.evaluate()
    for x in sets:
        xs[0].set_value(x, False)
    xs[5].set_value(-4.0, False)
    xs[5].set_value(-4.0, False)
    env.evaluate()
    final = [sets[-1]] + START[1:5] + [-4.0] + START[6:]
    assert [x.get_value() for x in xs] == final
    assert term.get_value() == pytest.approx(fresh_values(model, final)[0], rel=1e-12, abs=1e-12)
    env.end()


def test_sets_pass_through_states_no_term_accepts_without_evaluating_them():
    """On the way from one permutation to another a member is set twice while two members name the same
    element: an assignment over the members would refuse that state, but nothing is evaluated before
    Env.evaluate."""
    env = k.Env()
    members = env.permutation(3).get_variables()
    cells = env.assignment(env.canvas([0, 0, 0]), [[members[0]], [members[1]]], [env.convert(7), env.convert(8)])
    total = env.sum(cells.to_1d()) + members[0] * 10
    env.evaluate()
    assert total.get_value() == 15
    members[0].set_value(1, False)
    members[0].set_value(2, False)
    members[2].set_value(0, False)
    env.evaluate()
    assert [m.get_value() for m in members] == [2, 1, 0]
    assert total.get_value() == 35
    env.end()


def test_a_search_over_a_convex_combination_returns_what_its_assignment_gives():
    """The pair moves of a convex combination set a component more than once between two evaluations."""

    def model(env, starts):
        mix = env.convex_combination(8)
        for variable, share in zip(mix.get_variables(), starts):
            variable.set_value(share, False)
        weights = [env.convert(float(w)) for w in (3, -1, 4, 1, -5, 9, 2, -6)]
        return mix.get_variables(), [env.scalar_product(mix.get_combination(), weights),
                                     env.sum(mix.get_combination())]

    env = k.Env()
    env.seed(3)
    variables, (score, total) = model(env, [])
    env.minimize_det(score, 400)
    reached = [v.get_value() for v in variables]
    assert [score.get_value(), total.get_value()] == pytest.approx(fresh_values(model, reached), abs=1e-12)
    env.end()


# ---------------------------------------------------------------- freeze, change, unfreeze


class Doubled(k.UserEvalVector):
    def recompute(self, args):
        return [2 * a for a in args]

    def inc_recompute(self, changed, old, new):
        return changed, [2 * n for n in new]

    def incremental(self):
        return True


class Told(k.UserEvalTerm):
    """sum((i + 1) * a_i), kept from the changed slots; refuses an old value other than the one it holds,
    which would mean the model told it of a change it never saw."""

    def evaluate(self, args):
        self.args = list(args)
        return sum((i + 1) * a for i, a in enumerate(self.args))

    def inc_evaluate(self, changed, old, new):
        for slot, before, after in zip(changed, old, new):
            if self.args[slot] != before:
                raise ValueError(f"slot {slot} told old {before}, held {self.args[slot]}")
            self.args[slot] = after
        return sum((i + 1) * a for i, a in enumerate(self.args))

    def incremental(self):
        return True


def over_two(build):
    """A model over x, y and a permutation of three members: the term `build` makes of them."""

    def model(env, starts):
        x, y = env.continuous(-5.0, 5.0, starts[0]), env.continuous(-5.0, 5.0, starts[1])
        order = env.permutation(3, [[2]])
        members = order.get_variables()
        for member, element in zip(members, starts[2:]):
            member.set_value(element, False)
        return [x, y] + members, [build(env, x, y, order)]

    return model


INF = 1e30
FROZEN = {
    "sorted value": over_two(lambda env, x, y, p: env.float_sorting([x, y, env.convert(1.0)]).get()[0]),
    "sorting permutation": over_two(
        lambda env, x, y, p: env.float_sorting([x, y, env.convert(1.0)]).get_permutation()[0]),
    "partial sorting": over_two(
        lambda env, x, y, p: env.partial_sorting([x, y, env.convert(1.0)], 2, False).get()[0]),
    "order statistic position": over_two(lambda env, x, y, p: env.ith_smallest_value(0, [x, y, env.convert(1.0)])[1]),
    "repaired permutation": over_two(lambda env, x, y, p: p.get_permutation()[0]),
    "repaired permutation inverse": over_two(lambda env, x, y, p: p.get_permutation_inverse()[0]),
    "lp objective": over_two(lambda env, x, y, p: env.lp(
        [x, env.convert(1.0)], env.convert([0.0, 10.0, 0.0, 10.0]), env.convert([-INF, 4.0, -INF, 6.0]),
        [env.convert([1.0, 2.0]), env.convert([3.0, 1.0])], True).get_objective()),
    "equation system solution": over_two(lambda env, x, y, p: env.equation_system(
        [[x, env.convert(1.0)], [env.convert(1.0), env.convert(3.0)]], [env.convert([1.0, 2.0])]).get_solution(0)[0]),
    "user vector output": over_two(lambda env, x, y, p: env.user_defined_vector([x, y], Doubled(), 2)[0]),
    "incremental user term": over_two(lambda env, x, y, p: env.user_defined_term([x, y], RunningSum())),
    "incremental user term over seven features": over_two(lambda env, x, y, p: env.user_defined_term(
        [x, y] + p.get_variables() + [env.convert(0.5), env.convert(1.5)], Told())),
    "sum": over_two(lambda env, x, y, p: env.sum([x, y] + p.get_variables())),
    "product": over_two(lambda env, x, y, p: x * y),
    "max_if over switch conditions": over_two(lambda env, x, y, p: env.max_if(
        [x, y, env.convert(-4.0)], [env.switch_condition(m, 3) for m in p.get_variables()], 0)),
    "order statistic": over_two(lambda env, x, y, p: env.ith_smallest_value(0, [x, y, env.convert(1.0)])[0]),
}


@pytest.mark.parametrize("pending", [False, True], ids=["nothing pending", "a change pending"])
@pytest.mark.parametrize("name", FROZEN)
def test_unfreezing_brings_a_term_and_its_readers_up_to_date(name, pending):
    """With `pending`, x is set without an evaluation just before the term is frozen and set again before
    the next one: the term may take in that change while frozen, and must follow every child afterwards."""
    model = FROZEN[name]
    env = k.Env()
    start = [2.0, 3.0, 0, 1, 2]
    variables, (term,) = model(env, start)
    reader = env.sum([term, env.convert(0.5)])
    env.evaluate()
    before = term.get_value()
    if pending:
        variables[0].set_value(-1.0, False)
    env.freeze_term(term)
    final = [-3.0, 3.0, 2, 1, 0]
    for variable, value in zip(variables, final):
        variable.set_value(value, False)
    env.evaluate()
    if not pending:
        assert term.get_value() == before
    env.unfreeze_term(term)
    (expected,) = fresh_values(model, final)
    assert expected != before
    assert term.get_value() == pytest.approx(expected, abs=1e-12)
    assert reader.get_value() == pytest.approx(expected + 0.5, abs=1e-12)
    env.evaluate()
    assert term.get_value() == pytest.approx(expected, abs=1e-12)
    # Unfrozen, the term hears of its children again.
    for variable, value in zip(variables, start):
        variable.set_value(value, False)
    env.evaluate()
    assert [term.get_value(), reader.get_value()] == pytest.approx([before, before + 0.5], abs=1e-12)
    env.end()


# ---------------------------------------------------------------- a huge value that leaves a running sum

HUGE = 1e30


def with_huge(build, moved_by_partition):
    """x (huge at first) among the items 1.0, 2.0 and -0.5; the huge value leaves by x moving to 0, or by a
    partition moving x's item to the other part. starts = [x, part of x's item]."""

    def model(env, starts):
        x = env.continuous(-2 * HUGE, 2 * HUGE, starts[0])
        items = [x + 0.0, env.convert(1.0), env.convert(2.0), env.convert(-0.5)]
        if not moved_by_partition:
            return [x], [build(env, items)]
        p = env.partition(2, 4, [int(starts[1]), 0, 0, 0])
        return [x, p.get_variables()[0]], [build(env, items, p)]

    return model


HUGE_LEAVES = {
    "sum": with_huge(lambda env, items: env.sum(items), False),
    "mean": with_huge(lambda env, items: env.mean(items), False),
    "rmsv": with_huge(lambda env, items: env.rmsv(items), False),
    "norm2": with_huge(lambda env, items: env.norm2(items), False),
    "variance": with_huge(lambda env, items: env.variance(items), False),
    "scalar product": with_huge(lambda env, items: env.scalar_product(items, [env.convert(1.0)] * 4), False),
    "sum_if": with_huge(lambda env, items, p: env.sum_if(items, p, 0), True),
    "mean_if": with_huge(lambda env, items, p: env.mean_if(items, p, 0), True),
    "standard_deviation_if": with_huge(lambda env, items, p: env.standard_deviation_if(items, p, 0), True),
}


@pytest.mark.parametrize("name", HUGE_LEAVES)
def test_small_items_survive_a_huge_one_leaving(name):
    model = HUGE_LEAVES[name]
    env = k.Env()
    variables, (term,) = model(env, [HUGE, 0])
    env.evaluate()
    final = [0.0] if len(variables) == 1 else [HUGE, 1]
    for variable, value in zip(variables, final):
        variable.set_value(value, False)
    env.evaluate()
    (expected,) = fresh_values(model, final)
    assert expected != 0.0
    assert term.get_value() == pytest.approx(expected, rel=1e-12)
    env.end()


# ---------------------------------------------------------------- spreads of equal values

SPREADS = ["variance", "sample_variance", "standard_deviation"]


@pytest.mark.parametrize("name", SPREADS)
@pytest.mark.parametrize("level", [0.1, -22.033, 3.0e9 + 0.7])
def test_equal_elements_have_no_spread_before_and_after_changes(name, level):
    env = k.Env()
    xs = [env.continuous(-1e10, 1e10, level) for _ in range(12)]
    p = env.partition(2, 12, [0] * 12)
    plain, conditional = getattr(env, name)(xs), getattr(env, name + "_if")(xs, p, 0)
    env.evaluate()
    assert [plain.get_value(), conditional.get_value()] == [0.0, 0.0]
    for x in xs:   # one at a time: every update is incremental
        x.set_value(-level / 3, False)
        env.evaluate()
        assert plain.get_value() >= 0.0 and conditional.get_value() >= 0.0
    assert [plain.get_value(), conditional.get_value()] == [0.0, 0.0]
    p.get_variables()[5].set_value(1, False)
    env.evaluate()
    assert [plain.get_value(), conditional.get_value()] == [0.0, 0.0]
    env.end()


@pytest.mark.parametrize("live", [0.0, 1.0])
def test_scenario_spreads_of_a_term_equal_in_every_scenario(live):
    """The spreads over scenarios of a term that is the same in every scenario are 0, built afresh and after
    changes, in the environment's batch pass over all samples (live 0) and over the live scenarios (live 1)."""

    def model(env, starts):
        x = env.continuous(-30.0, 30.0, starts[0])
        level = env.normal(5.0, 1.0) * 0.0 + x
        return [x], [env.aggregate_stdev(level), env.aggregate_variance(level),
                     env.aggregate_sample_variance(level), env.aggregate_rmsv(level), env.aggregate_mean(level)]

    def fresh(value):
        env = k.Env(True)
        env.set_stochastic_parameters(20, live)
        _, watched = model(env, [value])
        env.evaluate()
        values = [t.get_value() for t in watched]
        env.end()
        return values

    env = k.Env(True)
    env.set_stochastic_parameters(20, live)
    (x,), watched = model(env, [-22.033])
    env.evaluate()
    assert [t.get_value() for t in watched][:3] == [0.0, 0.0, 0.0]
    for value in (3.1, -7.77, 0.0, 12.345, 0.0, -22.033):
        x.set_value(value, False)
        env.evaluate()
        got = [t.get_value() for t in watched]
        assert got[:3] == [0.0, 0.0, 0.0]
        assert got[3:] == pytest.approx(fresh(value)[3:], rel=1e-12, abs=1e-300)
        assert got[3] == pytest.approx(abs(value), rel=1e-12)
    env.end()


# ---------------------------------------------------------------- undefined values that recover

AGGREGATE_NAMES = ["sum", "prod", "min", "max", "argmin", "argmax", "and_", "or_", "sample_variance",
                   "standard_deviation", "variance", "norm1", "norm2", "mean", "geometric_mean", "rmsv",
                   "average_absolute_value"]


def state(term):
    """A term's value, or None where it is undefined."""
    return term.get_value() if term.status_ok() else None


def over_a_root(name):
    """The aggregate `name` over sqrt(x), undefined for x < 0, and eight constants; the _if form over a
    partition whose part 0 holds every item but sqrt(x)'s when starts[1] moves it out."""

    def model(env, starts):
        x = env.continuous(-5.0, 5.0, starts[0])
        items = [env.sqrt(x)] + [env.convert(v) for v in (2.0, 3.0, 0.5, 4.0, 1.5, 2.5, 3.5, 1.25)]
        if not name.endswith("_if"):
            return [x], [getattr(env, name)(items)]
        p = env.partition(2, len(items), [int(starts[1])] + [0] * (len(items) - 1))
        return [x, p.get_variables()[0]], [getattr(env, name)(items, p, 0)]

    return model


def fresh_states(model, starts):
    env = k.Env()
    _, watched = model(env, starts)
    env.evaluate()
    result = [state(t) for t in watched]
    env.end()
    return result


@pytest.mark.parametrize("name", AGGREGATE_NAMES + [n.rstrip("_") + "_if" for n in AGGREGATE_NAMES])
def test_an_undefined_element_that_recovers_or_leaves_leaves_no_trace(name):
    model = over_a_root(name)
    env = k.Env()
    variables, (term,) = model(env, [4.0, 0])
    reader = env.matrix_multiplication([[term, env.convert(1.0)]], [[env.convert(2.0)], [env.convert(3.0)]])[0][0]
    env.evaluate()
    steps = [[-1.0, 0], [2.25, 0]] + ([[-1.0, 0], [-1.0, 1]] if len(variables) == 2 else [])
    for starts in steps:
        for variable, value in zip(variables, starts):
            variable.set_value(value, False)
        env.evaluate()
        (expected,) = fresh_states(model, starts)
        if expected is None:
            assert [state(term), state(reader)] == [None, None]
        else:
            assert [state(term), state(reader)] == pytest.approx([expected, 2 * expected + 3], rel=1e-12)
    env.end()


def test_a_product_over_a_selection_that_was_empty_recovers():
    env = k.Env()
    c = env.continuous(0.0, 5.0, 0.0)
    top = env.max_if([env.convert(1.0)], [env.interval_condition(c)], 2.0, 3.0)
    product = env.matrix_multiplication([[top, env.convert(1.0)]], [[env.convert(2.0)], [env.convert(3.0)]])[0][0]
    env.evaluate()
    assert not top.status_ok() and not product.status_ok()
    c.set_value(2.5, False)
    env.evaluate()
    assert top.get_value() == 1.0
    assert product.get_value() == 5.0
    env.end()


# ---------------------------------------------------------------- numbers that share a double near 2^63

def near_the_long_end(env, starts):
    """A sum of a variable and a long just below 2^63, and readers of the exact number: as doubles, every
    sum here reads 2^63."""
    x = env.ordinal(0, 100, int(starts[0]))
    total = env.sum([env.convert(2 ** 63 - 51), x])
    return [x], [total % 10, env.round_div(total, 2 ** 62), env.round_mod(total, 1000), total % 2 ** 62]


@pytest.mark.parametrize("start, to", [
    (10, 49),  # long to long
    (10, 60),  # long to the double 2^63, out of the long range
    (60, 10),  # and back
])
def test_a_sum_near_the_long_end_reaches_readers_of_its_exact_number(start, to):
    env = k.Env()
    xs, watched = near_the_long_end(env, [start])
    env.evaluate()
    xs[0].set_value(to, True)
    assert [t.get_value() for t in watched] == fresh_values(near_the_long_end, [to])
    env.end()
