"""Bad input never crashes, hangs or half-builds a model.

Each case runs as a small program in a child process with a time limit, so that a crash (a signal), a hang
(the limit) or an early exit is reported as such instead of taking the test run down with it. A program
prints "OK" as its last line when every expectation inside it held.
"""

import os
import subprocess
import sys
import textwrap

import pytest

import kalnevora as k

LIMIT_SECONDS = int(os.environ.get("KALNEVORA_CHILD_LIMIT", "60"))


def run_child(program, limit=LIMIT_SECONDS, address_space=None):
    """Runs `program` in a fresh interpreter that imports kalnevora; returns (returncode, stdout, stderr)."""
    prelude = "import math, os, sys, tempfile, struct\nimport kalnevora as k\n"
    if address_space is not None:
        if "libasan" in os.environ.get("LD_PRELOAD", ""):
            pytest.skip("the sanitizer's shadow memory rules out an address-space limit")
        prelude = (f"import resource\nresource.setrlimit(resource.RLIMIT_AS, ({address_space}, {address_space}))\n"
                   + prelude)
    prelude += textwrap.dedent("""
        def refused(call, *needles):
            try:
                call()
            except k.PyExp as error:
                text = str(error)
                for needle in needles:
                    assert needle in text, (needle, text)
                return text
            raise AssertionError("no PyExp")

        def solution_file(values):
            path = os.path.join(tempfile.mkdtemp(), "init.sol")
            with open(path, "wb") as f:
                f.write(struct.pack(f"<{len(values)}d", *values))
            return path
    """)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    try:
        done = subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(program)], capture_output=True,
                              text=True, timeout=limit, env=env)
    except subprocess.TimeoutExpired:
        pytest.fail(f"hangs (no end within {limit} s)")
    return done.returncode, done.stdout, done.stderr


def expect_ok(program, **options):
    code, out, err = run_child(program, **options)
    assert code == 0, f"exit {code}\nstdout:\n{out[-2000:]}\nstderr:\n{err[-2000:]}"
    assert out.rstrip().endswith("OK"), out[-2000:]
    return out


# ---------------------------------------------------------------------------------------------------------
# Calls that would change or end an environment from a callback while the environment is busy.

REENTRANT_CASES = {
    "user distribution ends the env": """
        env = k.Env(True)
        env.set_stochastic_parameters(100, 0.0)
        class Ending(k.UserDistribution):
            def sample_n(self, n):
                env.end()
                return [1.0] * n
        text = refused(lambda: env.user_distribution(Ending()), "while")
        x = env.continuous(0, 10)
        env.minimize_det(env.sqr(x - 3), 200)
        assert abs(x.get_value() - 3) < 0.5
        env.end()
        print("OK")
    """,
    "user term ends the env while a value is set": """
        env = k.Env()
        x = env.continuous(0, 10)
        class Ending(k.UserEvalTerm):
            def evaluate(self, args):
                if args[0] > 5:
                    env.end()
                return args[0]
            def incremental(self):
                return False
        factory = None
        if hasattr(env, "user_defined_term"):
            t = env.user_defined_term([x], Ending())
            refused(lambda: x.set_value(7.0), "while")
            x.set_value(2.0)
            assert t.get_value() == 2.0
        env.end()
        print("OK")
    """,
}


@pytest.mark.parametrize("case", sorted(REENTRANT_CASES))
def test_callbacks_cannot_change_or_end_a_busy_environment(case):
    expect_ok(REENTRANT_CASES[case])


# What a scenario-aggregate callable tries on its fifth call, in the middle of a search.
INTRUSIONS = {
    "end": "env.end()",
    "new variable and constraint": "env.enforce_leq(env.continuous(0, 1), 0.5)",
    "new term": "x + 1",
    "set a value": "x.set_value(1.0)",
    "evaluate": "env.evaluate()",
    "another search": "env.minimize_det(x, 10)",
    "seed": "env.seed(4)",
}


