import pytest

import kalnevora as k

CASE_BEYOND = (
    "Conditional aggregator tied to a case of a switch condition that exceeds the number of cases for that "
    "condition!\n"
)
NEGATIVE_CASE = "Conditional aggregator tied to a negative case of a switch condition!\n"

IF_NAMES = [
    "sum_if", "prod_if", "min_if", "argmin_if", "max_if", "argmax_if", "and_if", "or_if",
    "sample_variance_if", "standard_deviation_if", "variance_if", "norm1_if", "norm2_if", "mean_if",
    "geometric_mean_if", "rmsv_if", "average_absolute_value_if",
]


def raised_message(action):
    with pytest.raises(k.PyExp) as raised:
        action()
    return str(raised.value)


def constants(env, *values):
    return [env.convert(v) for v in values]


def value(env, term):
    env.evaluate()
    return term.get_value()


# ---------------------------------------------------------------- partitions


def test_partition_aggregates_follow_item_moves(env):
    terms = constants(env, 10, 20, 30, 40)
    p = env.partition(3, 4, [0, 2, 2, 1])
    part2, part0, max1 = env.sum_if(terms, p, 2), env.sum_if(terms, p, 0), env.max_if(terms, p, 1)
    assert [value(env, t) for t in (part2, part0, max1)] == [50, 10, 40]
    p.get_variable(1).set_value(0)
    assert [value(env, t) for t in (part2, part0)] == [30, 30]
    assert raised_message(lambda: env.sum_if(terms, p, 3)) == CASE_BEYOND


def test_partition_variables_and_packing(env):
    p = env.partition(3, 4)
    first, second = p.get_variables(), p.get_variables()
    assert len(first) == 4 and first[0] is not second[0]
    assert [value(env, v) for v in first] == [0, 0, 0, 0]
    assert env.get_number_variables() == 4
    packed = env.packing(2, 5, [0, 1, 2, 2, 0])
    assert [value(env, v) for v in packed.get_variables()] == [0, 1, 2, 2, 0]
    assert raised_message(lambda: p.get_variable(4)) == "Partition index out of range!\n"


@pytest.mark.parametrize(
    "build, message",
    [
        (lambda e: e.partition(3, 4, [0, 1, 2]),
         "Error in Partition Initialization!\nNumber of initial values must match number of items\n"),
        (lambda e: e.partition(3, 2, [0, 3]),
         "Error in Partition Initialization!\nInitial values must be in [0,numberPartitions-1] or "
         "[0,numberPackings]\n"),
        (lambda e: e.packing(1, 2, [2, -1]),
         "Error in Partition Initialization!\nInitial values must be in [0,numberPartitions-1] or "
         "[0,numberPackings]\n"),
        (lambda e: e.partition(1, 3), "A partition needs at least two parts!\n"),
        (lambda e: e.partition(-4, 3), "A partition needs at least two parts!\n"),
        (lambda e: e.packing(0, 3), "A packing needs at least one set!\n"),
        (lambda e: e.packing(0, 3, [0, 0, 0]), "A packing needs at least one set!\n"),
    ],
)
def test_partition_refuses_bad_input_before_building(env, build, message):
    assert raised_message(lambda: build(env)) == message
    assert env.get_number_variables() == 0


def test_partition_aggregate_refusals_build_nothing(env):
    terms = constants(env, 1, 2, 3)
    p = env.partition(2, 3)
    before = env.get_number_variables()
    assert raised_message(lambda: env.sum_if(terms, p, -1)) == NEGATIVE_CASE
    assert raised_message(lambda: env.sum_if(terms[:2], p, 0)) == (
        "aggregate_if: Number of Terms must not be smaller than number of items of the Partition!\n"
    )
    other = k.Env()
    foreign = other.convert(1)
    assert raised_message(lambda: env.sum_if([foreign, *terms], p, 0)) == (
        "aggregate_if operator on terms that do not share the same environment!\n"
    )
    assert raised_message(lambda: other.sum_if([foreign] * 3, p, 0)) == (
        "aggregate_if:  operator has conditions that do not share the same environment!\n"
    )
    other.end()
    assert env.get_number_variables() == before
    # The partition still works after the refusals.
    assert value(env, env.sum_if(terms, p, 0)) == 6


