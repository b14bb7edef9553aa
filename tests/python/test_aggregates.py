import math
from fractions import Fraction

import pytest

import kalnevora as k
from overloads import overloads, parameters

EMPTY_TERM = "This term is empty.\n"
ENDED_TERM = "This term belongs to an environment that has ended.\n"
ENDED_ENVIRONMENT = "This environment has ended.\n"
FOREIGN_TERM = "This term belongs to another environment.\n"
FOREIGN_AGGREGATE = "Aggregate operator on terms that do not share the same environment!\n"
UNDEFINED = (
    "Cannot return the value of this term at the current setting of decision variables!\nTerm value is undefined\n"
)
EMPTY_WARNING = "Warning: Your model aggregates over an empty list using aggregator "


def ordinals(env, *values):
    return [env.ordinal(-10, 10, v) for v in values]


def raised_message(action):
    with pytest.raises(k.PyExp) as raised:
        action()
    return str(raised.value)


# Each aggregate over 1, 2, 3, 4, and again after the second item moved from 2 to -6.
AGGREGATES = [
    ("sum", 10.0, 2.0),
    ("prod", 24.0, -72.0),
    ("min", 1.0, -6.0),
    ("argmin", 0.0, 1.0),
    ("max", 4.0, 4.0),
    ("argmax", 3.0, 3.0),
    ("and_", 1.0, 1.0),
    ("or_", 1.0, 1.0),
    ("mean", 2.5, 0.5),
    ("variance", 1.25, 15.25),
    ("sample_variance", 1.6666666666666665, 61 / 3),
    ("standard_deviation", 1.118033988749895, math.sqrt(15.25)),
    ("norm1", 10.0, 14.0),
    ("norm2", math.sqrt(30), math.sqrt(62)),
    ("rmsv", math.sqrt(7.5), math.sqrt(15.5)),
    ("average_absolute_value", 2.5, 3.5),
    # A negative item makes the geometric mean 0.
    ("geometric_mean", 24**0.25, 0.0),
]


@pytest.mark.parametrize("name, before, after", AGGREGATES)
def test_aggregates_compute_and_follow_their_items(env, name, before, after):
    items = ordinals(env, 1, 2, 3, 4)
    aggregate = getattr(env, name)(items)
    assert isinstance(aggregate, k.Term)
    assert aggregate.get_value() == pytest.approx(before, rel=1e-15)
    items[1].set_value(-6)
    assert aggregate.get_value() == pytest.approx(after, rel=1e-15)
    items[1].set_value(2)
    assert aggregate.get_value() == pytest.approx(before, rel=1e-15)


@pytest.mark.parametrize(
    "name, values, expected",
    [
        ("variance", (1, 2, 3, 4), 1.25),
        ("sample_variance", (1, 2, 3, 4), 1.6666666666666665),
        ("standard_deviation", (1, 2, 3, 4), 1.118033988749895),
        ("geometric_mean", (-2, 8), 0.0),
        ("geometric_mean", (2, 8), 4.0),
        ("mean", (2, 4), 3.0),
        ("argmax", (3, 5, 5), 1.0),
        ("argmin", (3, 5, 5), 0.0),
        ("argmin", (4, 2, 2, 9), 1.0),
        ("and_", (1, 0, 1), 0.0),
        ("or_", (0, 0, 2), 1.0),
        ("or_", (0, 0), 0.0),
        ("max", (-3, -1, -2), -1.0),
    ],
)
def test_aggregate_values(env, name, values, expected):
    assert getattr(env, name)(ordinals(env, *values)).get_value() == expected


def test_boolean_aggregates_switch_with_their_items(env):
    a, b = ordinals(env, 1, 0)
    both, either = env.and_([a, b]), env.or_([a, b])
    assert (both.get_value(), either.get_value()) == (0.0, 1.0)
    b.set_value(3)
    assert (both.get_value(), either.get_value()) == (1.0, 1.0)
    a.set_value(0)
    b.set_value(0)
    assert (both.get_value(), either.get_value()) == (0.0, 0.0)