@pytest.mark.parametrize("intrusion", sorted(INTRUSIONS))
def test_search_ends_with_the_callbacks_refusal_and_the_environment_stays_usable(intrusion):
    expect_ok(f"""
        env = k.Env(True)
        env.set_stochastic_parameters(50, 0.0)
        x = env.continuous(0, 10)
        noise = env.continuous_uniform(0, 1)
        calls = []
        intrude = True
        def mean(values):
            calls.append(1)
            if intrude and len(calls) == 5:
                # Reading is allowed.
                assert env.get_number_variables() == 1 and 0 <= x.get_value() <= 10
                {INTRUSIONS[intrusion]}
            return sum(values) / len(values)
        class Evaluator(k.UserEvalTerm):
            def evaluate(self, args):
                return mean(args)
            def incremental(self):
                return False
        target = env.aggregate_user_defined(env.sqr(x + noise - 3), mean, Evaluator())
        refused(lambda: env.minimize_det(target, 300), "while a search or an evaluation of it is running")
        assert env.get_number_variables() == 1 and env.get_number_constraints() == 0
        intrude = False
        env.minimize_det(target, 300)
        assert 0 <= x.get_value() <= 10
        env.end()
        print("OK")
    """)


# ---------------------------------------------------------------------------------------------------------
# Builders check their arguments before they change anything.

BUILDER_CASES = {
    "categorical with -inf": "env.categorical(-math.inf, 0)",
    "categorical with nan": "env.categorical(100, math.nan)",
    "categorical with inf step": "env.categorical(0, 10, math.inf)",
    "continuous with -inf": "env.continuous(-math.inf, 100)",
    "continuous with nan": "env.continuous(math.nan, 1)",
    "continuous with inf high": "env.continuous(0, math.inf)",
    "continuous with start nan": "env.continuous(0, 1, math.nan)",
    "ordinal with inf": "env.ordinal(0, math.inf)",
    "cyclic precedences": "env.permutation(3, [[0, 1], [1, 2], [2, 0]])",
    "element after itself": "env.permutation(3, [[], [1]])",
    "precedence out of range": "env.permutation(3, [[0, 5]])",
    "partition of too many parts": "env.partition(2**31 - 1, 2)",
    "partition of too many parts and no item": "env.partition(2**31 - 1, -1)",
    "packing of the most sets": "env.packing(2**31 - 1, 3)",
    "ordinal beyond 32-bit integers": "env.ordinal(-2.0**40, 5)",
    "categorical values beyond 32-bit integers": "env.categorical(0, 2.0**40, [1, 2**35])",
    "categorical of too many values": "env.categorical(0, 2**31 - 2)",
}


@pytest.mark.parametrize("case", sorted(BUILDER_CASES))
def test_refused_builders_leave_the_model_as_it_was(case):
    expect_ok(f"""
        env = k.Env()
        x = env.continuous(0, 10)
        refused(lambda: {BUILDER_CASES[case]})
        # Only x is searched: a half-registered variable would show in the solution file or crash the search.
        env.minimize_det(env.sqr(x - 3), 300)
        assert abs(x.get_value() - 3) < 0.5
        path = os.path.join(tempfile.mkdtemp(), "s.sol")
        env.write_solution(path)
        assert os.path.getsize(path) == 8
        env.end()
        print("OK")
    """, address_space=4 * 1024**3)


def test_value_removal_on_a_term_that_is_no_variable_removes_nothing():
    expect_ok("""
        env = k.Env()
        x = env.categorical(0, 5)
        env.remove_categorical(x <= 10, x + 1, 3)
        env.remove_categorical(x <= 10, x, 4)
        env.enforce_leq(x, 4)
        env.maximize_det(x, 200)
        assert 0 <= x.get_value() <= 4
        env.end()
        print("OK")
    """)


