"""Calls that fail leave the model as it was.

A model-building call either completes or leaves the environment as before and usable: memory that runs
out half-way, a user object that raises, or a refusal found late takes back everything the call had made.
Sizes given as numbers are checked against the memory that can be had before anything is built. The runs
under an address-space limit happen in child processes.
"""

import os
import subprocess
import sys
import textwrap

import pytest

import kalnevora as k

ADDRESS_SPACE = 2 << 30
CHILD_SECONDS = int(os.environ.get("KALNEVORA_CHILD_LIMIT", "120"))


def run_limited(program):
    """Runs `program` in a fresh interpreter limited to 2 GiB of address space; it must print OK last."""
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the sanitizer's shadow memory rules out an address-space limit")
    prelude = textwrap.dedent(f"""\
        import resource
        resource.setrlimit(resource.RLIMIT_AS, ({ADDRESS_SPACE}, {ADDRESS_SPACE}))
        import kalnevora as k
    """)
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    try:
        done = subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(program)], capture_output=True,
                              text=True, timeout=CHILD_SECONDS, env=environment)
    except subprocess.TimeoutExpired:
        pytest.fail(f"no end within {CHILD_SECONDS} s")
    assert done.returncode == 0, (f"exit {done.returncode}\nstdout:\n{done.stdout[-2000:]}\n"
                                  f"stderr:\n{done.stderr[-2000:]}")
    assert done.stdout.rstrip().endswith("OK"), done.stdout[-2000:]
    return done.stdout


# ---------------------------------------------------------------------------------------------------------
# Memory that runs out during a build.

# A model with an LP term whose objective the search can still minimise afterwards: min x + y subject to
# x + y >= 1 over x, y in [0, 1], with the bounds of x decided by a decision variable.
LP_MODEL = """
    env = k.Env(True)
    top = env.continuous(0.5, 1.0, 1.0)
    lp = env.lp([env.convert(1.0), env.convert(1.0)],
                [env.convert(0.0), top, env.convert(0.0), env.convert(1.0)],
                [env.convert(1.0), env.convert(1e30)], [[env.convert(1.0), env.convert(1.0)]], False)
    objective = lp.get_objective() + top
    env.evaluate()
    variables = env.get_number_variables()
"""

SEARCH_AND_END = """
    assert env.get_number_variables() == variables
    best = env.minimize_det(objective, 300)
    assert 1.5 - 1e-9 < best < 1.51, best
    assert abs(best - 1 - top.get_value()) < 1e-9
    env.end()
    print("OK")
"""


def test_a_partition_too_large_for_memory_leaves_an_lp_model_that_searches_and_ends():
    out = run_limited(LP_MODEL + """
    try:
        env.partition(10**6, 6)
        print("built")
    except MemoryError:
        print("memory error")
    except k.PyExp as error:
        print(str(error), end="")
    """ + SEARCH_AND_END)
    assert out.startswith("Not enough memory to create a partition of this size!\n")


def test_a_build_that_runs_out_of_memory_half_way_is_taken_back():
    # Sums over the one variable x, each twice as long as the one before, subscribe to x until x's list of
    # subscribers can no longer grow in the memory that the ballast leaves: the failing sum has subscribed
    # to x for part of its elements by then. Taken back, it leaves x with the subscribers of the finished
    # sums only, which follow every change of x once the ballast is gone.
    run_limited(LP_MODEL + """
    x = env.ordinal(0, 9, 1)
    variables += 1
    constants = [2.5] * 3_000_000
    ballast = []
    try:
        while True:
            ballast.append(bytearray(64 << 20))
    except MemoryError:
        pass
    del ballast[-10:]
    sums = []
    length = 1000
    try:
        while True:
            sums.append((length, env.sum([x] * length)))
            length *= 2
    except MemoryError:
        pass
    assert len(sums) >= 5, len(sums)
    # Constants, one by one in both environments, until the memory is used up: taken back at once.
    try:
        env.convert(constants)
        raise AssertionError("three million constants fitted")
    except MemoryError:
        pass
    ballast.clear()
    for value in (3, 7):
        x.set_value(value)
        for n, total in sums:
            assert total.get_value() == n * value, (n, total.get_value())
    """ + SEARCH_AND_END)


# Size arguments that would take more memory than the process may have: refused with the library's
# message before anything is made; the environment stays usable.
SIZE_CASES = {
    "switch condition": ("k.Env()", "env.switch_condition(x, 2**31 - 1)", "a switch condition"),
    "user vector": ("k.Env()", "env.user_defined_vector([x], Outputs(), 2**31 - 1)", "a user-defined vector"),
    "user vector over random features": (
        "k.Env(True)", "env.user_defined_vector([x + env.normal(0, 1)], Outputs(), 3_000_000)",
        "a user-defined vector"),
    "user random vector": ("k.Env(True)", "env.user_defined_stochastic_vector([x], Draws(), 100_000)",
                           "a user-defined stochastic vector"),
    "stochastic resolution": ("k.Env(True)", "env.set_stochastic_parameters(2**31 - 1, 0.5)",
                              "a stochastic resolution"),
    "partition": ("k.Env(True)", "env.partition(10**6, 6)", "a partition"),
    "matrix product": ("k.Env()", "env.matrix_multiplication([[x]] * 100_000, [[x] * 100_000])",
                       "a matrix product"),
    "sorting over random terms": ("k.Env(True)", "env.float_sorting([x + env.normal(0, 1)] * 2_000_000)",
                                  "a sorting"),
}


