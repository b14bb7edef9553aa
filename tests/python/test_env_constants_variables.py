import sys

import pytest

import kalnevora as k
from overloads import overloads, parameters


def values(nested):
    if isinstance(nested, list):
        return [values(item) for item in nested]
    assert isinstance(nested, k.Term)
    return nested.get_value()


@pytest.mark.parametrize(
    "data, expected",
    [
        (3, 3.0),
        (-2**63, float(-2**63)),
        (2.5, 2.5),
        (True, 1.0),
        (2**70, 1.1805916207174113e+21),
        ([], []),
        ([[]], [[]]),
        ([1, 2, 3], [1.0, 2.0, 3.0]),
        ([True, False], [1.0, 0.0]),
        ([1, 2.5], [1.0, 2.5]),
        ((4, 5), [4.0, 5.0]),
        ([[1, 2], [3]], [[1.0, 2.0], [3.0]]),
        ([[[0.5]], [[1, 2], []]], [[[0.5]], [[1.0, 2.0], []]]),
        ([[[[[[7]]]]]], [[[[[[7.0]]]]]]),
        ([[[[[[1.5, 2]]]]]], [[[[[[1.5, 2.0]]]]]]),
    ],
)
def test_convert_keeps_the_shape_of_its_argument(env, data, expected):
    assert values(env.convert(data)) == expected


def test_convert_makes_one_new_constant_per_number(env):
    a, b = env.convert([1, 1])
    x = env.continuous(0, 10, 3.0)
    assert (a * x + b).get_value() == 4.0
    assert env.get_number_variables() == 1


@pytest.mark.parametrize("data", [["a"], "abc", [[[[[[[1]]]]]]], [1, [2]], {1: 2}])
def test_convert_refuses_what_is_no_number_list(env, data):
    with pytest.raises(TypeError):
        env.convert(data)


def test_convert_refuses_a_list_of_terms(env):
    with pytest.raises(TypeError):
        env.convert([env.convert(1)])


def test_continuous_variables(env):
    assert env.continuous(0, 10).get_value() == 0.0
    assert env.continuous(0, 10, 2.5).get_value() == 2.5
    assert env.continuous(low=-1, high=1, init=0.25).get_value() == 0.25
    assert env.get_number_variables() == 3
    # A single-value range is a constant, not a variable.
    assert env.continuous(2, 2).get_value() == 2.0
    assert env.get_number_variables() == 3


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda e: e.continuous(5, 1), "Error creating continuous variable: Specified interval is empty!\n"),
        (lambda e: e.continuous(0, 1, 2),
         "Error creating continuous variable: Intialization value is not in the given interval!\n"),
        (lambda e: e.ordinal(0.2, 0.8), "Error creating ordinal variable: No integer values in interval!\n"),
        (lambda e: e.categorical(0.2, 0.8), "Error creating categorical variable: No integer values in interval!\n"),
        (lambda e: e.categorical(0, 9, 12),
         "Error creating categorical variable: Intialization value is not feasible!\n"),
        (lambda e: e.categorical(0, 9, [20, -1]),
         "Error creating categorical variable: Each decision variable must have at least one allowed value!\n"),
        (lambda e: e.categorical(0, 9, [1, 3], 2),
         "Error creating categorical variable: Initialization value is not integer feasible in the allowed vector!\n"),
    ],
)
def test_variables_refuse_empty_domains(env, make, message):
    with pytest.raises(k.PyExp) as raised:
        make(env)
    assert str(raised.value) == message
    assert env.get_number_variables() == 0


@pytest.mark.parametrize("init", [(), (0.0,)])
def test_a_continuous_variable_wider_than_any_double_is_refused(env, init):
    with pytest.raises(k.PyExp) as raised:
        env.continuous(-1e308, 1e308, *init)
    assert str(raised.value) == (
        "Error creating continuous variable: Interval is too wide, high - low must be a finite number!\n")
    assert env.get_number_variables() == 0