@pytest.mark.parametrize("limit, high", [(200, 100.0), (500, 100.0)])
def test_unbounded_below_continuous_maximised_stays_within_its_bounds(limit, high):
    expect_ok(f"""
        env = k.Env()
        x = env.continuous(-1e12, {high})
        best = env.maximize_det(x, {limit})
        assert -1e12 <= x.get_value() <= {high}, x.get_value()
        assert best == x.get_value()
        env.end()
        print("OK")
    """)


@pytest.mark.parametrize("bound", ["math.nan", "-math.nan"])
@pytest.mark.parametrize("call", ["minimize", "maximize"])
def test_nan_bound_or_time_limit_is_refused(call, bound):
    expect_ok(f"""
        env = k.Env()
        x = env.continuous(0, 10)
        refused(lambda: env.{call}(x, 0.5, {bound}), "bound must be a number")
        refused(lambda: env.{call}_det(x, 100, {bound}), "bound must be a number")
        refused(lambda: env.{call}(x, {bound}), "limit must be a number")
        env.minimize_det(env.sqr(x - 3), 200)
        env.end()
        print("OK")
    """)


# ---------------------------------------------------------------------------------------------------------
# Numbers that would make a sampler or the search run without end.

def test_binomial_with_huge_count_is_refused_quickly():
    expect_ok("""
        env = k.Env(True)
        env.set_stochastic_parameters(100, 0.0)
        refused(lambda: env.binomial(0.5, 2**31 - 1))
        b = env.binomial(0.5, 10)
        assert all(0 <= v <= 10 for v in b.get_values())
        env.end()
        print("OK")
    """)


@pytest.mark.parametrize("parameters", ["[500] * 191", "[500] * 180", "[-800] * 180", "[10**6] * 191"])
@pytest.mark.parametrize("constrained", [False, True])
def test_extreme_search_parameters_do_not_hang_the_search(parameters, constrained):
    expect_ok(f"""
        env = k.Env()
        x = env.continuous(0, 10)
        if {constrained}:
            y = env.continuous(0, 10)
            env.enforce_leq(x + y, 5)
        env.set_parameters({parameters})
        env.minimize_det(env.sqr(x - 3), 100)
        assert 0 <= x.get_value() <= 10
        env.end()
        print("OK")
    """)


@pytest.mark.parametrize("parameters", ["[math.nan] * 191", "[1.0] * 179 + [math.inf]", "[0.0] * 190 + [-math.inf]"])
def test_undefined_search_parameters_are_refused(parameters):
    expect_ok(f"""
        env = k.Env()
        before = env.get_parameters()
        refused(lambda: env.set_parameters({parameters}), "Error in Parameter Structure!")
        assert env.get_parameters() == before
        env.end()
        print("OK")
    """)


SELECTION_CASES = {
    "quantile over ties": "env.aggregate_quantile(t, 0.5, False)",
    "cvar over ties": "env.aggregate_cvar(t, 0.5, False)",
    "largest quantile over ties": "env.aggregate_quantile(t, 0.5, True)",
}


@pytest.mark.parametrize("case", sorted(SELECTION_CASES))
@pytest.mark.parametrize("data", ["env.discrete_uniform(0, 0) + x", "env.discrete_uniform(0, 3) + x"])
def test_selection_over_ties_ends_quickly(case, data):
    # Quadratic selection takes minutes over 100,000 tied scenarios; linear selection a blink.
    expect_ok(f"""
        env = k.Env(True)
        env.set_stochastic_parameters(100000, 1.0)
        x = env.continuous(0, 1)
        t = {data}
        a = {SELECTION_CASES[case]}
        for _ in range(20):
            env.evaluate()
            x.set_value(0.5)
            x.set_value(0.25)
        print("OK")
    """)


def test_ith_smallest_over_many_equal_terms_ends_quickly():
    expect_ok("""
        env = k.Env()
        x = env.continuous(0, 1)
        terms = [x] * 60000
        v = env.ith_smallest_value(30000, terms)
        for value in (0.5, 0.25, 0.75):
            x.set_value(value)
        print("OK")
    """)


