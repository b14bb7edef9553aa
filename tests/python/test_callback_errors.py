"""User objects whose methods return a value of the wrong type: the call that made the model ask them fails
with PyExp naming the method, what it must return and what it returned, never with a text of the binding."""

import math

import pytest

import kalnevora as k

def returning(base, method, result, **others):
    """A subclass of `base` whose `method` returns `result`; `others` are further methods."""
    members = {method: lambda self, *args: result}
    members.update({name: (lambda value: lambda self, *args: value)(value) for name, value in others.items()})
    return type("Wrong", (base,), members)()


def four_variables(env):
    return [env.continuous(0, 10, 1) for _ in range(4)]


# Each case: how to build the model around the object (and what to do after), the object, and the message.
CASES = [
    ("evaluate", lambda env, obj: env.user_defined_term(four_variables(env), obj),
     returning(k.UserEvalTerm, "evaluate", "high", incremental=False),
     "UserEvalTerm.evaluate must return a number, got str"),
    ("evaluate None", lambda env, obj: env.user_defined_term(four_variables(env), obj),
     returning(k.UserEvalTerm, "evaluate", None, incremental=False),
     "UserEvalTerm.evaluate must return a number, got NoneType"),
    ("incremental", lambda env, obj: env.user_defined_term(four_variables(env), obj),
     returning(k.UserEvalTerm, "incremental", [True], evaluate=1.0),
     "UserEvalTerm.incremental must return True or False, got list"),
    ("recompute", lambda env, obj: env.user_defined_vector(four_variables(env), obj, 3),
     returning(k.UserEvalVector, "recompute", ["a", None, 1j], incremental=False),
     "UserEvalVector.recompute must return a list of numbers, got str at position 0"),
    ("recompute late item", lambda env, obj: env.user_defined_vector(four_variables(env), obj, 3),
     returning(k.UserEvalVector, "recompute", [1.0, 2.0, 1j], incremental=False),
     "UserEvalVector.recompute must return a list of numbers, got complex at position 2"),
    ("recompute text", lambda env, obj: env.user_defined_vector(four_variables(env), obj, 3),
     returning(k.UserEvalVector, "recompute", "123", incremental=False),
     "UserEvalVector.recompute must return a list of numbers, got str"),
    ("vector incremental", lambda env, obj: env.user_defined_vector(four_variables(env), obj, 1),
     returning(k.UserEvalVector, "incremental", "yes", recompute=[1.0]),
     "UserEvalVector.incremental must return True or False, got str"),
    ("factory", lambda env, obj: env.user_defined_term(four_variables(env), obj),
     returning(k.UserTermFactory, "create_user_evaluator", 42),
     "UserTermFactory.create_user_evaluator must return a UserEvalTerm, got int"),
    ("factory of vectors", lambda env, obj: env.user_defined_term(four_variables(env), obj),
     returning(k.UserTermFactory, "create_user_evaluator", k.UserEvalVector()),
     "UserTermFactory.create_user_evaluator must return a UserEvalTerm, got kalnevora.UserEvalVector"),
    ("distribution", lambda env, obj: env.user_distribution(obj),
     returning(k.UserDistribution, "sample_n", {1: 2.0}),
     "UserDistribution.sample_n must return a list of numbers, got dict"),
    ("vector distribution", lambda env, obj: env.user_vector_distribution(obj),
     returning(k.UserVectorDistribution, "sample_n", [[1.0, 2.0], 3.0]),
     "UserVectorDistribution.sample_n must return a list of lists of numbers, got float at position 1"),
    ("vector distribution item", lambda env, obj: env.user_vector_distribution(obj),
     returning(k.UserVectorDistribution, "sample_n", [[1.0, 2.0], [3.0, "4"]]),
     "UserVectorDistribution.sample_n must return a list of lists of numbers, got str at position 1 in item 1"),
    ("stochastic term", lambda env, obj: env.user_defined_stochastic_term(four_variables(env), obj),
     returning(k.UserStochTerm, "sample_n", 5.0),
     "UserStochTerm.sample_n must return a list of numbers, got float"),
    ("stochastic vector", lambda env, obj: env.user_defined_stochastic_vector(four_variables(env), obj, 2),
     returning(k.UserStochVector, "sample_n", ["ab", "cd"]),
     "UserStochVector.sample_n must return a list of lists of numbers, got str at position 0"),
    ("aggregate function", lambda env, obj: env.aggregate_user_defined(env.normal(0, 1), obj, k.UserEvalTerm()),
     lambda values: "mean", "The function of aggregate_user_defined must return a number, got str"),
    ("aggregate evaluator", lambda env, obj: env.aggregate_user_defined(env.normal(0, 1), sum, obj),
     returning(k.UserEvalTerm, "evaluate", [0.5], incremental=False),
     "UserEvalTerm.evaluate must return a number, got list"),
]


