# Calls made through the registered base-class methods (`kalnevora.UserEvalTerm.evaluate(obj, ...)`) go
# through the native interface and its trampoline, the same road the model takes when it calls a user
# object; calling `obj.evaluate(...)` on a subclass would only run the Python method.
import pytest

import kalnevora as k

@pytest.mark.parametrize(
    "cls, method, args",
    [
        (k.UserStochVector, "sample_n", ([1.0], 2)),
        (k.UserStochTerm, "sample_n", ([1.0], 2)),
        (k.UserVectorDistribution, "sample_n", (2,)),
        (k.UserDistribution, "sample_n", (2,)),
        (k.UserTermFactory, "create_user_evaluator", ()),
        (k.UserEvalTerm, "evaluate", ([1.0],)),
        (k.UserEvalTerm, "incremental", ()),
        (k.UserEvalVector, "recompute", ([1.0],)),
        (k.UserEvalVector, "incremental", ()),
    ],
)
def test_pure_operation_without_override_raises_pyexp(cls, method, args):
    with pytest.raises(k.PyExp) as raised:
        getattr(cls(), method)(*args)
    assert str(raised.value) == f'Tried to call pure virtual function "{cls.__name__}::{method}"'


def test_default_operations_without_override():
    assert k.UserEvalTerm().inc_evaluate([0], [1.0], [2.0]) == 0.0
    assert k.UserEvalVector().inc_recompute([0], [1.0], [2.0]) == ([], [])


class SumEvaluator(k.UserEvalTerm):
    def __init__(self):
        super().__init__()
        self.seen = []

    def evaluate(self, args):
        self.seen.append(args)
        return sum(args)

    def incremental(self):
        return False


def test_overrides_are_reached_through_the_native_interface():
    evaluator = SumEvaluator()
    assert k.UserEvalTerm.evaluate(evaluator, [1, True, 2.5]) == 4.5
    # Integers and Booleans arrive as floats.
    assert evaluator.seen == [[1.0, 1.0, 2.5]]
    assert all(type(x) is float for x in evaluator.seen[0])
    assert k.UserEvalTerm.incremental(evaluator) is False
    # Not overridden: the default.
    assert k.UserEvalTerm.inc_evaluate(evaluator, [0], [1.0], [2.0]) == 0.0

    class Uniform(k.UserDistribution):
        def sample_n(self, n):
            return [i / n for i in range(n)]

    class Shifted(k.UserStochVector):
        def sample_n(self, args, n):
            return [[a + i for a in args] for i in range(n)]

    assert k.UserDistribution.sample_n(Uniform(), 4) == [0.0, 0.25, 0.5, 0.75]
    assert k.UserStochVector.sample_n(Shifted(), [1.0, 2.0], 2) == [[1.0, 2.0], [2.0, 3.0]]


def test_calling_the_base_method_from_the_override():
    class ViaSuper(k.UserEvalTerm):
        def evaluate(self, args):
            return super().evaluate(args)

        def inc_evaluate(self, changed, old, new):
            return super().inc_evaluate(changed, old, new)

        def incremental(self):
            return True

    class VectorViaSuper(k.UserEvalVector):
        def inc_recompute(self, changed, old, new):
            return super().inc_recompute(changed, old, new)

    assert k.UserEvalTerm.inc_evaluate(ViaSuper(), [0], [1.0], [2.0]) == 0.0
    assert k.UserEvalVector.inc_recompute(VectorViaSuper(), [0], [1.0], [2.0]) == ([], [])
    with pytest.raises(k.PyExp) as raised:
        k.UserEvalTerm.evaluate(ViaSuper(), [1.0])
    assert str(raised.value) == 'Tried to call pure virtual function "UserEvalTerm::evaluate"'


def test_python_exception_of_an_override_passes_unchanged():
    class Failing(k.UserEvalTerm):
        def evaluate(self, args):
            return 1 / 0

    with pytest.raises(ZeroDivisionError):
        k.UserEvalTerm.evaluate(Failing(), [1.0])