# ---------------------------------------------------------------------------------------------------------
# User distributions: the samples are checked before anything is stored.

@pytest.mark.parametrize("samples", ["[]", "[1.0, 2.0, 3.0]", "[math.nan] * n", "[1.0] * (n - 1) + [math.inf]"])
def test_user_distribution_samples_are_checked(samples):
    expect_ok(f"""
        env = k.Env(True)
        env.set_stochastic_parameters(500, 0.0)
        class Bad(k.UserDistribution):
            def sample_n(self, n):
                return {samples}
        refused(lambda: env.user_distribution(Bad()))
        class Good(k.UserDistribution):
            def sample_n(self, n):
                return [float(i) for i in range(n)]
        assert sorted(env.user_distribution(Good()).get_values()) == [float(i) for i in range(500)]
        env.end()
        print("OK")
    """)
@pytest.mark.parametrize("build", ["env.split_total(10**6, 100)", "env.convex_combination(10**6)",
                                   "env.permutation(10**6)", "env.partition(3, 10**6)"])
@pytest.mark.parametrize("stochastic", [False, True])
def test_structure_that_cannot_be_allocated_leaves_the_model_as_it_was(build, stochastic):
    expect_ok(f"""
        env = k.Env({stochastic})
        x = env.continuous(0, 10)
        refused(lambda: {build}, "Not enough memory")
        assert env.get_number_variables() == 1
        path = os.path.join(tempfile.mkdtemp(), "s.sol")
        env.write_solution(path)
        assert os.path.getsize(path) == 8
        env.minimize_det(env.sqr(x - 3), 100)
        env.end()
        print("OK")
    """, address_space=2 * 1024**3)



# ---------------------------------------------------------------------------------------------------------
# The LP solver works on the calling thread: its first solve starts no threads, so that it cannot fail
# half-way through starting them when memory runs short.

def test_solving_an_lp_starts_no_thread():
    expect_ok("""
        def threads():
            return len(os.listdir("/proc/self/task"))
        env = k.Env()
        x = env.continuous(0, 1)
        one, zero = env.convert(1), env.convert(0)
        before = threads()
        lp = env.lp([one], [zero, x], [zero, x], [[one]], False)
        assert lp.get_solution_status().get_value() == 1
        assert threads() == before, (before, threads())
        print("OK")
    """)


def test_a_first_lp_solve_with_memory_nearly_exhausted_leaves_a_working_model():
    expect_ok("""
        env = k.Env()
        x = env.continuous(0, 1, 0.5)
        one, zero = env.convert(1), env.convert(0)
        hog = []
        try:
            while True:
                hog.append(bytearray(16 * 2**20))
        except MemoryError:
            pass
        del hog[-2:]
        try:
            lp = env.lp([one], [zero, x], [zero, x], [[one]], True)
        except MemoryError:
            lp = None
        del hog
        if lp is None:
            lp = env.lp([one], [zero, x], [zero, x], [[one]], True)
        assert lp.get_solution_status().get_value() == 1
        assert abs(lp.get_objective().get_value() - 0.5) < 1e-9
        x.set_value(0.25)
        assert abs(lp.get_objective().get_value() - 0.25) < 1e-9
        print("OK")
    """, address_space=2 * 1024**3)

MEMBER_VALUE_CASES = [
    ("env.permutation(4)", 1, "-1"),
    ("env.permutation(4)", 1, "7"),
    ("env.permutation(4)", 1, "2**31"),
    ("env.permutation(4)", 1, "1.5"),
    ("env.permutation(4)", 1, "math.nan"),
    ("env.convex_combination(3)", 0, "-0.5"),
    ("env.convex_combination(3)", 0, "1.5"),
    ("env.convex_combination(3)", 0, "math.nan"),
    ("env.split_total(3, 10)", 0, "11"),
    ("env.split_total(3, 10)", 0, "-1"),
    ("env.split_total(3, 10)", 0, "2.5"),
]


