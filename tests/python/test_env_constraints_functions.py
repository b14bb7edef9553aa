import math

import pytest

import kalnevora as k
from overloads import overloads, parameters


def test_violation_of_posted_constraints(env):
    x = env.continuous(0, 2, 1.01)
    infeasibility = env.infeasbility()
    fulfilled = env.fulfills_all_constraints_posted_so_far()
    assert (infeasibility.get_value(), fulfilled.get_value()) == (0.0, 1.0)

    env.enforce_leq(x, 1)
    assert env.get_number_constraints() == 1
    assert env.infeasbility().get_value() == pytest.approx(3.011, abs=1e-9)
    assert env.fulfills_all_constraints_posted_so_far().get_value() == 0.0
    # Terms built before the post do not cover it.
    assert infeasibility.get_value() == 0.0

    later = env.infeasbility()
    x.set_value(0.5)
    assert later.get_value() == 0.0
    x.set_value(1.5)
    assert later.get_value() > 3.0


@pytest.mark.parametrize(
    "post, holds_at",
    [
        (lambda e, x: e.enforce_leq(x, 3), [2.0, 3.0]),
        (lambda e, x: e.enforce_leq(3, x), [3.0, 4.0]),
        (lambda e, x: e.enforce_lt(x, 3.5), [2.0, 3.0]),
        (lambda e, x: e.enforce_geq(x, 3), [3.0, 4.0]),
        (lambda e, x: e.enforce_gt(x, 2.5), [3.0, 4.0]),
        (lambda e, x: e.enforce_eq(x, 3), [3.0]),
        (lambda e, x: e.enforce_neq(3, x), [2.0, 4.0]),
        (lambda e, x: e.enforce_leq(term_a=x, term_b=3, name="limit"), [2.0, 3.0]),
        (lambda e, x: e.enforce(e.geq(x, e.convert(3))), [3.0, 4.0]),
        (lambda e, x: e.enforce(e.neq(x, 2.0), "not two"), [3.0, 4.0]),
        (lambda e, x: e.enforce(constraint=e.eq(4, x), name="four"), [4.0]),
    ],
)
def test_posted_constraints_hold_where_their_relation_holds(env, post, holds_at):
    x = env.continuous(0, 10, 0.0)
    post(env, x)
    violation = env.infeasbility()
    for value in (2.0, 3.0, 4.0):
        x.set_value(value)
        assert (violation.get_value() == 0.0) == (value in holds_at), value


def test_comparisons_build_constraints_without_posting(env):
    x = env.continuous(0, 10, 1.0)
    constraints = [env.leq(x, 2), env.lt(True, x), env.geq(x, x), env.gt(2.5, x), env.eq(x, 1.0), env.neq(x, x)]
    assert all(isinstance(c, k.Constraint) for c in constraints)
    assert env.get_number_constraints() == 0
    for constraint in constraints:
        env.enforce(constraint)
    assert env.get_number_constraints() == 6
    # Only lt(True, x) (1 < 1) and neq(x, x) are broken.
    assert env.infeasbility().get_value() >= 6.0
    env.unenforce(constraints[1])
    env.unenforce(constraints[5])
    assert env.infeasbility().get_value() == 0.0


def test_unenforce(env):
    x = env.continuous(0, 10, 5.0)
    broken, kept = env.leq(x, 1), env.leq(x, 9)
    env.enforce(broken)
    env.enforce(kept)
    env.enforce(broken)
    assert env.get_number_constraints() == 3
    env.unenforce(broken)
    assert env.get_number_constraints() == 2
    assert env.infeasbility().get_value() >= 3.0
    env.unenforce(broken)
    assert env.get_number_constraints() == 1
    assert env.infeasbility().get_value() == 0.0
    env.unenforce(broken)
    env.unenforce(env.leq(x, 0))
    assert env.get_number_constraints() == 1


def test_constraint_methods_refuse_arguments_no_form_takes(env):
    x = env.continuous(0, 10, 5.0)
    constraint = env.leq(x, 1)
    for call in (lambda: env.enforce(x), lambda: env.enforce(None), lambda: env.unenforce(x),
                 lambda: env.leq(term_a=x, term_b=1), lambda: env.leq(x, "1"), lambda: env.enforce_leq(x, None),
                 lambda: env.if_(constraint, x, x), lambda: env.leq(constraint, 1)):
        with pytest.raises(TypeError):
            call()
    assert env.get_number_constraints() == 0


