import sys

import pytest

import kalnevora as k

TRUTH_VALUE_REFUSAL = (
    "You cannot use Nevora::Term in combination with 'and', 'or', and 'not'\n"
    "\t Please use the corresponding environment functions\n"
    "NOTE: This message may be the result of Python trying to convert a Term into a Boolean value "
    "implicitly, for example when using Env::convert on a list that contains Terms.\n"
)
EMPTY_TERM = "This term is empty.\n"
ENDED_TERM = "This term belongs to an environment that has ended.\n"
ENDED_ENVIRONMENT = "This environment has ended.\n"


def _truth_value_uses():
    def if_statement(t, u):
        if t:
            pass

    def while_statement(t, u):
        while t:
            break

    def comparison_in_if(t, u):
        if t == u:
            pass

    return [
        bool,
        lambda t, u: not t,
        lambda t, u: t and u,
        lambda t, u: t or u,
        lambda t, u: 1 <= t <= 5,
        lambda t, u: t in [u],
        if_statement,
        while_statement,
        comparison_in_if,
    ]


@pytest.mark.parametrize("use", _truth_value_uses())
def test_a_term_has_no_truth_value(env, use):
    t, u = env.continuous(0, 10, 3.0), env.continuous(0, 10, 4.0)
    with pytest.raises(k.PyExp) as raised:
        use(t, u) if use is not bool else bool(t)
    assert str(raised.value) == TRUTH_VALUE_REFUSAL


def test_set_value_updates_the_terms_above(env):
    x = env.continuous(0, 10, 1.0)
    y = x * 3 + 1
    unrelated = env.continuous(0, 10, 2.0) + 1
    x.set_value(4)
    assert y.get_value() == 13.0
    assert x.get_value() == 4.0
    assert unrelated.get_value() == 3.0


def test_set_value_without_evaluation_waits_for_evaluate(env):
    x = env.continuous(0, 10, 1.0)
    y = x * 3 + 1
    x.set_value(4)
    x.set_value(2.5, False)
    assert x.get_value() == 2.5
    assert y.get_value() == 13.0
    env.evaluate()
    assert y.get_value() == 8.5
    x.set_value(value=1.5, evaluate=False)
    assert y.get_value() == 8.5
    x.set_value(2.0)
    assert y.get_value() == 7.0


@pytest.mark.parametrize(
    "value, half",
    [
        (3, 1.5),        # integer 3
        (3.0, 1.5),      # double 3.0
        (True, 0.5),     # integer 1: a bool is an int to Python
        (None, 0.0),     # only the Boolean form takes None: false
    ],
)
def test_set_value_forms(env, value, half):
    x = env.continuous(0, 10, 7.0)
    x.set_value(value)
    assert (x / 2).get_value() == half


OUT_OF_RANGE = "VariableTerm initialized with value outside of range!\n value={} range is [{}]\n"
NOT_AN_INTEGER = "VariableTerm set to a value that is not an integer!\n value={} range is [{}]\n"
NOT_LISTED = "VariableTerm set to a value that is not one of its allowed values!\n value={} range is [{}]\n"
STRUCTURE_MEMBER = ("Cannot set a member of a permutation, convex combination or partition to a value outside its "
                    "domain!\n")

VARIABLES = {
    "continuous": lambda env: env.continuous(0, 1, 0.5),
    "ordinal": lambda env: env.ordinal(0, 5, 1),
    "categorical": lambda env: env.categorical(0, 10, 4),
    "categorical list": lambda env: env.categorical(0, 10, [3, 7], 7),
    "partition item": lambda env: env.partition(3, 2).get_variable(0),
    "convex component": lambda env: env.convex_combination(2).get_variable(0),
}