@pytest.mark.parametrize("structure, member, value", MEMBER_VALUE_CASES)
def test_member_value_outside_its_domain_is_refused(structure, member, value):
    expect_ok(f"""
        env = k.Env()
        s = {structure}
        members = s.get_variables()
        before = [m.get_value() for m in members]
        refused(lambda: members[{member}].set_value({value}))
        assert [m.get_value() for m in members] == before
        env.maximize_det(env.sum(members) + members[0] * 0.5, 300)
        env.end()
        print("OK")
    """)


@pytest.mark.parametrize("structure", ["env.permutation(4)", "env.convex_combination(3)",
                                       "env.split_total(3, 10)"])
def test_structure_member_cannot_be_frozen(structure):
    expect_ok(f"""
        env = k.Env()
        s = {structure}
        members = s.get_variables()
        refused(lambda: env.freeze_term(members[1]))
        refused(lambda: env.freeze_terms([members[0]]))
        env.maximize_det(members[0] * 3 + members[1], 300)
        env.end()
        print("OK")
    """)


INITIAL_SOLUTION_CASES = [
    ("x = env.continuous(0, 10)", "x", "[1e308]"),
    ("x = env.continuous(0, 10)", "x", "[math.nan]"),
    ("x = env.continuous(0, 10)", "x", "[-1.0]"),
    ("x = env.categorical(0, 10)", "x", "[2.5]"),
    ("x = env.categorical(0, 10)", "x", "[11.0]"),
    ("p = env.permutation(4)", "p.get_variables()[0]", "[7.0, 7.0, 7.0, 7.0]"),
    ("p = env.permutation(4)", "p.get_variables()[0]", "[0.0, 0.0, 1.0, 2.0]"),
    ("p = env.permutation(4)", "p.get_variables()[0]", "[0.0, 1.0, 2.0, math.nan]"),
    ("c = env.convex_combination(2)", "c.get_variables()[0]", "[-0.5, 1.5]"),
    ("c = env.split_total(2, 10)", "c.get_variables()[0]", "[2.5, 7.5]"),
]


@pytest.mark.parametrize("model, target, values", INITIAL_SOLUTION_CASES)
def test_initial_solution_outside_the_domain_is_refused(model, target, values):
    expect_ok(f"""
        env = k.Env()
        {model}
        path = solution_file({values})
        refused(lambda: env.initialize_solution(path))
        env.minimize_det({target}, 200)
        env.end()
        print("OK")
    """)


LEAK_CASES = {
    "non-Boolean block": """
        x = env.continuous(0, 1)
        y = env.continuous(0, 1)
        refused(lambda: env.variable_block(x, y + 2), "Boolean")
        refused(lambda: env.variable_assignment_preference(x, y, y + 0.5), "Boolean")
        env.variable_block(x, y > 2)
        env.variable_block(y, env.convert(True))
        env.variable_assignment_preference(x, y, env.convert(True))
        env.minimize_det(x + y, 200)
        assert y.get_value() == 0.0  # blocked: never moved
    """,
    "norm_cdf of NaN": """
        x = env.continuous(0, 1)
        t = env.norm_cdf(x * math.nan)
        refused(lambda: env.minimize_det(t, 100), "norm_cdf", "not a number")
    """,
    "probit of NaN": """
        x = env.continuous(0, 1)
        t = env.probit(x * math.nan + 0.5)
        refused(lambda: env.minimize_det(t, 100), "probit", "not a number")
    """,
}


@pytest.mark.parametrize("case", sorted(LEAK_CASES))
def test_no_internal_text_leaks(case):
    out = expect_ok("""
        env = k.Env()
    """ + textwrap.dedent(LEAK_CASES[case]).replace("\n", "\n        ") + """
        print("OK")
    """)
    for internal in ("bad variant access", "vector::reserve", "boost", "Error in function"):
        assert internal not in out