X = -2.5


@pytest.mark.parametrize(
    "function, expected",
    [
        (lambda e, x: e.abs(x), 2.5),
        (lambda e, x: e.sqr(x), 6.25),
        (lambda e, x: e.exp(x), math.exp(X)),
        (lambda e, x: e.min_0(x), -2.5),
        (lambda e, x: e.max_0(x), 0.0),
        (lambda e, x: e.sin(x), math.sin(X)),
        (lambda e, x: e.cos(x), math.cos(X)),
        (lambda e, x: e.ceil(x), -2.0),
        (lambda e, x: e.floor(x), -3.0),
        (lambda e, x: e.round(x), -3.0),
        (lambda e, x: e.trunc(x), -2.0),
        (lambda e, x: e.norm_cdf(x * 0), 0.5),
        (lambda e, x: e.probit(x * 0 + 0.5), 0.0),
        (lambda e, x: e.sqrt(x * x), 2.5),
        (lambda e, x: e.log(x * 0 + 1), 0.0),
        (lambda e, x: e.abs(x, 3), 5.5),
        (lambda e, x: e.abs(3, x), 5.5),
        (lambda e, x: e.abs(x, 0.5), 3.0),
        (lambda e, x: e.abs(x, x), 0.0),
        (lambda e, x: e.eucl(x, 1), 12.25),
        (lambda e, x: e.eucl(1.5, x), 16.0),
        (lambda e, x: e.power(x, 2), 6.25),
        (lambda e, x: e.power(base=2, exponent=x), 2 ** X),
        (lambda e, x: e.power(x * 0 + 1, 2**40), 1.0),
        (lambda e, x: e.power_round_exp(2, x), 0.125),
        (lambda e, x: e.power_round_exp(x, x * 0 + 2), 6.25),
        (lambda e, x: e.div(7, x), -2.0),
        (lambda e, x: e.div(target=x, divisor=2), -1.0),
        (lambda e, x: e.round_div(x, 2), -1.0),
        (lambda e, x: e.round_mod(7, x), 1.0),
        (lambda e, x: e.round_mod(target=x, modulus=2), -1.0),
    ],
)
def test_functions(env, function, expected):
    x = env.continuous(-10, 10, X)
    result = function(env, x)
    assert isinstance(result, k.Term)
    assert result.get_value() == pytest.approx(expected, abs=1e-12)


def test_functions_follow_their_operands(env):
    x = env.continuous(-10, 10, 1.0)
    y = env.power(x, 3)
    x.set_value(2.0)
    assert y.get_value() == 8.0


def test_functions_with_an_empty_operand_give_an_empty_term(env):
    x = env.continuous(0, 1)
    for result in (env.abs(k.Term()), env.power(k.Term(), x), env.eucl(x, k.Term()), env.div(k.Term(), 2),
                   env.if_(k.Term(), x, 1)):
        with pytest.raises(k.PyExp) as raised:
            result.get_value()
        assert str(raised.value) == "Error in 'getValue()' - Term is empty.\n"


@pytest.mark.parametrize(
    "then, otherwise, when_true, when_false",
    [
        ("x", "y", 3.0, 4.0),
        ("x", 7, 3.0, 7.0),
        ("x", 7.5, 3.0, 7.5),
        ("x", True, 3.0, 1.0),
        ("x", None, 3.0, 0.0),
        (2, "y", 2.0, 4.0),
        (2.5, "y", 2.5, 4.0),
        (None, "y", 0.0, 4.0),
        (1, 2.5, 1.0, 2.5),
        (1.5, 2, 1.5, 2.0),
        (None, None, 0.0, 0.0),
        (False, 2, 0.0, 2.0),
        (2**70, 1, 1.1805916207174113e+21, 1.0),
    ],
)
def test_if_selects_a_branch(env, then, otherwise, when_true, when_false):
    x = env.continuous(0, 10, 3.0)
    y = env.continuous(0, 10, 4.0)
    operands = {"x": x, "y": y}
    switch = env.ordinal(0, 1, 1)
    result = env.if_(switch >= 1, operands.get(then, then) if isinstance(then, str) else then,
                     operands.get(otherwise, otherwise) if isinstance(otherwise, str) else otherwise)
    assert result.get_value() == when_true
    switch.set_value(0)
    assert result.get_value() == when_false