# The widest intervals that are accepted are searched like any other, on either kind of budget.
@pytest.mark.parametrize("low, high", [(-8e307, 8e307), (0.0, sys.float_info.max), (-sys.float_info.max, 0.0)])
@pytest.mark.parametrize("search, budget", [("minimize_det", 40), ("maximize_det", 40), ("minimize", 0.02)])
def test_the_widest_continuous_variables_are_searched_within_their_bounds(env, low, high, search, budget):
    x = env.continuous(low, high, low / 2 + high / 2)
    best = getattr(env, search)(x * 0.5 - 1e300, budget)
    assert low <= x.get_value() <= high
    assert best == x.get_value() * 0.5 - 1e300


@pytest.mark.parametrize(
    "make, start",
    [
        (lambda e: e.ordinal(0.5, 3.7), 1.0),
        (lambda e: e.ordinal(0, 10, 2.5), 3.0),
        (lambda e: e.ordinal(0, 10, 12), 10.0),
        (lambda e: e.ordinal(low=0, high=10, init=-3), 0.0),
        (lambda e: e.categorical(0, 9), 0.0),
        (lambda e: e.categorical(0, 9, 3), 3.0),
        (lambda e: e.categorical(0, 9, [1, 3, 5], 3), 3.0),
        (lambda e: e.categorical(0, 9, [5, 3, 3, 20]), 3.0),
        (lambda e: e.categorical(low=0, high=9, allowed=[7, 8], init=8), 8.0),
    ],
)
def test_integer_variables_start_values(env, make, start):
    variable = make(env)
    assert variable.get_value() == start
    assert env.get_number_variables() == 1


def test_categorical_with_a_single_allowed_value_is_a_constant(env):
    assert env.categorical(0, 9, [4, 40]).get_value() == 4.0
    assert env.get_number_variables() == 0


def test_variables_refuse_arguments_no_form_takes(env):
    for make in (lambda: env.continuous("0", 1), lambda: env.ordinal(0), lambda: env.categorical(0, 9, ["a"]),
                 lambda: env.categorical(0, 9, [1.5]), lambda: env.continuous(0, 1, 0.5, 1)):
        with pytest.raises(TypeError):
            make()


def test_convert_forms_in_order():
    arguments = [parameters(s)[0][1] for s in overloads(k.Env, "convert")]
    scalars = ["int", "float", "int", "float", "bool"]
    nested = []
    for depth in range(1, 7):
        for element in (["int", "int", "float", "float"] + (["bool"] if depth == 1 else [])):
            nested.append("list[" * depth + element + "]" * depth)
    assert arguments == scalars + nested
    assert k.Env.convert.__doc__.count("Convert data into Nevora Term") == 30


def test_scalar_variable_forms_in_order():
    assert overloads(k.Env, "continuous") == [
        "continuous(self: kalnevora.Env, low: float, high: float) -> kalnevora.Term",
        "continuous(self: kalnevora.Env, low: float, high: float, init: float) -> kalnevora.Term",
    ]
    assert overloads(k.Env, "categorical") == [
        "categorical(self: kalnevora.Env, low: float, high: float) -> kalnevora.Term",
        "categorical(self: kalnevora.Env, low: float, high: float, allowed: list[int], init: float) -> kalnevora.Term",
        "categorical(self: kalnevora.Env, arg0: float, arg1: float, arg2: list[int], arg3: float) -> kalnevora.Term",
        "categorical(self: kalnevora.Env, low: float, high: float, allowed: list[int]) -> kalnevora.Term",
        "categorical(self: kalnevora.Env, low: float, high: float, init: float) -> kalnevora.Term",
    ]
    assert overloads(k.Env, "ordinal") == [
        "ordinal(self: kalnevora.Env, low: float, high: float) -> kalnevora.Term",
        "ordinal(self: kalnevora.Env, low: float, high: float, init: float) -> kalnevora.Term",
    ]