@pytest.mark.parametrize("build, user_object, message", [case[1:] for case in CASES], ids=[c[0] for c in CASES])
def test_a_wrong_result_names_the_method_and_the_type(build, user_object, message):
    env = k.Env(True)
    env.set_stochastic_parameters(50, 0.0)
    with pytest.raises(k.PyExp) as raised:
        build(env, user_object)
        env.evaluate()
    assert str(raised.value) == message
    env.end()


class Counting(k.UserEvalTerm):
    """Sums its features; `inc_evaluate` answers with whatever `wrong` holds."""

    def __init__(self, wrong):
        super().__init__()
        self.wrong = wrong

    def evaluate(self, args):
        return sum(args)

    def inc_evaluate(self, changed, old, new):
        return self.wrong

    def incremental(self):
        return True


class IncrementalVector(k.UserEvalVector):
    def __init__(self, wrong):
        super().__init__()
        self.wrong = wrong

    def recompute(self, args):
        return [sum(args), 0.0]

    def inc_recompute(self, changed, old, new):
        return self.wrong

    def incremental(self):
        return True


@pytest.mark.parametrize(
    "make, wrong, message",
    [
        (Counting, "3", "UserEvalTerm.inc_evaluate must return a number, got str"),
        (IncrementalVector, ([0], [1.0], [2.0]),
         "UserEvalVector.inc_recompute must return a pair (list of indices, list of numbers), got tuple of 3 items"),
        (IncrementalVector, {0: 1.0},
         "UserEvalVector.inc_recompute must return a pair (list of indices, list of numbers), got dict"),
        (IncrementalVector, ([0.0], [1.0]),
         "UserEvalVector.inc_recompute must return a pair (list of indices, list of numbers), got float at position 0 "
         "of the indices"),
        (IncrementalVector, ([0, 2**40], [1.0, 2.0]),
         "UserEvalVector.inc_recompute must return a pair (list of indices, list of numbers), got int out of range at "
         "position 1 of the indices"),
        (IncrementalVector, (3, [1.0]),
         "UserEvalVector.inc_recompute must return a pair (list of indices, list of numbers), got int as the indices"),
        (IncrementalVector, ([0], [None]),
         "UserEvalVector.inc_recompute must return a pair (list of indices, list of numbers), got NoneType at position "
         "0 of the numbers"),
    ],
)
def test_a_wrong_incremental_result_fails_the_change_that_asked_for_it(env, make, wrong, message):
    variables = four_variables(env)
    evaluator = make(wrong)
    if isinstance(evaluator, k.UserEvalTerm):
        env.user_defined_term(variables, evaluator)
    else:
        env.user_defined_vector(variables, evaluator, 2)
    with pytest.raises(k.PyExp) as raised:
        variables[0].set_value(2.0)
        env.evaluate()
    assert str(raised.value) == message


def test_results_of_every_accepted_kind_still_convert(env):
    class Numbers(k.UserEvalVector):
        def recompute(self, args):
            return (True, 2, 2.5, math.inf)   # a tuple of a bool, an int, a float

        def incremental(self):
            return 0    # a number with a truth value

    outputs = env.user_defined_vector([env.continuous(0, 1)], Numbers(), 4)
    assert [t.get_value() for t in outputs] == [1.0, 2.0, 2.5, math.inf]


def test_an_attribute_that_is_no_method_is_named(env):
    class Attribute(k.UserEvalTerm):
        evaluate = 3.0

        def incremental(self):
            return False

    with pytest.raises(k.PyExp) as raised:
        env.user_defined_term([env.continuous(0, 1)], Attribute())
    assert str(raised.value) == "UserEvalTerm.evaluate must be a method, got float"


def test_the_model_stays_usable_after_a_refused_result(env):
    x = env.continuous(0, 10, 3)
    good = env.user_defined_term([x], returning(k.UserEvalTerm, "evaluate", 7.0, incremental=False))
    with pytest.raises(k.PyExp):
        env.user_defined_vector([x], returning(k.UserEvalVector, "recompute", [None], incremental=False), 1)
    x.set_value(4.0)
    assert good.get_value() == 7.0
    assert env.minimize_det(x + good, 50) == pytest.approx(7.0)
