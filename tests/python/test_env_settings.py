import pytest

import kalnevora as k

ENDED_ENVIRONMENT = "This environment has ended.\n"


@pytest.mark.parametrize(
    "arguments, keywords",
    [
        ((), {}),
        ((True,), {}),
        ((), {"stochastic": True}),
        ((1,), {}),         # an int converts to the bool of the first form
        ((0,), {}),
        ((None,), {}),      # None converts to False
        ((3, 7), {}),
        ((3, 7, True), {}),
        ((-1, 0), {}),
        ((), {"processID": 2, "runID": 9, "stochastic": False}),
    ],
)
def test_constructor_forms(arguments, keywords):
    env = k.Env(*arguments, **keywords)
    assert env.get_status() == k.unoptimized
    assert env.get_number_variables() == 0
    assert env.get_number_constraints() == 0
    assert env.get_number_evaluations() == 0
    assert (env.convert(2) + 1).get_value() == 3.0
    env.end()


@pytest.mark.parametrize("arguments", [(1.5, 2), (2**40, 0), (0, 2**31), ("a",), ([],), (1, 2, 3, 4)])
def test_constructor_arguments_that_no_form_takes(arguments):
    with pytest.raises(TypeError):
        k.Env(*arguments)


def test_version_also_after_end():
    env = k.Env()
    assert env.version() == "Brantovix Nevora Version 2.2.0"
    env.end()
    assert env.version() == "Brantovix Nevora Version 2.2.0"


def test_end_twice_and_use_after_end():
    env = k.Env()
    env.end()
    env.end()
    for call in (env.get_number_variables, env.get_number_constraints, env.get_number_evaluations,
                 env.get_status, lambda: env.seed(3), env.prune_seeds, lambda: env.clean_solution(),
                 lambda: env.convert(1), lambda: env.continuous(0, 1)):
        with pytest.raises(k.PyExp) as raised:
            call()
        assert str(raised.value) == ENDED_ENVIRONMENT


def test_settings_take_their_arguments():
    env = k.Env()
    env.set_parallel_coordination_parameters(2.0, 1.0)
    env.set_parallel_coordination_parameters(coordinationInterval=3.0, initialCoordinationAfter=-1.0)
    env.set_stochastic_parameters(1000, 1)  # the int speed converts to a float
    env.set_stochastic_parameters(100000, 0.5)
    env.seed(42)
    env.prune_seeds()
    env.do_not_prune_seeds()
    env.clean_solution()
    env.clean_solution(maxIter=3)
    for call in (lambda: env.seed(2**40), lambda: env.seed(1.5), lambda: env.clean_solution(2**31),
                 lambda: env.set_stochastic_parameters(1.5, 0.5), lambda: env.set_parallel_coordination_parameters(1.0)):
        with pytest.raises(TypeError):
            call()
    assert env.get_status() == k.StatusType.unoptimized
    env.end()



@pytest.mark.parametrize("resolution, speed", [(200000, 0.0), (100, 0.0), (100000, 0.5)])
def test_stochastic_parameters_stay_once_random_data_exist(resolution, speed):
    # The samples and the live scenario terms of random data are sized by these parameters.
    env = k.Env(True)
    x = env.continuous(0.0, 1.0, 0.5)
    mean = env.aggregate_mean(env.normal(0.0, 1.0) * x)
    env.evaluate()
    before = mean.get_value()
    with pytest.raises(k.PyExp) as raised:
        env.set_stochastic_parameters(resolution, speed)
    assert str(raised.value) == "The stochastic parameters cannot change once the environment holds random data.\n"
    env.set_stochastic_parameters(100000, 0.0)  # the same parameters again change nothing
    env.evaluate()
    assert mean.get_value() == before
    env.end()

class _Shifted(k.UserStochTerm):
    def sample_n(self, features, n):
        return [features[0] + i / n for i in range(n)]