def test_empty_lists_give_the_empty_aggregate_without_looking_at_conditions(env):
    p = env.partition(2, 3)
    x = env.ordinal(0, 3)
    assert value(env, env.sum_if([], p, 7)) == 0
    assert value(env, env.and_if([], [env.switch_condition(x, 2)], [1, 2])) == 1
    assert value(env, env.prod_if([], [env.interval_condition(x)], [1.0], [])) == 1
    assert value(env, env.min_if([], [], 0)) == 1e20


# ---------------------------------------------------------------- switch conditions


def test_switch_conditioned_sum_follows_its_selectors(env):
    x = env.ordinal(0, 3)
    y = env.ordinal(0, 3)
    cx, cy = env.switch_condition(x, 3), env.switch_condition(y, [env.convert(2), env.convert(0)])
    terms = constants(env, 1, 10, 100)
    per_case = env.sum_if(terms, [cx, cy, cx], [2, 1, 2])
    one_case = env.sum_if(terms, [cx, cx, cy], 0)
    assert value(env, per_case) == 10  # y = 0 selects case 1 of cy
    assert value(env, one_case) == 11
    x.set_value(2)
    assert value(env, per_case) == 111
    y.set_value(2)
    assert value(env, per_case) == 101
    assert value(env, one_case) == 100


@pytest.mark.parametrize(
    "conditions, cases, message",
    [
        (2, [0, 0, 0], "aggregate_if: Number of SwitchConditions must match number of Terms!\n"),
        (3, [0, 0], "aggregate_if: Number of Cases must match number of Terms!\n"),
        (3, [0, 4, 0], CASE_BEYOND),  # the dense table of x on 0 .. 2 has 4 cases
        (3, [0, -1, 0], NEGATIVE_CASE),
    ],
)
def test_switch_aggregate_refusals(env, conditions, cases, message):
    x = env.ordinal(0, 2)
    c = env.switch_condition(x, 3)
    terms = constants(env, 1, 2, 3)
    assert raised_message(lambda: env.sum_if(terms, [c] * conditions, cases)) == message


def test_switch_aggregate_checks_terms_before_conditions(env):
    other = k.Env()
    foreign_condition = other.switch_condition(other.ordinal(0, 2), 2)
    foreign_term = other.convert(1)
    x = env.switch_condition(env.ordinal(0, 2), 2)
    terms = constants(env, 1, 2)
    assert raised_message(lambda: env.sum_if([terms[0], foreign_term], [foreign_condition, x], [0, 0])) == (
        "aggregate_if:  operator on terms that do not share the same environment!\n"
    )
    assert raised_message(lambda: env.sum_if(terms, [foreign_condition, x], 0)) == (
        "aggregate_if:  operator has conditions that do not share the same environment!\n"
    )
    other.end()


def test_switch_bool_and_case_count(env):
    x = env.ordinal(0, 4)
    c = env.switch_condition(x, [env.convert(1), env.convert(3)])
    b = env.bool(c, 1)
    assert value(env, b) == 0
    x.set_value(3)
    assert value(env, b) == 1
    assert raised_message(lambda: env.bool(c, 2)) == CASE_BEYOND


# Selector and case values a little apart around 5: within the 1e-7 of a switch, at it, and beyond.
NEAR_FIVE = [5.0 + d for d in (0.0, 4e-8, -4e-8, 9e-8, -9e-8, 1e-7, 1.1e-7, -1.5e-7, 2e-7, -2e-7, 1e-6)]


def readings(terms):
    out = []
    for t in terms:
        try:
            out.append(t.get_value())
        except k.PyExp:
            out.append("undefined")
    return out


def near_five_model(selector, case):
    """Aggregates over a switch whose selector is a sum (compared as doubles) and over an interval condition,
    with bounds and match values at 5; returns the environment, the two variables and the outputs."""
    env = k.Env()
    x = env.continuous(0.0, 10.0, selector)
    y = env.continuous(0.0, 10.0, case)
    by_match = env.switch_condition(x + 0.0, [env.convert(5.0), y, env.convert(5.0 + 1.5e-7)])
    by_range = env.interval_condition(x)
    items = [env.convert(v) for v in (1.0, 10.0, 100.0)]
    outputs = [
        env.sum_if(items, [by_match] * 3, [0, 1, 2]),
        env.max_if(items, [by_match] * 3, 1),
        env.bool(by_match, 2),
        env.sum_if(items, [by_range] * 3, [5.0, 0.0, 5.0 + 1e-7], [10.0, 5.0, 5.0 + 1e-7]),
        env.max_if(items, [by_range] * 3, 5.0, 5.0),
        env.bool(by_range, 5.0 - 9e-8, 5.0 - 4e-8),
    ]
    return env, x, y, outputs