def test_aggregates_take_numbers_converted_to_terms_and_nest(env):
    x = env.continuous(0, 10, 2.5)
    total = env.sum([x, env.convert(1), env.convert(True), env.max([x, env.convert(7)])])
    assert total.get_value() == 11.5
    x.set_value(9.0)
    assert total.get_value() == 20.0


@pytest.mark.parametrize(
    "name, aggregator, value",
    [
        ("sum", "Sum", 0.0),
        ("prod", "Product", 1.0),
        ("min", "Min", 1e20),
        ("max", "Max", -1e20),
        ("mean", "Mean", 0.0),
        ("geometric_mean", "Geometric_Mean", 1.0),
        ("rmsv", "RMSV", 0.0),
        ("average_absolute_value", "Average_Absolute_Value", 0.0),
        ("norm1", "Norm_1", 0.0),
        ("norm2", "Norm_2", 0.0),
        ("variance", "Variance", 0.0),
        ("sample_variance", "Sample_Variance", 0.0),
        ("standard_deviation", "STDEV", 0.0),
    ],
)
def test_an_empty_list_gives_the_value_over_nothing_after_a_warning(env, capfd, name, aggregator, value):
    aggregate = getattr(env, name)([])
    assert aggregate.status_ok()
    assert aggregate.get_value() == value
    # Not redirected: the warning goes to the process's own standard output.
    assert capfd.readouterr() == (EMPTY_WARNING + aggregator + "\n", "")


@pytest.mark.parametrize("name, aggregator", [("argmax", "ArgMax"), ("argmin", "ArgMin")])
def test_the_position_of_an_extreme_over_nothing_is_undefined(env, capfd, name, aggregator):
    position = getattr(env, name)([])
    assert position.status_ok() is False
    assert capfd.readouterr().out == EMPTY_WARNING + aggregator + "\n"


def test_and_or_over_constraints(env):
    x = env.continuous(0, 10, 5.0)
    below_three, above_four, below_eight = env.leq(x, 3), env.geq(x, 4), env.leq(x, 8)
    both = env.and_([below_three, above_four])
    either = env.or_([below_three, below_eight])
    assert isinstance(both, k.Constraint) and isinstance(either, k.Constraint)
    env.enforce(either, "either")
    assert env.infeasbility().get_value() == 0.0
    env.enforce(both, "both")
    assert env.infeasbility().get_value() >= 3.0
    x.set_value(9.0)
    # Both parts of `either` are broken now; only `above_four` of `both` holds.
    assert env.infeasbility().get_value() >= 6.0
    x.set_value(3.5)
    assert env.fulfills_all_constraints_posted_so_far().get_value() == 0.0


def test_and_or_over_no_constraints(env, capfd):
    always = env.and_([])
    never = env.or_([])
    env.enforce(always)
    assert env.infeasbility().get_value() == 0.0
    env.enforce(never)
    # The smallest of no violations is 1e20, marked undefined.
    assert raised_message(env.infeasbility().get_value) == UNDEFINED
    assert capfd.readouterr() == ("", "")


def test_and_or_choose_their_form_by_the_class_of_the_items(env):
    x = env.continuous(0, 10, 1.0)
    assert isinstance(env.and_([env.leq(x, 2)]), k.Constraint)
    assert isinstance(env.or_([x]), k.Term)
    with pytest.raises(TypeError):
        env.and_([env.leq(x, 2), x])
    with pytest.raises(TypeError):
        env.or_([x, None])


def test_and_or_registrations():
    assert overloads(k.Env, "and_") == [
        "and_(self: kalnevora.Env, arg0: list[kalnevora.Constraint]) -> kalnevora.Constraint",
        "and_(self: kalnevora.Env, arg0: list[kalnevora.Term]) -> kalnevora.Term",
    ]
    for name, constraint_doc in (("and_", "Create conjunctive constraint"), ("or_", "Create disjunctive constraint")):
        doc = getattr(k.Env, name).__doc__
        # Both term forms carry the docstring of and_.
        assert doc.index(constraint_doc) < doc.index("Compute Boolean 'and' conditioned on partition")


@pytest.mark.parametrize("name", [name for name, _, _ in AGGREGATES if name not in ("and_", "or_")])
def test_plain_aggregates_have_one_form_without_names(name):
    # No docstring: the signature is all the documentation says.
    signature = f"{name}(self: kalnevora.Env, arg0: list[kalnevora.Term]) -> kalnevora.Term"
    assert getattr(k.Env, name).__doc__.strip() == signature