def test_stochastic_parameters_stay_once_a_user_sampler_holds_samples():
    # A user's sampler fills a store of its own, sized like the samples of built-in random data.
    env = k.Env(True)
    env.set_stochastic_parameters(20, 0.0)
    x = env.continuous(0.0, 1.0, 0.5)
    mean = env.aggregate_mean(env.user_defined_stochastic_term([x], _Shifted()))
    with pytest.raises(k.PyExp) as raised:
        env.set_stochastic_parameters(2000, 0.0)
    assert str(raised.value) == "The stochastic parameters cannot change once the environment holds random data.\n"
    x.set_value(0.7)
    assert mean.get_value() == pytest.approx(0.7 + 0.475)
    env.end()


def test_freezing_takes_variables_out_of_the_search_and_back():
    env = k.Env()
    x = env.continuous(0, 1)
    y = env.ordinal(0, 5)
    z = env.categorical(0, 9, [1, 3])
    assert env.get_number_variables() == 3
    env.freeze_term(x)
    assert env.get_number_variables() == 2
    with pytest.raises(k.PyExp) as raised:
        env.freeze_term(x)
    assert str(raised.value) == "You cannot freeze the same variable multiple times!"
    env.freeze_terms([y, z])
    assert env.get_number_variables() == 0
    env.unfreeze_term(x)
    assert env.get_number_variables() == 1
    with pytest.raises(k.PyExp) as raised:
        env.unfreeze_term(x)
    assert str(raised.value) == "Cannot reinstall variable that is currently installed!"
    env.unfreeze_terms([y, z])
    assert env.get_number_variables() == 3
    # Constants are left alone.
    env.freeze_term(env.convert(1))
    env.unfreeze_term(env.convert(1))
    assert env.get_number_variables() == 3
    env.end()


def test_frozen_composite_stops_following_its_children():
    env = k.Env()
    x = env.continuous(0, 10, 1.0)
    y = x + 1
    env.freeze_term(y)
    x.set_value(5.0)
    assert y.get_value() == 2.0
    env.end()


def test_methods_refuse_none_for_a_term():
    env = k.Env()
    for call in (lambda: env.freeze_term(None), lambda: env.freeze_terms([None]), lambda: env.unfreeze_term(None)):
        with pytest.raises(TypeError):
            call()
    env.end()


ENV_METHODS_IN_ORDER = [
    "__init__", "set_parallel_coordination_parameters", "set_stochastic_parameters", "freeze_term",
    "freeze_terms", "unfreeze_term", "unfreeze_terms", "version", "seed", "evaluate", "convert", "continuous",
    "categorical", "ordinal", "enforce", "unenforce", "enforce_leq", "enforce_lt", "enforce_geq", "enforce_gt",
    "enforce_eq", "enforce_neq", "abs", "sqr", "sqrt", "norm_cdf", "probit", "exp", "log", "min_0", "max_0",
    "sin", "cos", "ceil", "floor", "round", "trunc", "eucl", "power_round_exp", "power", "round_mod",
    "round_div", "div", "if_", "scalar_product", "clean_solution", "get_status", "prune_seeds",
    "do_not_prune_seeds", "get_number_variables", "get_number_constraints", "infeasbility",
    "fulfills_all_constraints_posted_so_far", "leq", "lt", "geq", "gt", "eq", "neq", "get_number_evaluations",
    "end",
]

TERM_METHODS_IN_ORDER = [
    "__init__", "__add__", "__radd__", "__sub__", "__rsub__", "__mul__", "__rmul__", "__truediv__",
    "__rtruediv__", "__mod__", "__rmod__", "__xor__", "__rxor__", "__le__", "__ge__", "__lt__", "__gt__",
    "__eq__", "__ne__", "__bool__", "not_", "__neg__", "get_value", "status_ok", "is_deterministic",
    "get_values", "set_value",
]


@pytest.mark.parametrize("cls, names", [(k.Env, ENV_METHODS_IN_ORDER), (k.Term, TERM_METHODS_IN_ORDER)])
def test_methods_are_registered_in_order(cls, names):
    # The class namespace keeps the order of first registration; methods of other groups may stand between.
    assert [name for name in vars(cls) if name in names] == names


def test_constraint_has_no_methods():
    assert [name for name in vars(k.Constraint) if not name.startswith("_")] == []
    assert k.Term.__hash__ is None