@pytest.mark.parametrize("start", NEAR_FIVE[:5])
def test_conditions_near_a_bound_select_as_a_fresh_build_does(start):
    # Registration (a fresh build) and every later update decide membership by the same comparison.
    env, x, y, outputs = near_five_model(start, start)
    for target in NEAR_FIVE:
        for variable, other in ((x, y), (y, x)):
            variable.set_value(target)
            env.evaluate()
            fresh_env, _, _, fresh = near_five_model(x.get_value(), y.get_value())
            assert readings(outputs) == readings(fresh), (x.get_value(), y.get_value())
            fresh_env.end()
    env.end()


# ---------------------------------------------------------------- interval conditions


def test_interval_conditioned_sum_follows_its_selector(env):
    x = env.continuous(0.0, 10.0, 2.0)
    c = env.interval_condition(x)
    terms = constants(env, 1, 10, 100, 1000)
    bounds = env.sum_if(terms, [c] * 4, [0.0, 2.0, 3.0, 5.0], [2.0, 4.0, 3.0, 3.0])
    pair = env.sum_if(terms, [c] * 4, 1, 3)
    assert value(env, bounds) == 11
    assert value(env, pair) == 1111
    x.set_value(3.0)
    assert value(env, bounds) == 110
    x.set_value(9.0)
    assert value(env, bounds) == 0
    assert value(env, pair) == 0
    assert value(env, env.bool(c, 5.0, 3.0)) == 0


def test_interval_bounds_that_are_no_number_never_count(env):
    nan, inf = float("nan"), float("inf")
    x = env.continuous(0.0, 4.0, 1.0)
    c = env.interval_condition(x)
    terms = constants(env, 1, 10, 100, 1000)
    sums = env.sum_if(terms, [c] * 4, [0.0, nan, nan, -inf], [nan, 1.5, nan, inf])
    indicators = [env.bool(c, lo, hi) for lo, hi in [(0.0, nan), (nan, 1.5), (-inf, inf)]]
    for selector, counted in [(1.0, 1000), (2.5, 1000), (3.0, 1000), (0.0, 1000)]:
        x.set_value(selector)
        assert value(env, sums) == counted
        assert [value(env, b) for b in indicators] == [0, 0, 1]

@pytest.mark.parametrize(
    "conditions, lowers, uppers, message",
    [
        (2, [0.0] * 3, [1.0] * 3, "aggregate_if: Number of IntervalConditions must match number of Terms!\n"),
        (3, [0.0] * 2, [1.0], "aggregate_if: Number of Lower Bounds must match number of Terms!\n"),
        (3, [0.0] * 3, [1.0], "aggregate_if: Number of Upper Bounds must match number of Terms!\n"),
    ],
)
def test_interval_aggregate_refusals(env, conditions, lowers, uppers, message):
    c = env.interval_condition(env.continuous(0.0, 1.0))
    terms = constants(env, 1, 2, 3)
    assert raised_message(lambda: env.sum_if(terms, [c] * conditions, lowers, uppers)) == message


def test_one_pair_form_names_foreign_terms_with_one_blank(env):
    other = k.Env()
    c = env.interval_condition(env.continuous(0.0, 1.0))
    assert raised_message(lambda: env.sum_if([other.convert(1)], [c], 0.0, 1.0)) == (
        "aggregate_if: operator on terms that do not share the same environment!\n"
    )
    other.end()


# ---------------------------------------------------------------- the Python surface


def test_every_conditional_aggregate_has_five_forms_with_their_docstrings():
    for name in IF_NAMES:
        doc = getattr(k.Env, name).__doc__
        assert doc.count("conditioned on partition") == 1, name
        assert doc.count("conditioned on switch conditions") == 2, name
        assert doc.count("conditioned on interval conditions") == 2, name
    assert "Compute the mean conditioned on interval conditions" in k.Env.mean_if.__doc__
    assert "Compute Boolean 'and' conditioned on partition" in k.Env.and_if.__doc__