def test_items_must_be_usable_terms_of_this_environment(env):
    other = k.Env()
    foreign = other.continuous(0, 1)
    ended = k.Env()
    stale = ended.continuous(0, 1)
    ended.end()
    x = env.continuous(0, 1)
    try:
        # Items are checked in list order; the first unusable one decides.
        assert raised_message(lambda: env.sum([x, foreign])) == FOREIGN_AGGREGATE
        assert raised_message(lambda: env.argmin([foreign, k.Term()])) == FOREIGN_AGGREGATE
        assert raised_message(lambda: env.mean([x, k.Term(), foreign])) == EMPTY_TERM
        assert raised_message(lambda: env.max([stale])) == ENDED_TERM
        assert raised_message(lambda: env.and_([env.leq(x, 1), other.leq(foreign, 1)])) == FOREIGN_TERM
        assert raised_message(lambda: env.ith_smallest_value(0, [x, foreign])) == FOREIGN_TERM
        assert raised_message(lambda: env.ith_largest_value(foreign, [x])) == FOREIGN_TERM
        assert raised_message(lambda: env.cvar([x], k.Term(), False)) == EMPTY_TERM
        assert raised_message(lambda: env.ith_smallest_value(k.Term(), [x])) == EMPTY_TERM
    finally:
        other.end()


def test_an_ended_environment(capfd):
    env = k.Env()
    x = env.continuous(0, 1)
    c = env.leq(x, 1)
    env.end()
    # The list aggregates quietly give an empty term, even over an empty list.
    for aggregate in (env.sum([x]), env.max([]), env.or_([x])):
        assert raised_message(aggregate.status_ok) == EMPTY_TERM
    assert capfd.readouterr() == ("", "")
    for action in (
        lambda: env.and_([c]),
        lambda: env.or_([]),
        lambda: env.ith_smallest_value(0, [x]),
        lambda: env.ith_largest_value(x, [x]),
        lambda: env.cvar([x], x, True),
    ):
        assert raised_message(action) == ENDED_ENVIRONMENT


# Order statistics -------------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "index, value, position",
    [
        (0, 1.0, 1),
        (1, 4.0, 2),
        (2, 5.0, 0),
        (7, 5.0, 0),
        (-3, 1.0, 1),
        (True, 4.0, 2),
        # Far beyond 32 bits, either way: moved into the list before anything is narrowed.
        (2**31, 5.0, 0),
        (2**63 - 1, 5.0, 0),
        (-(2**31) - 1, 1.0, 1),
        (-(2**63), 1.0, 1),
    ],
)
def test_ith_smallest_value_with_a_number_index(env, index, value, position):
    selected, where = env.ith_smallest_value(index, ordinals(env, 5, 1, 4))
    assert (selected.get_value(), where.get_value()) == (value, position)


@pytest.mark.parametrize(
    "index, value, position",
    [(0.0, 1.0, 1), (1.5, 5.0, 0), (-0.5, 1.0, 1), (1.49, 4.0, 2), (2.5, 5.0, 0), (-1e300, 1.0, 1), (1e300, 5.0, 0)],
)
def test_ith_smallest_value_with_a_term_index_rounds_halves_away_from_zero(env, index, value, position):
    selected, where = env.ith_smallest_value(env.continuous(-1e300, 1e300, index), ordinals(env, 5, 1, 4))
    assert (selected.get_value(), where.get_value()) == (value, position)


@pytest.mark.parametrize(
    "select, index, values, value, position",
    [
        ("ith_smallest_value", 0, (5, 3, 9), 3.0, 1),
        ("ith_largest_value", 0, (5, 3, 9), 9.0, 2),
        ("ith_smallest_value", 7, (5, 3, 9), 9.0, 2),
        ("ith_smallest_value", -2, (5, 3, 9), 3.0, 1),
        ("ith_largest_value", 0, (5, 1, 4), 5.0, 0),
        ("ith_largest_value", 1, (5, 1, 4), 4.0, 2),
        ("ith_largest_value", 9, (5, 1, 4), 1.0, 1),
        ("ith_largest_value", 0, (6,), 6.0, 0),
    ],
)
def test_order_statistics(env, select, index, values, value, position):
    selected, where = getattr(env, select)(index, ordinals(env, *values))
    assert (selected.get_value(), where.get_value()) == (value, position)
    # The same through a term index.
    selected, where = getattr(env, select)(env.convert(index), ordinals(env, *values))
    assert (selected.get_value(), where.get_value()) == (value, position)