@pytest.mark.parametrize("name", SIZE_CASES)
def test_a_size_beyond_memory_is_refused_before_anything_is_built(name):
    make_env, call, what = SIZE_CASES[name]
    out = run_limited(f"""
    class Outputs(k.UserEvalVector):
        def recompute(self, values):
            raise AssertionError("nothing is computed for a refused vector")
        def incremental(self):
            return False
    class Draws(k.UserStochVector):
        def sample_n(self, features, n):
            raise AssertionError("nothing is drawn for a refused vector")
    env = {make_env}
    x = env.continuous(0, 10, 2)
    try:
        {call}
    except k.PyExp as error:
        print(str(error), end="")
    assert env.get_number_variables() == 1
    best = env.minimize_det(env.sqr(x - 3), 100)
    assert abs(best) < 1e-6, best
    env.end()
    print("OK")
    """)
    assert out.startswith(f"Not enough memory to create {what} of this size!\n")


# ---------------------------------------------------------------------------------------------------------
# User objects that fail while their term is built.

class Counter:
    def __init__(self):
        self.calls = 0


# What the failing builds raise: the library's refusals, and the user objects' own errors unchanged.
BUILD_ERRORS = (k.PyExp, ValueError)


def failing_builds(counter):
    """Builds over a random term d and a variable x that fail inside, after parts of them were made; every
    call of a user object counts."""

    def mean(values):
        counter.calls += 1
        return sum(values) / len(values)

    class Raising(k.UserEvalTerm):
        def evaluate(self, values):
            counter.calls += 1
            raise ValueError("no value")

        def incremental(self):
            return False

    class Summing(k.UserEvalTerm):
        def evaluate(self, values):
            counter.calls += 1
            return sum(values)

        def incremental(self):
            return False

    class SecondFails(k.UserTermFactory):
        """The main term's evaluator works; the first scenario copy's raises."""

        def __init__(self):
            super().__init__()
            self.made = []

        def create_user_evaluator(self):
            counter.calls += 1
            self.made.append(Summing() if not self.made else Raising())
            return self.made[-1]

    class Outputs(k.UserEvalVector):
        def recompute(self, values):
            counter.calls += 1
            return [sum(values)] * 3

        def incremental(self):
            return False

    class Draws(k.UserStochTerm):
        def __init__(self):
            super().__init__()
            self.drawn = 0

        def sample_n(self, features, n):
            counter.calls += 1
            self.drawn += 1
            if self.drawn > 1:
                raise ValueError("no samples for the live scenarios")
            return [features[0]] * n

    return {
        # The evaluator of the live scenarios is missing its methods: the record over the samples, its
        # store and its stage were made first.
        "user aggregate": lambda env, x, d: env.aggregate_user_defined(d + x, mean, k.UserEvalTerm()),
        "user term": lambda env, x, d: env.user_defined_term([x, d], Raising()),
        "scenario copy of a user term": lambda env, x, d: env.user_defined_term([x, d], SecondFails()),
        "user vector of the wrong length": lambda env, x, d: env.user_defined_vector([x, d], Outputs(), 2),
        "samples of the live scenarios": lambda env, x, d: env.user_defined_stochastic_term([x], Draws()),
    }


@pytest.mark.parametrize("name", failing_builds(Counter()))
def test_a_build_whose_user_object_fails_is_never_called_again(name):
    counter = Counter()
    build = failing_builds(counter)[name]
    env = k.Env(True)
    env.set_stochastic_parameters(200, 0.95)
    d = env.normal(1, 2)
    x = env.continuous(0, 10, 1)
    objective = env.aggregate_mean(env.sqr(x - d))
    with pytest.raises(BUILD_ERRORS):
        build(env, x, d)
    calls = counter.calls
    assert calls > 0
    for value in range(10):
        x.set_value(float(value))
    env.evaluate()
    env.minimize_det(objective, 200)
    assert counter.calls == calls
    assert abs(x.get_value() - 1) < 0.2
    env.end()


