import math
import operator
import struct

import pytest

import kalnevora as k
from overloads import overloads, parameters

CROSS_ENVIRONMENT = "Created operator on two terms that do not belong to the same enviornment.\n"
ENDED_TERM = "This term belongs to an environment that has ended.\n"
EMPTY_VALUE = "Error in 'getValue()' - Term is empty.\n"


@pytest.fixture
def seven(env):
    return env.convert(7)


@pytest.mark.parametrize(
    "expression, expected",
    [
        (lambda c: c + 2, 9.0),
        (lambda c: 2 + c, 9.0),
        (lambda c: c - 2, 5.0),
        (lambda c: 2 - c, -5.0),
        (lambda c: c * 2.5, 17.5),
        (lambda c: 2.5 * c, 17.5),
        (lambda c: c / 2, 3.5),
        (lambda c: 14 / c, 2.0),
        (lambda c: c % 2, 1.0),
        (lambda c: 15 % c, 1.0),
        (lambda c: c ^ 2, 49.0),
        (lambda c: 2 ^ c, 128.0),
        (lambda c: c + True, 8.0),
        (lambda c: c * False, 0.0),
        (lambda c: c + 0.5, 7.5),
        (lambda c: -c, -7.0),
    ],
)
def test_arithmetic_with_numbers_on_either_side(seven, expression, expected):
    result = expression(seven)
    assert isinstance(result, k.Term)
    assert result.get_value() == expected


def test_int_beyond_64_bits_becomes_a_double_constant(seven):
    assert (seven + 2**70).get_value() == 1.1805916207174113e+21 + 7
    assert (2**70 - seven).get_value() == 1.1805916207174113e+21 - 7


@pytest.mark.parametrize(
    "expression, expected",
    [
        (lambda c: c >= 7, 1.0),
        (lambda c: c > 7, 0.0),
        (lambda c: c <= 7, 1.0),
        (lambda c: c < 7, 0.0),
        (lambda c: 7 > c, 0.0),
        (lambda c: 7 >= c, 1.0),
        (lambda c: 7 < c, 0.0),
        (lambda c: 7 <= c, 1.0),
        (lambda c: 6.5 < c, 1.0),
        (lambda c: c == 7, 1.0),
        (lambda c: 7 == c, 1.0),
        (lambda c: c != 7, 0.0),
        (lambda c: 7.5 != c, 1.0),
    ],
)
def test_comparisons_with_numbers_keep_their_meaning(seven, expression, expected):
    result = expression(seven)
    assert isinstance(result, k.Term)
    assert result.get_value() == expected


def test_operators_between_terms(env):
    x = env.continuous(0, 10, 3.0)
    y = env.continuous(0, 10, 4.0)
    assert (x + y).get_value() == 7.0
    assert (x - y).get_value() == -1.0
    assert (x * y).get_value() == 12.0
    assert (y / x).get_value() == pytest.approx(4 / 3)
    assert (y % x).get_value() == 1.0
    assert (x ^ y).get_value() == pytest.approx(81.0)
    assert [(x <= y).get_value(), (x < y).get_value(), (x >= y).get_value(), (x > y).get_value()] == [
        1.0, 1.0, 0.0, 0.0]
    assert [(x == y).get_value(), (x != y).get_value(), (x == x).get_value()] == [0.0, 1.0, 1.0]


def test_integer_remainder_keeps_the_sign_of_the_dividend(env):
    a = env.ordinal(-10, 10, -7)
    assert (a % 3).get_value() == -1.0


def test_ordering_has_a_margin_and_equality_a_tolerance(env):
    x = env.continuous(0, 2, 1.0)
    y = env.continuous(0, 2, 1.00000005)
    assert (x < y).get_value() == 0.0
    assert (x <= y).get_value() == 1.0
    assert (x == y).get_value() == 0.0
    assert (x == env.continuous(0, 2, 1.000000005)).get_value() == 1.0


def test_division_by_zero_gives_an_undefined_value(env):
    a = env.ordinal(-10, 10, 0)
    quotient = env.convert(1) / a
    assert quotient.status_ok() is False
    with pytest.raises(k.PyExp) as raised:
        quotient.get_value()
    assert str(raised.value) == (
        "Cannot return the value of this term at the current setting of decision variables!\n"
        "Term value is undefined\n")
    assert (a + 1).status_ok() is True


def test_python_sum_builds_a_chain_of_two_item_sums(env):
    terms = env.convert([1, 2, 3, 4])
    assert sum(terms).get_value() == 10.0


@pytest.mark.parametrize(
    "expression",
    [
        lambda t: t + None,
        lambda t: None - t,
        lambda t: t + "a",
        lambda t: "a" * t,
        lambda t: t / [1],
        lambda t: t ** 2,
        lambda t: t // 2,
        lambda t: abs(t),
        lambda t: +t,
        lambda t: ~t,
        lambda t: t & t,
        lambda t: t | t,
        lambda t: t < "a",
    ],
)
def test_operands_that_no_form_takes_raise_type_error(seven, expression):
    with pytest.raises(TypeError):
        expression(seven)


def test_equality_with_unsupported_operands_falls_back_to_identity(seven):
    assert (seven == None) is False  # noqa: E711
    assert (seven != None) is True  # noqa: E711
    assert (seven == "a") is False
    assert (seven != "a") is True