def test_an_integral_number_without_index_is_truncated(env):
    # Sorted: 1, 2, 4, 5. A Fraction has no __index__; only the converting pass takes it, through int().
    value, position = env.ith_smallest_value(Fraction(5, 2), ordinals(env, 5, 1, 4, 2))
    assert (value.get_value(), position.get_value()) == (4.0, 2)


def test_order_statistics_follow_their_items_and_index(env):
    items = ordinals(env, 5, 1, 4)
    rank = env.ordinal(-5, 5, 0)
    smallest, smallest_at = env.ith_smallest_value(0, items)
    ranked, ranked_at = env.ith_smallest_value(rank, items)
    largest, largest_at = env.ith_largest_value(rank, items)
    doubled = ranked * 2

    def read():
        return [t.get_value() for t in (smallest, smallest_at, ranked, ranked_at, largest, largest_at, doubled)]

    assert read() == [1.0, 1.0, 1.0, 1.0, 5.0, 0.0, 2.0]
    items[0].set_value(-2)
    assert read() == [-2.0, 0.0, -2.0, 0.0, 4.0, 2.0, -4.0]
    rank.set_value(1)
    assert read() == [-2.0, 0.0, 1.0, 1.0, 1.0, 1.0, 2.0]
    rank.set_value(5)
    assert read() == [-2.0, 0.0, 4.0, 2.0, -2.0, 0.0, 8.0]
    items[2].set_value(-7)
    assert read() == [-7.0, 2.0, 1.0, 1.0, -7.0, 2.0, 2.0]


@pytest.mark.parametrize(
    "values, percent, maximize, value, position",
    [
        ((1, 2, 3, 4), 0, False, 1.5, 1),
        ((1, 2, 3, 4), 1, False, 1.5, 1),
        ((1, 2, 3, 4), 10, False, 2.5, 3),
        ((1, 2, 3, 4), 1, True, 3.5, 2),
        ((5, 1, 4, 2), 1, False, 1.5, 3),
        ((5, 1, 4, 2), 2, False, 7 / 3, 2),
        ((5, 1, 4, 2), 9, False, 3.0, 0),
        ((5, 1, 4, 2), 1, True, 4.5, 2),
        ((5, 1, 4, 2), -4, True, 4.5, 2),
        ((6,), 0, False, 6.0, 0),
        ((6,), 3, True, 6.0, 0),
    ],
)
def test_cvar(env, values, percent, maximize, value, position):
    mean, last = env.cvar(ordinals(env, *values), env.convert(percent), maximize)
    assert (mean.get_value(), last.get_value()) == (pytest.approx(value, rel=1e-15), position)


def test_cvar_follows_its_items_and_index(env):
    items = ordinals(env, 1, 2, 3, 4)
    percent = env.ordinal(0, 10, 0)
    mean, last = env.cvar(items, percent, False)
    assert (mean.get_value(), last.get_value()) == (1.5, 1)
    items[3].set_value(-4)
    assert (mean.get_value(), last.get_value()) == (-1.5, 0)
    percent.set_value(2)
    assert (mean.get_value(), last.get_value()) == (-1 / 3, 1)


