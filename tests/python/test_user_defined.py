# Terms, vectors and random data computed by Python objects: what the model asks of them and when, how
# their results and errors reach the caller, and how long the model keeps them.
import gc
import os
import statistics
import subprocess
import sys
import textwrap
import weakref

import pytest

import kalnevora as k

FOREIGN = "UserDefined operator called on terms that do not share the same environment!\n"


class Sum(k.UserEvalTerm):
    """The sum of the features, incrementally from the differences; logs its calls."""

    def __init__(self, incremental=True):
        super().__init__()
        self.answer = incremental
        self.total = 0.0
        self.full = []
        self.inc = []

    def evaluate(self, args):
        self.full.append(list(args))
        self.total = sum(args)
        return self.total

    def inc_evaluate(self, changed, old, new):
        self.inc.append((list(changed), list(old), list(new)))
        self.total += sum(n - o for o, n in zip(old, new))
        return self.total

    def incremental(self):
        return self.answer


class Doubling(k.UserEvalVector):
    def __init__(self, result=None):
        super().__init__()
        self.result = result

    def recompute(self, args):
        return self.result if self.result is not None else [2 * a for a in args]

    def inc_recompute(self, changed, old, new):
        return changed, [2 * n for n in new]

    def incremental(self):
        return True


class Shifted(k.UserStochTerm):
    """Sample i is the sum of the features plus i; logs (features, n) of every call."""

    def __init__(self):
        super().__init__()
        self.calls = []

    def sample_n(self, args, n):
        self.calls.append((list(args), n))
        return [sum(args) + i for i in range(n)]


class ShiftedVector(k.UserStochVector):
    def __init__(self, dimension):
        super().__init__()
        self.dimension = dimension
        self.calls = []

    def sample_n(self, args, n):
        self.calls.append((list(args), n))
        return [[sum(args) + j + 100 * c for c in range(self.dimension)] for j in range(n)]


@pytest.fixture
def env():
    env = k.Env()
    yield env
    env.end()


@pytest.fixture
def stochastic():
    env = k.Env(True)
    env.set_stochastic_parameters(400, 0.9)  # 30 live scenarios
    yield env
    env.end()


def variables(env, values):
    return [env.continuous(-100.0, 100.0, float(v)) for v in values]


# ---------------------------------------------------------------- user-defined terms


def test_a_summing_evaluator_follows_set_value(env):
    x = variables(env, [1, 2, 3, 4, 5, 6])
    evaluator = Sum()
    term = env.user_defined_term(x, evaluator)
    assert term.get_value() == 21.0
    assert evaluator.full == [[1.0, 2.0, 3.0, 4.0, 5.0, 6.0]]
    # Two changes of six features: one incremental call with the changed slots.
    x[4].set_value(50.0, False)
    x[1].set_value(20.0)
    assert evaluator.inc == [([4, 1], [5.0, 2.0], [50.0, 20.0])]
    assert term.get_value() == 21.0 + 45 + 18
    # Three changes of six are more than a third: a full call.
    for v in x[:3]:
        v.set_value(0.0, False)
    env.evaluate()
    assert len(evaluator.full) == 2 and len(evaluator.inc) == 1
    assert term.get_value() == 0 + 0 + 0 + 4 + 50 + 6


def test_an_evaluator_that_refuses_incremental_work_gets_full_calls(env):
    x = variables(env, range(6))
    evaluator = Sum(incremental=False)
    term = env.user_defined_term(x, evaluator)
    x[0].set_value(10.0)
    assert evaluator.inc == [] and len(evaluator.full) == 2
    assert term.get_value() == 25.0


def test_empty_handles_among_the_features_are_skipped(env):
    evaluator = Sum()
    term = env.user_defined_term([k.Term(), env.convert(2.5), k.Term()], evaluator)
    assert evaluator.full == [[2.5]]
    assert term.get_value() == 2.5