def test_failed_builds_change_nothing_that_a_search_finds():
    """A model with failed builds between its parts searches exactly like the same model without them."""

    def solve(with_failures):
        counter = Counter()
        builds = failing_builds(counter)
        env = k.Env(True)
        env.seed(11)
        env.set_stochastic_parameters(200, 0.9)
        d = env.normal(2, 1)
        x = env.continuous(0, 5, 4)
        y = env.ordinal(0, 5, 5)
        case = env.switch_condition(y, 6)
        failures = list(builds.values()) if with_failures else []
        for build in failures[:2]:
            with pytest.raises(BUILD_ERRORS):
                build(env, x, d)
        objective = env.aggregate_mean(env.sqr(x - d)) + env.sum_if([x, y], [case, case], [1, 2]) + y
        env.enforce_leq(x + y, 7)
        for build in failures[2:]:
            with pytest.raises(BUILD_ERRORS):
                build(env, x, d)
        best = env.minimize_det(objective, 1500)
        outcome = (best, x.get_value(), y.get_value(), env.get_number_variables(), env.get_number_constraints(),
                   env.get_number_evaluations(), objective.get_value())
        env.end()
        return outcome

    assert solve(True) == solve(False)


# ---------------------------------------------------------------------------------------------------------
# Process numbers and bounds.

def test_a_process_number_whose_seed_sum_overflows_searches_like_its_seed(monkeypatch, tmp_path):
    # 7 * (2**31 - 1) does not fit a 32-bit seed; the search runs with the process's own seed
    # 7 * (2**31 - 1) % 100000 + 13776, as a process with a smaller number does with its own.
    monkeypatch.setenv("NevoraPath", str(tmp_path))

    def search(env, seed=None):
        if seed is not None:
            env.seed(seed)
        env.set_parallel_coordination_parameters(5, 1e9)
        xs = [env.ordinal(0, 100, 50) for _ in range(6)]
        result = env.minimize_det(env.sum([env.abs(x - (17 * i) % 89) for i, x in enumerate(xs)]), 150)
        outcome = (result, [x.get_value() for x in xs])
        env.end()
        return outcome

    largest = search(k.Env(2**31 - 1, 4))
    assert search(k.Env(2**31 - 1, 4), 5) == largest
    assert search(k.Env(), (7 * (2**31 - 1)) % 100000 + 13776) == largest


@pytest.mark.parametrize("low, high", [(100.0, 0.7), (1.0, -1.0), (-1e300, -1e301)])
def test_a_uniform_distribution_with_crossed_bounds_is_refused(low, high):
    env = k.Env(True)
    with pytest.raises(k.PyExp) as refused:
        env.continuous_uniform(low, high)
    assert str(refused.value) == "Creating continuous uniform distribution: Lower bound must not exceed upper bound!\n"
    assert env.continuous_uniform(2.0, 2.0).get_values() == [2.0] * 100000
    env.end()


# ---------------------------------------------------------------------------------------------------------
# Python objects that cannot be allocated while the binding converts values.

def test_an_allocation_that_fails_in_a_conversion_gives_the_librarys_memory_message():
    # Each Python allocation of a call fails in turn, one at a time (CPython's test hooks), in a child
    # process. Values go to Python as new lists and floats when a user's sampler is called and when samples
    # are returned; whichever allocation fails, the call ends with the library's message (or with the
    # sampler's own MemoryError) and the environment goes on working.
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the sanitizer's allocator takes no test hooks")
    program = textwrap.dedent("""\
        import collections
        import _testcapi
        import kalnevora as k

        class Shifted(k.UserStochTerm):
            def sample_n(self, features, n):
                return [sum(features) + i for i in range(n)]

        outcomes = collections.Counter()
        for step in ("build", "samples"):
            for start in range(400):
                env = k.Env(True)
                env.set_stochastic_parameters(20, 0.5)
                x = env.continuous(0.0, 10.0, 2.0)
                features = [x, env.convert(1)]
                sampler = Shifted()
                term = env.user_defined_stochastic_term(features, sampler) if step == "samples" else None
                try:
                    _testcapi.set_nomemory(start, start + 1)
                    try:
                        if step == "build":
                            term = env.user_defined_stochastic_term(features, sampler)
                        else:
                            values = term.get_values()
                    finally:
                        _testcapi.remove_mem_hooks()
                    outcomes["done"] += 1
                except (MemoryError, k.PyExp) as error:
                    outcomes[type(error).__name__ + ": " + str(error)] += 1
                # Whatever failed, the environment builds and evaluates as before.
                again = env.user_defined_stochastic_term(features, Shifted())
                assert again.get_values() == [3.0 + i for i in range(20)]
                x.set_value(5.0)
                assert again.get_values() == [6.0 + i for i in range(20)]
                env.end()
        for text, count in sorted(outcomes.items()):
            print(count, repr(text))
        print("OK")
    """)
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, timeout=CHILD_SECONDS,
                          env=environment)
    assert done.returncode == 0, done.stderr[-3000:]
    assert done.stdout.rstrip().endswith("OK"), done.stdout[-3000:]
    texts = [line.split(" ", 1)[1] for line in done.stdout.splitlines()[:-1]]
    assert repr("MemoryError: Not enough memory to complete this call!\n") in texts, done.stdout
    # Never a text of the binding library's conversions.
    for text in texts:
        assert "allocate" not in text and "convert" not in text, done.stdout