@pytest.mark.parametrize("stochastic", [False, True])
@pytest.mark.parametrize("kind, value, message", [
    ("continuous", float("nan"), OUT_OF_RANGE.format("nan (double)", "0,1")),
    ("continuous", float("inf"), OUT_OF_RANGE.format("inf (double)", "0,1")),
    ("continuous", -float("inf"), OUT_OF_RANGE.format("-inf (double)", "0,1")),
    ("continuous", 3.0, OUT_OF_RANGE.format("3.000000 (double)", "0,1")),
    ("continuous", 1 + 2e-7, OUT_OF_RANGE.format("1.000000 (double)", "0,1")),
    ("continuous", 2, OUT_OF_RANGE.format("2 (long_64)", "0,1")),
    ("ordinal", 17, OUT_OF_RANGE.format("17 (long_64)", "0,5")),
    ("ordinal", -1.0, OUT_OF_RANGE.format("-1.000000 (double)", "0,5")),
    ("ordinal", float("nan"), OUT_OF_RANGE.format("nan (double)", "0,5")),
    ("ordinal", 2.5, NOT_AN_INTEGER.format("2.500000 (double)", "0,5")),
    ("ordinal", 2 + 1e-6, NOT_AN_INTEGER.format("2.000001 (double)", "0,5")),
    ("categorical", 11, OUT_OF_RANGE.format("11 (long_64)", "0,10")),
    ("categorical", 4.5, NOT_AN_INTEGER.format("4.500000 (double)", "0,10")),
    ("categorical list", 4, NOT_LISTED.format("4 (long_64)", "0,10")),
    ("categorical list", 0.0, NOT_LISTED.format("0.000000 (double)", "0,10")),
    ("categorical list", 3.5, NOT_AN_INTEGER.format("3.500000 (double)", "0,10")),
    ("partition item", float("nan"), STRUCTURE_MEMBER),
    ("partition item", 1.5, STRUCTURE_MEMBER),
    ("convex component", float("nan"), OUT_OF_RANGE.format("nan (double)", "0,1")),
    ("convex component", 1.5, OUT_OF_RANGE.format("1.500000 (double)", "0,1")),
])
def test_set_value_refuses_what_the_variable_cannot_hold_and_changes_nothing(kind, value, message, stochastic):
    env = k.Env(stochastic)
    x = VARIABLES[kind](env)
    y = x * 2 + 1
    env.evaluate()
    before = (x.get_value(), y.get_value())
    with pytest.raises(k.PyExp) as raised:
        x.set_value(value)
    assert str(raised.value) == message
    with pytest.raises(k.PyExp):
        x.set_value(value, False)
    assert (x.get_value(), y.get_value()) == before
    env.evaluate()
    assert (x.get_value(), y.get_value()) == before
    # A search starts from the value the variable kept, and ends with a number.
    result = env.minimize_det(y, 50)
    assert result == y.get_value() <= before[1]
    env.end()


def test_set_value_takes_values_within_the_constructors_margin(env):
    x = env.continuous(0, 1, 0.5)
    n = env.ordinal(0, 5, 1)
    c = env.categorical(0, 10, [3, 7], 7)
    x.set_value(1 + 5e-8)
    assert x.get_value() == 1 + 5e-8  # kept, as a start value within the margin is
    n.set_value(5 + 5e-8)
    assert n.get_value() == 5.0  # the whole number it stands for
    c.set_value(3 - 5e-8)
    assert c.get_value() == 3.0
    n.set_value(True)
    assert n.get_value() == 1.0


def test_a_frozen_variable_refuses_the_same_values(env):
    x = env.ordinal(0, 5, 1)
    env.freeze_term(x)
    with pytest.raises(k.PyExp) as raised:
        x.set_value(2.5)
    assert str(raised.value) == NOT_AN_INTEGER.format("2.500000 (double)", "0,5")
    x.set_value(4)
    assert x.get_value() == 4.0


def test_evaluate_flag_takes_numbers_in_the_converting_pass(env):
    x = env.continuous(0, 10, 1.0)
    y = x + 1
    x.set_value(5.0, 0)
    assert y.get_value() == 2.0
    x.set_value(6.0, 1)
    assert y.get_value() == 7.0
    with pytest.raises(TypeError):
        x.set_value(6.0, "yes")