def test_the_base_class_raises_the_pure_call_message(env):
    with pytest.raises(k.PyExp) as raised:
        env.user_defined_term(variables(env, [1]), k.UserEvalTerm())
    # incremental() is the first question of every update.
    assert str(raised.value) == 'Tried to call pure virtual function "UserEvalTerm::incremental"'

    class OnlyIncremental(k.UserEvalTerm):
        def incremental(self):
            return False

    with pytest.raises(k.PyExp) as raised:
        env.user_defined_term(variables(env, [1]), OnlyIncremental())
    assert str(raised.value) == 'Tried to call pure virtual function "UserEvalTerm::evaluate"'


class Dividing(k.UserEvalTerm):
    def evaluate(self, args):
        return 1.0 / args[0]

    def incremental(self):
        return False


def test_a_python_exception_reaches_the_caller_unchanged(env):
    x = env.continuous(-10.0, 10.0, 1.0)
    term = env.user_defined_term([x], Dividing())
    with pytest.raises(ZeroDivisionError, match="float division by zero"):
        x.set_value(0.0)
    # The term kept its value; the next evaluation calls the evaluator again.
    assert term.get_value() == 1.0
    x.set_value(0.0, False)
    with pytest.raises(ZeroDivisionError):
        env.evaluate()
    x.set_value(4.0)
    assert term.get_value() == 0.25
    with pytest.raises(ZeroDivisionError):
        env.user_defined_term([env.convert(0)], Dividing())


def test_after_a_failed_update_the_next_one_is_full(env):
    class FailingOnce(Sum):
        fail = False

        def inc_evaluate(self, changed, old, new):
            if self.fail:
                self.fail = False
                self.total = -1000.0  # half-updated state
                raise ValueError("lost")
            return super().inc_evaluate(changed, old, new)

    x = variables(env, range(6))
    evaluator = FailingOnce()
    term = env.user_defined_term(x, evaluator)
    evaluator.fail = True
    with pytest.raises(ValueError, match="lost"):
        x[0].set_value(10.0)
    env.evaluate()
    assert len(evaluator.full) == 2
    assert term.get_value() == 25.0
    x[1].set_value(11.0)
    assert len(evaluator.inc) == 1 and term.get_value() == 35.0


@pytest.mark.parametrize("error", [KeyboardInterrupt(), RuntimeError("failed")], ids=["interrupt", "error"])
def test_a_failure_while_a_change_propagates_leaves_every_term_beside_it_up_to_date(env, error):
    class Tenfold(k.UserEvalTerm):
        armed = False

        def evaluate(self, args):
            if self.armed:
                raise error
            return 10 * args[0]

        def incremental(self):
            return False

    x, y = variables(env, [0, 1])
    evaluator = Tenfold()
    term = env.user_defined_term([x], evaluator)
    square = x * x
    total = env.sum([square, y])
    above = term + y
    evaluator.armed = True
    with pytest.raises(type(error)):
        x.set_value(7.0)
    # The change stays; what does not read the failed term follows it, what does sees its old value.
    assert values([x, square, total, term, above]) == [7.0, 49.0, 50.0, 0.0, 1.0]
    evaluator.armed = False
    y.set_value(2.0)  # the next change brings the failed term up to date too
    assert values([square, total, term, above]) == [49.0, 51.0, 70.0, 72.0]


def values(terms):
    return [term.get_value() for term in terms]


@pytest.mark.parametrize("incremental", [True, False])
def test_an_undefined_feature_makes_the_term_undefined_without_a_call(env, incremental):
    x, y = variables(env, [1, 2])
    evaluator = Sum(incremental)
    term = env.user_defined_term([y / x, y, x], evaluator)  # y / x is undefined while x is 0
    calls = len(evaluator.full), len(evaluator.inc)
    x.set_value(0.0)
    assert not term.status_ok()
    y.set_value(3.0)
    assert not term.status_ok()
    assert (len(evaluator.full), len(evaluator.inc)) == calls
    x.set_value(-0.5)
    # Defined again: a full call, never one from the running total of before.
    assert term.get_value() == -6.0 + 3.0 - 0.5
    assert evaluator.full[-1] == [-6.0, 3.0, -0.5] and len(evaluator.inc) == calls[1]
    x.set_value(-1.0)
    assert term.get_value() == -3.0 + 3.0 - 1.0