def test_if_takes_keywords_and_follows_only_the_selected_branch(env):
    c = env.ordinal(0, 1, 1)
    x = env.continuous(0, 10, 3.0)
    y = env.continuous(0, 10, 4.0)
    result = env.if_(condition=c, then=x, otherwise=y / (c - 1))
    assert result.get_value() == 3.0
    assert result.status_ok() is True
    c.set_value(0)
    assert result.get_value() == -4.0


def test_scalar_product(env):
    a = env.convert([1, 2, 3])
    x = env.continuous(0, 10, 2.0)
    product = env.scalar_product(a, [x, x, env.convert(1.5)])
    assert product.get_value() == 10.5
    x.set_value(1.0)
    assert product.get_value() == 7.5
    assert env.scalar_product([], []).get_value() == 0.0


T, I, F, B = "kalnevora.Term", "int", "float", "bool"
COMPARISON = [(T, T), (T, I), (I, T), (T, I), (I, T), (T, F), (F, T), (T, F), (F, T)]
ARITHMETIC = [(T, T), (T, I), (T, F), (T, F), (I, T), (I, T), (F, T), (F, T)]


@pytest.mark.parametrize(
    "name, forms, names",
    [
        *[(f"enforce_{r}", COMPARISON, ["term_a", "term_b", "name"]) for r in ("leq", "lt", "geq", "gt", "eq", "neq")],
        *[(r, COMPARISON, ["arg0", "arg1"]) for r in ("leq", "lt", "geq", "gt", "eq", "neq")],
        ("abs", [(T,), (T, T), (T, I), (T, I), (T, F), (T, F), (I, T), (I, T), (F, T), (F, T)], None),
        ("eucl", ARITHMETIC, ["arg0", "arg1"]),
        ("power", ARITHMETIC, ["base", "exponent"]),
        ("round_mod", ARITHMETIC, ["target", "modulus"]),
        ("round_div", ARITHMETIC, ["target", "divisor"]),
        ("div", ARITHMETIC, ["target", "divisor"]),
        ("power_round_exp", [(I, T), (I, T), (F, T), (F, T), (T, T)], ["base", "exponent"]),
    ],
)
def test_overload_chains(name, forms, names):
    signatures = [parameters(s) for s in overloads(k.Env, name)]
    assert [tuple(kind for _, kind in parameters[:2]) for parameters in signatures] == forms
    if names is not None:
        assert all([n for n, _ in parameters] == names for parameters in signatures)
    if name.startswith("enforce_"):
        assert all(s.endswith("name: str = '') -> None") for s in overloads(k.Env, name))


def test_if_forms_in_order():
    kinds = {"Term": T, "long": I, "int": I, "double": F, "float": F, "bool": B}
    order = [("Term", o) for o in ("Term", "long", "int", "double", "float", "bool")]
    order += [(t, "Term") for t in ("long", "int", "double", "float", "bool")]
    numbers = ("long", "double", "int", "float", "bool")
    order += [(t, o) for t in numbers for o in numbers]
    signatures = [parameters(s) for s in overloads(k.Env, "if_")]
    assert [[n for n, _ in p] for p in signatures] == [["condition", "then", "otherwise"]] * 36
    assert [(p[0][1], p[1][1], p[2][1]) for p in signatures] == [(T, kinds[t], kinds[o]) for t, o in order]


def test_enforce_forms():
    assert overloads(k.Env, "enforce") == [
        "enforce(self: kalnevora.Env, constraint: kalnevora.Constraint, name: str = '') -> None",
        "enforce(self: kalnevora.Env, arg0: kalnevora.Constraint, arg1: str) -> None",
    ]
    assert overloads(k.Env, "unenforce") == [
        "unenforce(self: kalnevora.Env, constraint: kalnevora.Constraint) -> None"]