@pytest.mark.parametrize(
    "cls, method, args, result, message",
    [
        (k.UserEvalTerm, "evaluate", ([1.0],), "1", "UserEvalTerm.evaluate must return a number, got str"),
        (k.UserEvalTerm, "incremental", (), [True], "UserEvalTerm.incremental must return True or False, got list"),
        (k.UserEvalVector, "recompute", ([1.0],), 3.0, "UserEvalVector.recompute must return a list of numbers, got float"),
        (k.UserEvalVector, "inc_recompute", ([0], [1.0], [2.0]), ([0], [2.5], []),
         "UserEvalVector.inc_recompute must return a pair (list of indices, list of numbers), got tuple of 3 items"),
        (k.UserEvalVector, "inc_recompute", ([0], [1.0], [2.0]), ([0.5], [2.5]),
         "UserEvalVector.inc_recompute must return a pair (list of indices, list of numbers), got float at position 0 "
         "of the indices"),
        (k.UserDistribution, "sample_n", (2,), ["a", "b"],
         "UserDistribution.sample_n must return a list of numbers, got str at position 0"),
        (k.UserTermFactory, "create_user_evaluator", (), 3,
         "UserTermFactory.create_user_evaluator must return a UserEvalTerm, got int"),
    ],
)
def test_result_that_does_not_convert_raises_pyexp(cls, method, args, result, message):
    subclass = type("Bad", (cls,), {method: lambda self, *a: result})
    with pytest.raises(k.PyExp) as raised:
        getattr(cls, method)(subclass(), *args)
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "cls, method, args, result, expected",
    [
        (k.UserEvalTerm, "evaluate", ([1.0],), True, 1.0),
        (k.UserEvalTerm, "incremental", (), None, False),
        (k.UserEvalTerm, "incremental", (), 2.5, True),
        (k.UserEvalVector, "inc_recompute", ([0], [1.0], [2.0]), [[0], [2.5]], ([0], [2.5])),
        (k.UserEvalVector, "recompute", ([1.0],), (1, 2), [1.0, 2.0]),
        (k.UserVectorDistribution, "sample_n", (1,), ((1, 2),), [[1.0, 2.0]]),
    ],
)
def test_results_that_convert(cls, method, args, result, expected):
    subclass = type("Good", (cls,), {method: lambda self, *a: result})
    assert getattr(cls, method)(subclass(), *args) == expected


def test_override_that_is_not_callable():
    class ValueNotMethod(k.UserEvalTerm):
        incremental = True

    with pytest.raises(k.PyExp) as raised:
        k.UserEvalTerm.incremental(ValueNotMethod())
    assert str(raised.value) == "UserEvalTerm.incremental must be a method, got bool"


def test_factory_returns_the_evaluator_object_itself():
    class Factory(k.UserTermFactory):
        def __init__(self):
            super().__init__()
            self.made = []

        def create_user_evaluator(self):
            self.made.append(SumEvaluator())
            return self.made[-1]

    factory = Factory()
    assert k.UserTermFactory.create_user_evaluator(factory) is factory.made[0]


def test_factory_returning_none_is_a_form_that_does_not_apply():
    class NoneFactory(k.UserTermFactory):
        def create_user_evaluator(self):
            return None

    with pytest.raises(TypeError):
        k.UserTermFactory.create_user_evaluator(NoneFactory())


def test_subclass_must_call_the_base_constructor():
    class Forgetful(k.UserEvalTerm):
        def __init__(self):
            pass

    with pytest.raises(TypeError, match=r"UserEvalTerm\.__init__\(\) must be called when overriding __init__"):
        Forgetful()


def test_factory_returning_a_fresh_evaluator_to_python():
    # The factory keeps no reference to what it returns; the caller gets that object and can use it. A
    # crash here would take the test run with it, so the calls run in a child process.
    import os
    import subprocess
    import sys

    script = (
        "import kalnevora as k\n"
        "class E(k.UserEvalTerm):\n"
        "    def evaluate(self, a): return sum(a)\n"
        "    def incremental(self): return False\n"
        "class F(k.UserTermFactory):\n"
        "    def create_user_evaluator(self): return E()\n"
        "made = [k.UserTermFactory.create_user_evaluator(F()) for _ in range(200)]\n"
        "assert all(type(e) is E for e in made)\n"
        "print(k.UserEvalTerm.evaluate(made[-1], [1.0, 2.0]))\n"
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                          env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "3.0"