def test_what_reads_an_undefined_user_term_does_not_depend_on_its_earlier_values(env):
    # Comparisons read the number under the flag and a zero factor absorbs a product: both must see what a
    # fresh build at the same assignment sees, and a product over the term stays undefined.
    def build(e, start):
        x, y = e.continuous(-5.0, 5.0, start[0]), e.continuous(-5.0, 5.0, start[1])
        term = e.user_defined_term([y / x, y], Sum(True))
        vector = e.user_defined_vector([y / x, y], Doubling(), 2)
        readers = [term < 1.5, term != 0.0, vector[0] > -3.0, vector[1] == 0.0]
        return (x, y), readers, [term * 1.0, vector[1] * 2.0]

    (x, y), readers, products = build(env, (1.0, 4.0))
    for move in [(x, 0.0), (y, -2.0), (x, 3.0), (y, 0.5), (x, 0.0)]:
        move[0].set_value(move[1])
        fresh = k.Env()
        _, fresh_readers, _ = build(fresh, (x.get_value(), y.get_value()))
        assert values(readers) == values(fresh_readers), move
        fresh.end()
    assert not any(product.status_ok() for product in products)


@pytest.mark.parametrize(
    "result, message",
    [
        ("1", "UserEvalTerm.evaluate must return a number, got str"),
        ([1.0], "UserEvalTerm.evaluate must return a number, got list"),
    ],
)
def test_a_result_that_does_not_convert(env, result, message):
    bad = type("Bad", (k.UserEvalTerm,), {"evaluate": lambda self, a: result, "incremental": lambda self: False})
    with pytest.raises(k.PyExp) as raised:
        env.user_defined_term(variables(env, [1]), bad())
    assert str(raised.value) == message


def test_a_failed_build_leaves_nothing_behind(env):
    x = variables(env, [1])

    class Failing(Sum):
        def evaluate(self, args):
            raise KeyError("no")

    evaluator = Failing()
    with pytest.raises(KeyError):
        env.user_defined_term(x, evaluator)
    # The withdrawn term is never called again.
    x[0].set_value(3.0)
    env.evaluate()
    assert evaluator.full == []


def test_foreign_features_and_missing_objects_are_refused(env):
    other = k.Env()
    try:
        with pytest.raises(k.PyExp) as raised:
            env.user_defined_term([other.convert(1)], Sum())
        assert str(raised.value) == FOREIGN
        with pytest.raises(k.PyExp) as raised:
            env.user_defined_stochastic_term([other.convert(1)], Shifted())
        assert str(raised.value) == ("UserDefinedStochastic operator called on terms that do not share the same "
                                     "environment!\n")
        with pytest.raises(k.PyExp, match="No user object"):
            env.user_defined_term([], None)
    finally:
        other.end()


def test_after_end_the_operations_return_empty_results():
    env = k.Env()
    env.end()
    evaluator = Sum()
    assert env.user_defined_term([], evaluator).get_value is not None
    with pytest.raises(k.PyExp, match="empty"):
        env.user_defined_term([], evaluator).get_value()
    assert env.user_defined_vector([], Doubling(), 2) == []
    assert env.user_defined_stochastic_vector([], ShiftedVector(1), 1) == []
    assert evaluator.full == []


def test_in_a_stochastic_environment_every_scenario_has_its_copy(stochastic):
    demand = stochastic.discrete_uniform(0, 9)
    evaluator = Sum(incremental=False)
    term = stochastic.user_defined_term([demand, stochastic.convert(1)], evaluator)
    assert not term.is_deterministic()
    # The main term and one copy per live scenario.
    assert len(evaluator.full) == 1 + 30
    # A deterministic evaluator over deterministic features: one copy serves every scenario.
    fixed = Sum()
    assert stochastic.user_defined_term([stochastic.convert(2)], fixed).is_deterministic()
    assert len(fixed.full) == 2