@pytest.mark.parametrize(
    "build, message",
    [
        (lambda e: e.ith_smallest_value(0, []), "Order statistics need a non-empty list of terms.\n"),
        (lambda e: e.ith_largest_value(e.convert(1), []), "Order statistics need a non-empty list of terms.\n"),
        (lambda e: e.cvar([], e.convert(1), False), "The conditional value at risk needs a non-empty list of terms.\n"),
    ],
)
def test_selection_over_an_empty_list_is_refused(env, capfd, build, message):
    assert raised_message(lambda: build(env)) == message
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize(
    "call",
    [
        lambda e, xs: e.ith_smallest_value(2.0, xs),
        lambda e, xs: e.ith_largest_value(2**64, xs),
        lambda e, xs: e.ith_smallest_value(None, xs),
        lambda e, xs: e.cvar(xs, 0.1, False),
        lambda e, xs: e.cvar(xs, 1, False),
    ],
)
def test_selection_arguments_of_other_types_are_refused(env, call):
    with pytest.raises(TypeError):
        call(env, ordinals(env, 1, 2))


def test_selection_registrations():
    for name in ("ith_smallest_value", "ith_largest_value"):
        forms = overloads(k.Env, name)
        assert [parameters(form) for form in forms] == [
            [("index", "kalnevora.Term"), ("terms", "list[kalnevora.Term]")],
            [("index", "int"), ("terms", "list[kalnevora.Term]")],
            [("index", "int"), ("terms", "list[kalnevora.Term]")],
        ]
        assert all(form.endswith("-> list[kalnevora.Term]") for form in forms)
    assert overloads(k.Env, "cvar") == [
        "cvar(self: kalnevora.Env, terms: list[kalnevora.Term], percent: kalnevora.Term, maximize: bool)"
        " -> list[kalnevora.Term]"
    ]


def test_cvar_keyword_arguments(env):
    mean, last = env.cvar(terms=ordinals(env, 4, 3, 2, 1), percent=env.convert(2), maximize=True)
    assert (mean.get_value(), last.get_value()) == (3.0, 2)
    value, position = env.ith_largest_value(index=1, terms=ordinals(env, 4, 3))
    assert (value.get_value(), position.get_value()) == (3.0, 1)


class Inverse(k.UserEvalTerm):
    """1 / x, and NaN where that has no value."""

    def evaluate(self, args):
        return 1.0 / args[0] if args[0] else math.nan

    def incremental(self):
        return False


@pytest.mark.parametrize(
    "build",
    [
        lambda env, us, part: env.sum(us),
        lambda env, us, part: env.mean(us),
        lambda env, us, part: env.sum_if(us, part, 0),
    ],
    ids=["sum", "mean", "sum_if"],
)
def test_an_aggregate_recovers_once_a_nan_element_is_finite_again(env, build):
    xs = [env.continuous(0, 4, 2) for _ in range(4)]
    us = [env.user_defined_term([x], Inverse()) for x in xs]
    part = env.partition(2, 4, [0] * 4)
    aggregate = build(env, us, part)
    expected = aggregate.get_value()
    xs[0].set_value(0.0)
    assert math.isnan(aggregate.get_value())
    xs[0].set_value(2.0)
    assert aggregate.get_value() == expected
    env.evaluate()
    assert aggregate.get_value() == expected


# ---------------------------------------------------------------- sums and spreads against a recount

SUMS_AND_SPREADS = ["sum", "mean", "variance", "sample_variance", "standard_deviation", "norm1", "norm2", "rmsv",
                    "average_absolute_value"]


def edge_model(start, selected):
    """Sums and spreads over four rows of items: the variables, the fourth power of the first beside two
    zeros, the integer sorting of the variables, which holds the 64-bit ends for values beyond them, and
    three nines beside the first variable, its fourth power and a zero (whose squares span about 2^420 when
    the first is 1e16); plain, and under a switch whose case 0 holds the items at even places of a row,
    case 1 those at odd places. Returns the environment, the variables, the selector and {label: term}."""
    env = k.Env()
    xs = [env.continuous(-1e31, 1e31, v) for v in start]
    selector = env.ordinal(0, 1, selected)
    by_case = env.switch_condition(selector, 2)
    fourth = xs[0] ^ 4
    nine = env.convert(9.0)
    rows = {"plain": xs, "fourth": [fourth, env.convert(0), env.convert(0)], "sorted": env.int_sorting(xs).get(),
            "nines": [nine, nine, nine, xs[0], fourth, env.convert(0.0)]}
    terms = {}
    for row, items in rows.items():
        cases = [i % 2 for i in range(len(items))]
        for name in SUMS_AND_SPREADS:
            terms[f"{name} {row}"] = getattr(env, name)(items)
            terms[f"{name}_if {row}"] = getattr(env, name + "_if")(items, [by_case] * len(items), cases)
    return env, xs + [selector], terms