def test_operator_with_a_constraint_operand_is_refused(env, seven):
    with pytest.raises(TypeError):
        seven + env.leq(seven, 3)


def test_terms_cannot_be_hashed(seven):
    with pytest.raises(TypeError):
        hash(seven)
    with pytest.raises(TypeError):
        {seven}
    with pytest.raises(TypeError):
        {seven: 1}


@pytest.mark.parametrize(
    "expression",
    [
        lambda t, e: e + t,
        lambda t, e: t * e,
        lambda t, e: e - 3,
        lambda t, e: 3.5 / e,
        lambda t, e: e <= t,
        lambda t, e: t == e,
        lambda t, e: -e,
        lambda t, e: e.not_(),
    ],
)
def test_empty_operand_gives_an_empty_term(seven, expression):
    result = expression(seven, k.Term())
    assert isinstance(result, k.Term)
    with pytest.raises(k.PyExp) as raised:
        result.get_value()
    assert str(raised.value) == EMPTY_VALUE


def test_terms_of_two_environments_are_refused_and_the_program_goes_on(seven):
    other = k.Env()
    foreign = other.convert(1)
    for expression in (lambda: seven + foreign, lambda: foreign * seven, lambda: seven <= foreign,
                       lambda: seven == foreign, lambda: foreign ^ seven):
        with pytest.raises(k.PyExp) as raised:
            expression()
        assert str(raised.value) == CROSS_ENVIRONMENT
    assert (seven + 1).get_value() == 8.0
    other.end()


def test_terms_of_an_ended_environment_are_refused():
    ended = k.Env()
    old = ended.convert(1)
    ended.end()
    live = k.Env()
    term = live.convert(2)
    for expression in (lambda: old + 1, lambda: 1 - old, lambda: old * term, lambda: term < old,
                       lambda: -old, lambda: old.not_()):
        with pytest.raises(k.PyExp) as raised:
            expression()
        assert str(raised.value) == ENDED_TERM
    live.end()


def test_not_and_negation(env):
    assert env.convert(0).not_().get_value() == 1.0
    assert env.convert(0.5).not_().get_value() == 0.0
    assert env.convert(1e-9).not_().get_value() == 1.0
    assert (-(env.convert(3) >= 2)).get_value() == -1.0


T, I, F = "kalnevora.Term", "int", "float"


@pytest.mark.parametrize(
    "name, operands",
    [
        ("__add__", [T, I, I, F, F]),
        ("__radd__", [I, I, F, F]),
        ("__sub__", [T, I, I, F, F]),
        ("__rsub__", [I, I, F, F]),
        ("__mul__", [T, I, I, F, F]),
        ("__rmul__", [I, I, F, F]),
        ("__truediv__", [T, I, I, F, F]),
        ("__rtruediv__", [I, I, F, F]),
        ("__mod__", [T, I, I, F, F]),
        ("__rmod__", [I, I, F, F]),
        ("__xor__", [T, I, I, F, F]),
        ("__rxor__", [I, I, F, F]),
        ("__le__", [T, I, I, F, F, I, I, F, F]),
        ("__ge__", [I, I, F, F, T, I, I, F, F]),
        ("__lt__", [T, I, I, F, F, I, I, F, F]),
        ("__gt__", [I, I, F, F, T, I, I, F, F]),
        ("__eq__", [T, I, I, I, I, F, F, F, F]),
        ("__ne__", [T, I, I, I, I, F, F, F, F]),
    ],
)
def test_operator_overload_chains(name, operands):
    signatures = overloads(k.Term, name)
    assert [parameters(s)[0][1] for s in signatures] == operands
    assert all(s.endswith("-> kalnevora.Term") for s in signatures)


class _Int(int):
    pass


class _Float(float):
    pass


def _observed(term):
    """A term's value as compared bit for bit (None while undefined)."""
    return struct.pack("<d", term.get_value()) if term.status_ok() else None


_OPERATORS = [operator.add, operator.sub, operator.mul, operator.truediv, operator.mod, operator.xor,
              operator.le, operator.lt, operator.ge, operator.gt, operator.eq, operator.ne]


# A Term, an int or a float operand takes a direct way to its operator; an int or float subclass goes
# through the registered overload chain. Both must build the same term: the long form for an int (2**62 + 1
# is exact only there), the double form for a float, the number on the side the chain puts it.
@pytest.mark.parametrize("op", _OPERATORS, ids=lambda op: op.__name__)
def test_plain_numbers_reach_the_form_the_overload_chain_gives(env, op):
    whole = env.ordinal(-10, 10, 3)
    real = env.continuous(-10, 10, 2.5)
    numbers = [0, 3, -7, 2**62 + 1, 2**63 - 1, -2**63, 0.0, -0.0, 2.5, -0.1, 1e300, math.inf, math.nan]
    built = []
    for variable in (whole, real):
        for number in numbers:
            twin = _Int(number) if isinstance(number, int) else _Float(number)
            built.append((op(variable, number), op(variable, twin)))
            built.append((op(number, variable), op(twin, variable)))
    for setting in ([3, 2.5], [0, 0.0], [-4, -9.75]):
        whole.set_value(setting[0])
        real.set_value(setting[1])
        for direct, registered in built:
            assert _observed(direct) == _observed(registered)


def test_a_new_term_keeps_its_value_when_constructed_again(seven):
    result = seven - 2
    result.__init__()
    assert result.get_value() == 5.0
    assert (result * result).get_value() == 25.0