def test_an_incremental_evaluator_over_random_features_is_refused(stochastic):
    demand = stochastic.normal(5.0, 1.0)
    with pytest.raises(k.PyExp) as raised:
        stochastic.user_defined_term([demand], Sum())
    assert str(raised.value) == ("Cannot create a user defined term based on stochastic inputs with incremental "
                                 "reevaluation!\nPlease use UserEvalTermFactory\n")
    with pytest.raises(k.PyExp) as raised:
        stochastic.user_defined_vector([demand], Doubling(), 1)
    assert str(raised.value) == ("Cannot create a user defined vector based on stochastic inputs with incremental "
                                 "recompute!\nPlease use UserEvalVectorFactory\n")


class Factory(k.UserTermFactory):
    """Returns a fresh evaluator on every call and keeps no reference to it."""

    def __init__(self):
        super().__init__()
        self.made = []

    def create_user_evaluator(self):
        evaluator = Sum()
        self.made.append(weakref.ref(evaluator))
        return evaluator


def test_a_factory_gives_every_copy_its_own_evaluator(stochastic):
    demand = stochastic.discrete_uniform(0, 9)
    factory = Factory()
    term = stochastic.user_defined_term([demand], factory)
    assert len(factory.made) == 1 + 30
    gc.collect()
    # The model holds every evaluator that the factory made.
    assert all(ref() is not None for ref in factory.made)
    evaluators = [ref() for ref in factory.made]
    assert len({id(e) for e in evaluators}) == 31
    assert [len(e.full) for e in evaluators] == [1] * 31
    assert stochastic.aggregate_mean(term) is not None


def test_a_factory_returning_none_or_something_else(env):
    none = type("NoneFactory", (k.UserTermFactory,), {"create_user_evaluator": lambda self: None})
    with pytest.raises(TypeError):
        env.user_defined_term([], none())
    other = type("OtherFactory", (k.UserTermFactory,), {"create_user_evaluator": lambda self: 3})
    with pytest.raises(k.PyExp) as raised:
        env.user_defined_term([], other())
    assert str(raised.value) == "UserTermFactory.create_user_evaluator must return a UserEvalTerm, got int"


# ---------------------------------------------------------------- user-defined vectors


def test_a_vector_follows_its_features(env):
    x = variables(env, [1, 2, 3, 4, 5, 6])
    outputs = env.user_defined_vector(x, Doubling(), 6)
    assert [t.get_value() for t in outputs] == [2, 4, 6, 8, 10, 12]
    x[3].set_value(-1.0)
    assert [t.get_value() for t in outputs] == [2, 4, 6, -2, 10, 12]
    total = env.sum(outputs)
    x[0].set_value(0.0)
    assert total.get_value() == 0 + 4 + 6 - 2 + 10 + 12


def test_a_vector_with_any_other_object_raises_type_error(env):
    with pytest.raises(TypeError):
        env.user_defined_vector([], Sum(), 1)


@pytest.mark.parametrize(
    "inc_result, message",
    [
        (([5], [1.0]), "The user-defined vector evaluator returned an output index outside the vector's outputs.\n"),
        (([0, 1], [1.0]), "UserEvalVector.inc_recompute must return as many numbers as output indices, got 2 "
                          "indices and 1 numbers\n"),
    ],
)
def test_a_vector_result_that_does_not_fit_changes_nothing(env, inc_result, message):
    class Misfit(Doubling):
        def inc_recompute(self, changed, old, new):
            return inc_result

    x = variables(env, [1, 2, 3])
    outputs = env.user_defined_vector(x, Misfit(), 3)
    with pytest.raises(k.PyExp) as raised:
        x[0].set_value(7.0)
    assert str(raised.value) == message
    assert [t.get_value() for t in outputs] == [2, 4, 6]
    # The next evaluation recomputes everything.
    env.evaluate()
    assert [t.get_value() for t in outputs] == [14, 4, 6]