@pytest.mark.parametrize(
    "call",
    [
        lambda env, x: x.set_value(3.0),
        lambda env, x: x.set_value(3, False),
        lambda env, x: x.set_value(None),
        lambda env, x: env.evaluate(),
    ],
)
def test_set_value_and_evaluate_write_to_sys_stdout(monkeypatch, call):
    # Without a usable sys.stdout the redirection cannot be set up, and the call fails before it changes
    # anything; the calls that print to the process's own stream do not care.
    env = k.Env()
    x = env.continuous(0, 10, 1.0)
    y = x + 1
    monkeypatch.setattr(sys, "stdout", None)
    with pytest.raises(AttributeError):
        call(env, x)
    z = x * 2
    env.enforce_leq(x, 5)
    monkeypatch.undo()
    assert (x.get_value(), y.get_value(), z.get_value()) == (1.0, 2.0, 2.0)
    env.end()


def test_set_value_refuses_unusable_terms():
    with pytest.raises(k.PyExp) as raised:
        k.Term().set_value(1.0)
    assert str(raised.value) == EMPTY_TERM
    ended = k.Env()
    x = ended.continuous(0, 1)
    ended.end()
    with pytest.raises(k.PyExp) as raised:
        x.set_value(1.0)
    assert str(raised.value) == ENDED_TERM


def test_set_value_with_an_argument_no_form_takes(env):
    x = env.continuous(0, 10, 1.0)
    with pytest.raises(TypeError):
        x.set_value("3")
    with pytest.raises(TypeError):
        x.set_value(x)


def test_evaluate_after_end_is_refused():
    env = k.Env()
    env.end()
    with pytest.raises(k.PyExp) as raised:
        env.evaluate()
    assert str(raised.value) == ENDED_ENVIRONMENT


def test_evaluate_of_a_stochastic_environment():
    stochastic = k.Env(True)
    x = stochastic.continuous(0, 10, 2.0)
    y = x * x
    stochastic.evaluate()
    x.set_value(3.0)
    assert y.get_value() == 9.0
    assert y.is_deterministic() is True
    stochastic.end()


def test_empty_term():
    empty = k.Term()
    assert isinstance(empty, k.Term)
    with pytest.raises(k.PyExp) as raised:
        empty.get_value()
    assert str(raised.value) == "Error in 'getValue()' - Term is empty.\n"
    for read in (empty.status_ok, empty.is_deterministic, empty.get_values):
        with pytest.raises(k.PyExp) as raised:
            read()
        assert str(raised.value) == EMPTY_TERM


def test_term_from_a_value_is_not_reachable_from_python(env):
    with pytest.raises(TypeError):
        k.Term(env, 3)
    with pytest.raises(TypeError):
        k.Term(env, env.convert(3))


def test_term_readers(env):
    x = env.ordinal(0, 10, 4)
    assert x.get_value() == 4.0
    assert type(x.get_value()) is float
    assert x.status_ok() is True
    assert x.is_deterministic() is True
    assert (env.convert(2) < 3).get_value() == 1.0
    with pytest.raises(k.PyExp) as raised:
        x.get_values()
    assert str(raised.value) == "Cannot return distribution for a deterministic term!\n"


def test_handles_of_an_ended_environment_are_refused():
    env = k.Env()
    x = env.continuous(0, 1, 0.5)
    env.end()
    for read in (x.get_value, x.status_ok, x.is_deterministic):
        with pytest.raises(k.PyExp) as raised:
            read()
        assert str(raised.value) == ENDED_TERM


def test_set_value_signatures():
    doc = k.Term.set_value.__doc__
    assert doc.count("Assign value to term, update other terms if evaluate=True") == 3
    for kind in ("float", "int", "bool"):
        assert f"set_value(self: kalnevora.Term, value: {kind}, evaluate: bool = True) -> None" in doc
    assert doc.index("value: float") < doc.index("value: int") < doc.index("value: bool")