def agree(a, b):
    return a == b or abs(a - b) <= 1e-9 * max(abs(a), abs(b))


@pytest.mark.parametrize("start, moves", [
    ([2.466, 1.0, -2.0], [(0, -16.75), (0, -1.861)]),                    # x^4 of 78709 comes and goes
    ([1e30, 2.0, -1e30], [(3, 1), (3, 0), (0, 3.0), (3, 1), (2, 5.0)]),  # sorted items at the long range's ends
    ([1.0, 2.0, 3.0], [(0, 1e30), (2, -1e30), (3, 1), (0, 2.0), (3, 0), (2, 3.0)]),
    ([4.0, 0.0, 0.0], [(1, 1e16), (2, 1e16), (1, 0.25), (2, -3.5)]),       # spreads of 1e16 against small ones
    ([1.0, 2.0, 3.0], [(0, 9.3e18), (1, -9.3e18), (3, 1), (0, 1.5), (1, 4.0)]),  # just beyond the long range
    ([-1e8, 1.0, 2.0], [(0, -1e16), (0, 0.25)]),   # a square of 1e128 comes and goes beside the nines' 243
    ([-1e8, 1.0, 2.0], [(3, 1), (0, -1e16), (3, 0), (0, 0.25), (3, 1)]),  # and switches off and on
    ([3.0, 1.0, 2.0], [(0, 1e31), (0, -0.5), (0, -1e31), (3, 1), (0, 7.0)]),  # squares of 1e248 and 1e62
])
def test_sums_and_spreads_equal_a_recount_after_huge_items_come_and_go(start, moves):
    env, variables, terms = edge_model(start, 0)
    for i, v in moves:
        variables[i].set_value(v)
        values = [x.get_value() for x in variables]
        fresh_env, _, fresh = edge_model(values[:3], int(values[3]))
        for label, term in terms.items():
            assert agree(term.get_value(), fresh[label].get_value()), (label, values)
        fresh_env.end()
    env.end()


def long_end_products(start):
    """Products, scalar products and sums over the longs at both ends of the range and the integer sorting
    of three variables."""
    env = k.Env()
    xs = [env.continuous(-1e31, 1e31, v) for v in start]
    low, high = env.convert(-(2 ** 63)), env.convert(2 ** 63 - 1)
    first, middle, last = env.int_sorting(xs).get()
    gate = env.ordinal(0, 1, 1)
    ends = env.sum([high, first])
    terms = [env.prod([low, high, first, last, low]), env.prod([first, last]),
             env.scalar_product([high, first, middle], [gate, gate, env.convert(1)]),
             env.sum([high, last, first]), env.sum([high, high, xs[1]]),
             (ends + 1) ^ -1]  # undefined for the long 0, not for the double 0.0
    return env, xs + [gate], terms


def reading(term):
    try:
        return term.get_value()
    except k.PyExp:
        return "undefined"


@pytest.mark.parametrize("start, moves", [
    ([-9.3e18, 9007199254740994.0, 9.2e18], [(0, 19.0), (2, -1.25), (0, -1e30), (3, 0)]),
    ([1.0, 2.0, 9.2e18], [(3, 0), (2, 3.0), (0, -1e30), (3, 1), (1, 2.5)]),
    ([5.0, 6.0, 7.0], [(0, -1e30), (0, 5.0), (0, -1e30)]),  # a long sum back within the range is a long
])
def test_products_and_sums_beyond_the_long_range_agree_with_a_fresh_build(start, moves):
    env, variables, terms = long_end_products(start)
    for i, v in moves:
        variables[i].set_value(v)
        values = [x.get_value() for x in variables]
        fresh_env, fresh_variables, fresh = long_end_products(values[:3])
        fresh_variables[3].set_value(values[3])
        for j, (term, other) in enumerate(zip(terms, fresh)):
            a, b = reading(term), reading(other)
            assert a == b or "undefined" not in (a, b) and agree(a, b), (j, values, a, b)
        fresh_env.end()
    env.end()