@pytest.mark.parametrize("result", [[], [1.0], [1.0, 2.0], [1.0, 2.0, 3.0, 4.0]])
def test_a_full_result_of_another_length_than_the_vector_is_refused(env, result):
    message = (f"UserEvalVector.recompute must return 3 numbers, one per output of the vector, got {len(result)}\n")
    x = variables(env, [1, 2, 3])
    with pytest.raises(k.PyExp) as raised:
        env.user_defined_vector(x, Doubling(result), 3)
    assert str(raised.value) == message

    class Later(Doubling):
        """Right at first; then `result` for every full call."""

        def recompute(self, args):
            return [2 * a for a in args] if self.result is None else self.result

        def incremental(self):
            return False

    evaluator = Later()
    outputs = env.user_defined_vector(x, evaluator, 3)
    evaluator.result = result
    with pytest.raises(k.PyExp) as raised:
        x[0].set_value(7.0)
    assert str(raised.value) == message
    assert [t.get_value() for t in outputs] == [2, 4, 6]
    # Once the evaluator answers in full again, the outputs follow the features.
    evaluator.result = None
    env.evaluate()
    assert [t.get_value() for t in outputs] == [14, 4, 6]


def test_a_vector_of_a_negative_size_is_refused(env):
    with pytest.raises(k.PyExp, match="must not be negative"):
        env.user_defined_vector([], Doubling(), -1)


# ---------------------------------------------------------------- random data from Python


def test_a_user_distribution_is_asked_for_resolution_samples(stochastic):
    asked = []

    class Uniform(k.UserDistribution):
        def sample_n(self, n):
            asked.append(n)
            return [i / n for i in range(n)]

    stochastic.user_distribution(Uniform())
    assert asked == [400]


def test_a_stochastic_term_is_asked_for_resolution_then_live_scenarios(stochastic):
    x = stochastic.continuous(0.0, 10.0, 2.0)
    model = Shifted()
    term = stochastic.user_defined_stochastic_term([x, stochastic.convert(1)], model)
    assert model.calls == [([2.0, 1.0], 400), ([2.0, 1.0], 30)]
    assert not term.is_deterministic()
    # In the order returned.
    assert term.get_values() == [3.0 + i for i in range(400)]
    # A change of a feature samples again with the new values.
    x.set_value(5.0)
    assert model.calls[2:] == [([5.0, 1.0], 400)]


def test_with_many_live_scenarios_both_nodes_sample_again():
    env = k.Env(True)
    env.set_stochastic_parameters(60, 0.9)  # 30 live scenarios of 60: a full evaluation visits both sides
    try:
        x = env.continuous(0.0, 10.0, 2.0)
        model = Shifted()
        env.user_defined_stochastic_term([x], model)
        x.set_value(5.0)
        assert sorted(model.calls[2:], key=lambda c: c[1]) == [([5.0], 30), ([5.0], 60)]
    finally:
        env.end()


def test_the_samples_of_a_stochastic_term_stay_available_to_its_aggregates(stochastic):
    x = stochastic.continuous(0.0, 10.0, 2.0)
    term = stochastic.user_defined_stochastic_term([x], Shifted())
    mean = stochastic.aggregate_mean(term)
    stochastic.evaluate()
    assert mean.get_value() == pytest.approx(2.0 + 399 / 2)
    # Full evaluations one after the other: the samples are not lost.
    stochastic.evaluate()
    stochastic.evaluate()
    assert mean.get_value() == pytest.approx(2.0 + 399 / 2)
    x.set_value(4.0)
    stochastic.evaluate()
    assert mean.get_value() == pytest.approx(4.0 + 399 / 2)
    assert statistics.mean(term.get_values()) == pytest.approx(4.0 + 399 / 2)


def test_a_stochastic_term_refuses_random_features(stochastic):
    model = Shifted()
    with pytest.raises(k.PyExp) as raised:
        stochastic.user_defined_stochastic_term([stochastic.normal(0.0, 1.0)], model)
    assert str(raised.value) == ("Error when creating user defined stochastic term!\nInput term is not unique for "
                                 "all futures\n")
    with pytest.raises(k.PyExp, match="stochastic vector!\nInput term is not unique"):
        stochastic.user_defined_stochastic_vector([stochastic.normal(0.0, 1.0)], ShiftedVector(1), 1)
    assert model.calls == []


@pytest.mark.parametrize("returned", [399, 401])
def test_a_sampler_returning_the_wrong_count_is_refused(stochastic, returned):
    class Miscounting(k.UserStochTerm):
        def sample_n(self, args, n):
            return [0.0] * (returned if n == 400 else n)

    with pytest.raises(k.PyExp) as raised:
        stochastic.user_defined_stochastic_term([], Miscounting())
    assert str(raised.value) == (f"The user-defined stochastic term's sampler returned {returned} samples where "
                                 "400 were asked.\n")