def test_if_forms_are_chosen_by_argument_types(env):
    terms = constants(env, 1, 2)
    x = env.ordinal(0, 3)
    ic = env.interval_condition(x)
    # An empty condition list with one further list reaches the switch form with a case list.
    assert raised_message(lambda: env.sum_if(terms, [], [])) == (
        "aggregate_if: Number of SwitchConditions must match number of Terms!\n"
    )
    assert value(env, env.sum_if(terms, [ic, ic], 0, 2)) == 3
    with pytest.raises(TypeError):
        env.sum_if(terms, env.partition(2, 2), 2**31)


def test_conditions_of_an_ended_environment_are_refused():
    e = k.Env()
    c = e.switch_condition(e.ordinal(0, 2), 2)
    terms = [e.convert(1)]
    e.end()
    assert isinstance(e.sum_if(terms, [c], 0), k.Term)
    assert raised_message(lambda: e.switch_condition(terms[0], 2)) == "This environment has ended.\n"


def test_bin_packing_example_packs_within_capacity_and_saves_bins():
    import os
    import sys

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
    import bin_packing

    import random

    rng = random.Random(7)
    sizes = [rng.randint(10, 70) for _ in range(30)]
    start = bin_packing.first_fit(sizes, 100)
    packed = bin_packing.pack(sizes, 100, 20000, start)
    bin_packing.check(sizes, 100, packed)
    # First fit needs 12 bins; the search reaches the bound ceil(1024 / 100).
    assert (bin_packing.bins_used(start), bin_packing.bins_used(packed)) == (12, 11)


def test_conditions_switch_aggregates_of_a_later_stage():
    # The elements are scenario aggregates (stage 1) while the conditions' selectors are decisions (stage
    # 0): every switch reaches the aggregate when its stage is evaluated.
    e = k.Env(True)
    mean = e.aggregate_mean(e.normal(5.0, 1.0))
    x = e.ordinal(0, 3)
    items = e.partition(2, 2, [0, 1])
    hundred = e.convert(100)
    by_case = e.sum_if([mean, hundred], [e.switch_condition(x, 4)] * 2, [0, 1])
    by_interval = e.sum_if([mean, hundred], [e.interval_condition(x)] * 2, [0.0, 1.0], [0.0, 1.0])
    by_part = e.sum_if([mean, hundred], items, 0)
    e.evaluate()
    expected = mean.get_value()
    assert [by_case.get_value(), by_interval.get_value(), by_part.get_value()] == pytest.approx([expected] * 3)
    x.set_value(1)
    e.evaluate()
    assert [by_case.get_value(), by_interval.get_value()] == [100, 100]
    x.set_value(2)
    items.get_variable(1).set_value(0)
    e.evaluate()
    assert [by_case.get_value(), by_interval.get_value(), by_part.get_value()] == pytest.approx(
        [0, 0, expected + 100])
    e.end()


def test_bool_refusals(env):
    p = env.partition(3, 4)
    other = k.Env()
    foreign = other.partition(2, 2)
    assert raised_message(lambda: env.bool(p, 4, 0)) == "Bool operator on an item that the partition does not have!\n"
    assert raised_message(lambda: env.bool(p, -1, 0)) == "Bool operator on an item that the partition does not have!\n"
    assert raised_message(lambda: env.bool(p, 0, 3)) == CASE_BEYOND
    assert raised_message(lambda: env.bool(p, 0, -2)) == NEGATIVE_CASE
    assert raised_message(lambda: env.bool(foreign, 0, 0)) == (
        "Bool operator on terms that do not share the same environment!\n"
    )
    assert raised_message(lambda: env.bool(other.interval_condition(other.ordinal(0, 2)), 0, 1)) == (
        "Bool operator on terms that do not share the same environment!\n"
    )
    assert raised_message(lambda: env.switch_condition(other.ordinal(0, 2), 2)) == (
        "switch_condition operator on terms that do not share the same environment!\n"
    )
    other.end()
    b = env.bool(p, 3, 0)
    assert value(env, b) == 1
    p.get_variable(3).set_value(2)
    assert value(env, b) == 0