def test_a_stochastic_vector_gives_one_random_term_per_component(stochastic):
    model = ShiftedVector(3)
    x = stochastic.continuous(0.0, 10.0, 1.0)
    terms = stochastic.user_defined_stochastic_vector([x], model, 3)
    assert len(terms) == 3
    assert model.calls == [([1.0], 400), ([1.0], 30)]
    means = [stochastic.aggregate_mean(t) for t in terms]
    stochastic.evaluate()
    assert [m.get_value() for m in means] == pytest.approx([1.0 + 399 / 2 + 100 * c for c in range(3)])

    class Ragged(k.UserStochVector):
        def sample_n(self, args, n):
            return [[0.0, 1.0]] * (n - 1) + [[0.0]]

    with pytest.raises(k.PyExp, match="a sample vector of 1 components where the vector has 2"):
        stochastic.user_defined_stochastic_vector([], Ragged(), 2)


@pytest.mark.parametrize(
    "model, build",
    [(Shifted, lambda env, x, model: env.user_defined_stochastic_term([x], model)),
     (lambda: ShiftedVector(2), lambda env, x, model: env.user_defined_stochastic_vector([x], model, 2))],
    ids=["term", "vector"],
)
def test_a_deterministic_environment_refuses_user_random_data_before_sampling(env, model, build):
    sampler = model()
    x = env.continuous(0.0, 10.0, 1.0)
    with pytest.raises(k.PyExp) as raised:
        build(env, x, sampler)
    assert str(raised.value) == "Creating random data for non-stochastic environment!\n"
    assert sampler.calls == []
    # Nothing was built: the model still searches as before.
    assert env.get_number_variables() == 1
    assert env.minimize_det(env.sqr(x - 3.0), 200) == pytest.approx(0.0, abs=1e-3)


# ---------------------------------------------------------------- lifetimes


def test_an_inline_evaluator_lives_while_the_model_uses_it():
    env = k.Env()
    x = env.continuous(0.0, 10.0, 1.0)
    term = env.user_defined_term([x, env.convert(2.0)], Sum())
    gc.collect()
    x.set_value(3.0)
    assert term.get_value() == 5.0
    # The Python Env object goes; the environment and its evaluator stay until end().
    del env
    gc.collect()
    x.set_value(4.0)
    assert term.get_value() == 6.0


@pytest.mark.parametrize("kind", ["term", "vector", "stochastic_term", "stochastic_vector", "aggregate"])
def test_every_stored_user_object_is_released_at_end_only(kind):
    env = k.Env(True)
    env.set_stochastic_parameters(100, 0.9)
    x = env.continuous(0.0, 1.0, 0.5)
    made = {
        "term": lambda: Sum(),
        "vector": lambda: Doubling(),
        "stochastic_term": lambda: Shifted(),
        "stochastic_vector": lambda: ShiftedVector(2),
        "aggregate": lambda: Sum(incremental=False),
    }[kind]()
    ref = weakref.ref(made)
    if kind == "term":
        env.user_defined_term([x], made)
    elif kind == "vector":
        env.user_defined_vector([x], made, 1)
    elif kind == "stochastic_term":
        env.user_defined_stochastic_term([x], made)
    elif kind == "stochastic_vector":
        env.user_defined_stochastic_vector([x], made, 2)
    else:
        env.aggregate_user_defined(env.normal(0.0, 1.0), statistics.mean, made)
    del made
    gc.collect()
    assert ref() is not None
    # Released by end(), once the Env object (which keeps its arguments alive too) is gone as well.
    env.end()
    del env
    gc.collect()
    assert ref() is None


def test_a_term_in_use_after_the_env_object_is_gone_in_a_child_process():
    # A crash here would take the test run with it.
    script = textwrap.dedent(
        """
        import gc, kalnevora as k

        class Sum(k.UserEvalTerm):
            def evaluate(self, args):
                return sum(args)
            def incremental(self):
                return False

        class Factory(k.UserTermFactory):
            def create_user_evaluator(self):
                return Sum()

        env = k.Env()
        x = env.continuous(0.0, 10.0, 1.0)
        a = env.user_defined_term([x], Sum())
        b = env.user_defined_term([x], Factory())
        del env
        gc.collect()
        for v in range(5):
            x.set_value(float(v))
        print(a.get_value() + b.get_value())
        """
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                          env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "8.0"


def test_a_build_that_fails_half_way_withdraws_every_node_it_made(stochastic):
    made = []

    class Evaluator(Sum):
        def evaluate(self, args):
            if len(made) == 5 and self is made[-1]:
                raise RuntimeError("fifth copy fails")
            return super().evaluate(args)

    class FailingFactory(k.UserTermFactory):
        def create_user_evaluator(self):
            made.append(Evaluator(incremental=False))
            return made[-1]

    x = stochastic.continuous(0.0, 1.0, 0.5)
    demand = stochastic.discrete_uniform(0, 9)
    with pytest.raises(RuntimeError, match="fifth copy fails"):
        stochastic.user_defined_term([x, demand], FailingFactory())
    calls = [len(e.full) for e in made]
    x.set_value(0.25)
    stochastic.evaluate()
    assert [len(e.full) for e in made] == calls

    class FailingLive(Shifted):
        def sample_n(self, args, n):
            if n == 30:
                raise RuntimeError("live scenarios fail")
            return super().sample_n(args, n)

    model = FailingLive()
    with pytest.raises(RuntimeError, match="live scenarios fail"):
        stochastic.user_defined_stochastic_term([x], model)
    x.set_value(0.75)
    stochastic.evaluate()
    assert model.calls == [([0.25], 400)]


def test_an_exception_raised_during_a_search_reaches_the_caller_and_the_model_stays_usable(env):
    class FailingOnce(k.UserEvalTerm):
        calls = 0

        def evaluate(self, args):
            FailingOnce.calls += 1
            if FailingOnce.calls == 20:
                raise ZeroDivisionError("in the search")
            return sum(args)

        def incremental(self):
            return False

    x = [env.continuous(0.0, 10.0, 5.0) for _ in range(3)]
    total = env.user_defined_term(x, FailingOnce())
    with pytest.raises(ZeroDivisionError, match="in the search"):
        env.minimize_det(total, 200)
    best = env.minimize_det(total, 300)
    assert best == pytest.approx(total.get_value())
    assert total.get_value() == pytest.approx(sum(v.get_value() for v in x))
    assert best < 15.0


@pytest.mark.parametrize("resolution, speed", [(30, 0.0), (400, 0.9)])  # every sample live; 30 of 400 live
def test_a_search_over_the_mean_of_a_user_stochastic_term(resolution, speed):
    env = k.Env(True)
    env.set_stochastic_parameters(resolution, speed)
    try:
        x = env.continuous(0.0, 10.0, 1.0)
        term = env.user_defined_stochastic_term([x], Shifted())
        mean = env.aggregate_mean(term)
        env.evaluate()
        assert mean.get_value() == pytest.approx(1.0 + (resolution - 1) / 2)
        best = env.minimize_det(mean, 200)
        assert x.get_value() == pytest.approx(0.0, abs=1e-6)
        assert best == pytest.approx((resolution - 1) / 2, abs=1e-6)
        assert mean.get_value() == pytest.approx(best)
    finally:
        env.end()


# ---------------------------------------------------------------- callbacks during a build

BUSY = "This environment cannot be changed or ended while a search or an evaluation of it is running.\n"

# What a user object tries on its first call, which the build makes (every node computes its first value
# while it is built).
BUILD_INTRUSIONS = {
    "end": "env.end()",
    "set its own feature": "x.set_value(7.0)",
    "set another variable": "y.set_value(7.0)",
    "new variable": "env.continuous(0.0, 1.0)",
    "new user-defined term": "env.user_defined_term([x], Plain())",
}

# How each kind of user object is built over the feature x (value 1.0), which of its methods runs the
# intrusion, and the value its result shows once built without intrusion.
BUILD_KINDS = {
    "term": ("""
        class Made(k.UserEvalTerm):
            def evaluate(self, args):
                intrude()
                return args[0] + 1
            def incremental(self):
                return False
        def build():
            return env.user_defined_term([x], Made())
        def shown(made):
            return made.get_value() if made.is_deterministic() else env.aggregate_mean(made).get_value()
    """, 2.0),
    "term factory": ("""
        class Made(k.UserTermFactory):
            def create_user_evaluator(self):
                intrude()
                return Plain()
        def build():
            return env.user_defined_term([x], Made())
        def shown(made):
            return made.get_value()
    """, 2.0),
    "vector": ("""
        class Made(k.UserEvalVector):
            def recompute(self, args):
                intrude()
                return [args[0], 2 * args[0]]
            def incremental(self):
                return False
        def build():
            return env.user_defined_vector([x], Made(), 2)
        def shown(made):
            return made[1].get_value()
    """, 2.0),
    "stochastic term": ("""
        class Made(k.UserStochTerm):
            def sample_n(self, args, n):
                intrude()
                return [args[0] + i % 3 for i in range(n)]
        def build():
            return env.user_defined_stochastic_term([x], Made())
        def shown(made):
            mean = env.aggregate_mean(made)
            env.evaluate()
            return mean.get_value()
    """, 2.0),
    "stochastic vector": ("""
        class Made(k.UserStochVector):
            def sample_n(self, args, n):
                intrude()
                return [[args[0], args[0] + i % 3] for i in range(n)]
        def build():
            return env.user_defined_stochastic_vector([x], Made(), 2)
        def shown(made):
            mean = env.aggregate_mean(made[1])
            env.evaluate()
            return mean.get_value()
    """, 2.0),
}


def run_build_intrusions(kind, stochastic):
    """Builds a user object of `kind` that tries every intrusion in turn, each in a new environment, in a
    child process (a crash there would take the test run with it); returns the child's output."""
    definitions, expected = BUILD_KINDS[kind]
    intrusions = "\n".join(f"    {name!r}: lambda: {code}," for name, code in BUILD_INTRUSIONS.items())
    script = textwrap.dedent(
        """
        import kalnevora as k

        class Plain(k.UserEvalTerm):
            def evaluate(self, args):
                return args[0] + 1
            def incremental(self):
                return False

        calls = []
        intrusion = None
        def intrude():
            calls.append(1)
            if intrusion is not None:
                intrusion()
        """
    ) + textwrap.dedent(definitions) + "INTRUSIONS = {\n" + intrusions + "\n}\n" + textwrap.dedent(
        f"""
        for name, intrusion in INTRUSIONS.items():
            print(name, flush=True)
            env = k.Env({stochastic})
            if {stochastic}:
                env.set_stochastic_parameters(60, 0.5)
            x = env.continuous(0.0, 10.0, 1.0)
            y = env.continuous(0.0, 10.0, 2.0)
            try:
                build()
            except k.PyExp as error:
                assert str(error) == {BUSY!r}, str(error)
            else:
                raise AssertionError("the build was not refused")
            # The model is as it was, and nothing of the failed build is ever called again.
            assert env.get_number_variables() == 2
            assert (x.get_value(), y.get_value()) == (1.0, 2.0)
            before = len(calls)
            x.set_value(3.0)
            env.evaluate()
            x.set_value(1.0)
            assert len(calls) == before
            # The environment stays usable: the same build without the intrusion succeeds.
            intrusion = None
            assert shown(build()) == {expected!r}
            env.end()
        print("OK")
        """
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                          env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert done.returncode == 0, f"exit {done.returncode}\n{done.stdout}\n{done.stderr}"
    assert done.stdout.split()[-1:] == ["OK"], done.stdout
    return done.stdout


@pytest.mark.parametrize(
    "kind, stochastic",
    [("term", False), ("term", True), ("term factory", False), ("term factory", True), ("vector", False),
     ("vector", True), ("stochastic term", True), ("stochastic vector", True)],
)
def test_a_user_object_cannot_change_or_end_its_environment_while_it_is_built(kind, stochastic):
    run_build_intrusions(kind, stochastic)
