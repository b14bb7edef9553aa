"""Random calls of the Python interface with valid and invalid arguments, looking for crashes, hangs, exits
and internal texts that reach the user.

Every batch of calls is a small Python program, generated from the seed and the batch number alone, that
runs in a child process with a time limit: a crash (a signal), a hang (the limit), an exit of the process
(a non-zero status that is no Python error) and an error message holding an internal text are counted. The
program of a failing batch can be printed, replayed and shrunk to the few calls that still fail.

The calls cover every method (operators, subscripts and constructors included) of every class of the
module, the user-extension classes among them, with hostile arguments: NaN, infinities, huge and negative
sizes, finite bounds whose distance no double holds, ragged and wrongly nested lists, handles of another or
of an ended environment, and user objects that raise, return values of the wrong type or call back into the
module. One batch in LIMITED_EVERY runs with its memory limited to 2 GiB and asks for large structures more
often, so that failed allocations happen all over the interface; a MemoryError is then an accepted outcome,
but its text is checked too.

Some calls are scenes rather than single methods: threads that each build and search environments of their
own at once, with Python terms (every search must give what it gives alone), searches over variables with
huge finite bounds, and large convex combinations and split totals searched on budgets of a few steps or a
hundredth of a second. Every call's processor time is measured: a call over --call-seconds (10 s) counts as
a hang, like a batch that outlasts its time limit.

    python tests/fuzz/fuzz_api.py --calls 100000                # a long run; prints its seed
    python tests/fuzz/fuzz_api.py --seed 7 --calls 3000         # a short seeded run
    python tests/fuzz/fuzz_api.py --seed 7 --batch 2 --show     # the program of one batch
    python tests/fuzz/fuzz_api.py --seed 7 --batch 2 --shrink   # the fewest calls that still fail
    python tests/fuzz/fuzz_api.py --calls 10**6 --minutes 5     # as many calls as five minutes allow
    LD_PRELOAD=$ASAN python tests/fuzz/fuzz_api.py --preload $ASAN --calls 100000   # a sanitizer build
                                                # ($ASAN: the paths of libasan.so and libubsan.so, joined by ':')

The module must be importable (PYTHONPATH=build/lib). Exit status 1 when any batch failed.
"""

import argparse
import json
import math
import os
import random
import re
import subprocess
import sys
import tempfile
import time

import kalnevora as k

BATCH_CALLS = 1000
BATCH_SECONDS = 120
# Processor seconds that one call may take before it counts as a hang.
CALL_SECONDS = 10

# Texts of the implementation or of its libraries that must never reach the user.
INTERNAL_TEXTS = ("bad variant access", "bad_variant_access", "vector::", "basic_string", "std::", "boost",
                  "Error in function", "map::at", "bad_alloc", "length_error", "out_of_range",
                  "Please report", "nternal error", "nternal Error", "unordered_map", "free()", "double free",
                  "Unable to cast", "PYBIND11", "pybind11", "C++ type", "not an instance of 'function'",
                  "Could not allocate", "Could not activate", "Unable to convert", "cpp_function", "execve")

# Interface members left out: they start external programs or wait on other processes.
SKIPPED = {"set_parallel_coordination_parameters", "prune_seeds", "do_not_prune_seeds"}
# Arguments that budget a search: kept small, a large budget is a long run, not a hang.
TIME_LIMITED = {"minimize", "maximize", "multi_objective"}
STEP_LIMITED = {"minimize_det", "maximize_det", "multi_objective_det", "clean_solution"}

FLOATS = ["0.0", "1.0", "-1.0", "0.5", "2.5", "-3.75", "100.0", "1e-300", "-1e12", "1e308", "-1e308", "8e307",
          "math.nan", "math.inf", "-math.inf", "0.999999"]
# Finite bounds of a continuous variable: one pair's distance overflows a double, the others' barely do not.
WIDE_BOUNDS = ["(-1e308, 1e308)", "(-8e307, 8e307)", "(0.0, 1.7976931348623157e308)", "(-1.7976931348623157e308, 0.0)",
               "(-1e300, 1e300)", "(-1e12, 1e12)"]
# Large combinations and the budgets they are searched on: a few steps, or a hundredth of a second. A step
# of a combination of 10^4 parts can take a thousand evaluations that each touch every part (several
# seconds), so the largest ones get one step at most.
WIDE_COMBINATIONS = {300: ["'steps', 1", "'steps', 2", "'steps', 5", "'seconds', 0.01", "'seconds', 0.0"],
                     3000: ["'steps', 1", "'steps', 2", "'steps', 5", "'seconds', 0.01", "'seconds', 0.0"],
                     10000: ["'steps', 1", "'seconds', 0.01", "'seconds', 0.0"]}
INTS = ["0", "1", "2", "3", "4", "-1", "7", "10", "50", "2**31 - 1", "2**31", "-2**31", "2**62"]
# Sizes that ask for much memory, chosen more often in the batches under the memory limit.
HUGE = ["10**6", "10**7", "2**28", "2**31 - 1", "2**31 - 2", "5 * 10**8", "-10**6"]
WRONG = ["None", "'text'", "[]", "[[1, 2], 3]", "object()", "k.Term()", "math.nan", "-1", "{}", "[None]",
         "[math.nan, 1]", "b'bytes'", "(1, 2)", "k.Env", "lambda *a: 0"]

# The classes whose instances a program keeps and calls; the user-extension classes are called through
# their registered methods (k.UserEvalTerm.evaluate(obj, ...)), which is the road the model takes.
CLASSES = ("Env", "Term", "Constraint", "Permutation", "ConvexCombination", "Partition", "SwitchCondition",
           "IntervalCondition", "Tensor", "Canvas", "Sorting", "LP", "EQSystem", "UserEvalTerm", "UserEvalVector",
           "UserTermFactory", "UserDistribution", "UserVectorDistribution", "UserStochTerm", "UserStochVector",
           "AggregatorType", "StatusType")
USER_CLASSES = {"UserEvalTerm", "UserEvalVector", "UserTermFactory", "UserDistribution", "UserVectorDistribution",
                "UserStochTerm", "UserStochVector"}
# Dunder members called besides the operators.
DUNDERS = {"__getitem__", "__init__", "__int__", "__index__", "__hash__", "__repr__"}

# One batch in this many runs under LIMITED_BYTES of memory.
LIMITED_EVERY = 5
LIMITED_BYTES = 2 * 1024**3


# ---------------------------------------------------------------------------------------------------------
# The program of a batch: one statement per call, over pools of environments and handles that the
# statements fill. An index into a pool is taken modulo its size when the statement runs, so a statement
# means the same whatever was left out before it (which is what shrinking needs).

PRELUDE = '''
import math, os, sys, tempfile, threading, time
import kalnevora as k

E = []
POOLS = {}
D = tempfile.mkdtemp(prefix="kalnevora-fuzz-")
INTERNAL = %r
leaks = []
differ = []
calls = [0, 0]
# The statement running, and the slowest one so far with its processor seconds.
RUNNING = [None]
slowest = [None, 0.0]
CURRENT = [None]
REGISTERED = {name: getattr(k, name) for name in dir(k) if isinstance(getattr(k, name), type)}

# Whether an environment is alive, asked once per statement: a statement that picks thousands of handles
# would otherwise spend seconds of its own asking, which the time of the call would count.
ALIVE = {}

def alive(e):
    if id(e) not in ALIVE:
        try:
            e.get_number_variables()
            ALIVE[id(e)] = True
        except Exception:
            ALIVE[id(e)] = False
    return ALIVE[id(e)]

def env(i):
    \"\"\"The environment a call is made on: mostly a live one; it owns what the call returns.\"\"\"
    live = [e for e in E if alive(e)]
    pool = live if live and i %% 10 else E
    e = pool[i %% len(pool)] if pool else k.Env()
    CURRENT[0] = e
    return e

def pick(name, i):
    \"\"\"An argument of a class: mostly a handle of a live environment, any environment's.\"\"\"
    pool = POOLS.get(name, [])
    live = [x for owner, x in pool if owner is None or alive(owner)]
    chosen = live if live and i %% 10 else [x for _, x in pool]
    return chosen[i %% len(chosen)] if chosen else make(name, i)

def target(name, i):
    \"\"\"The object a call is made on; its environment owns what the call returns.\"\"\"
    pool = POOLS.get(name, [])
    live = [(o, x) for o, x in pool if o is None or alive(o)]
    chosen = live if live and i %% 10 else pool
    if not chosen:
        return make(name, i)
    owner, x = chosen[i %% len(chosen)]
    CURRENT[0] = owner if owner is not None else CURRENT[0]
    return x

def make(name, i):
    \"\"\"A fresh object of the class, when a program has none yet (None where none can be made).\"\"\"
    if name in USER:
        return USER[name](i %% 9)
    e = env(i)
    try:
        x = [e.continuous(0, 3, 1), e.ordinal(0, 2, 1)]
        made = {
            "Term": lambda: x[0],
            "Constraint": lambda: e.leq(x[0], x[1]),
            "Permutation": lambda: e.permutation(3),
            "ConvexCombination": lambda: e.convex_combination(3),
            "Partition": lambda: e.partition(2, 3),
            "SwitchCondition": lambda: e.switch_condition(x[1], 2),
            "IntervalCondition": lambda: e.interval_condition(x[0]),
            "Tensor": lambda: e.tensor([[1.0, 2.0], [3.0, 4.0]]),
            "Canvas": lambda: e.canvas([x, [e.convert(2), e.convert(3.5)]]),
            "Sorting": lambda: e.float_sorting(x),
            "LP": lambda: e.lp([e.convert(1)] * 2, [e.convert(0), x[0]] * 2, [e.convert(0), x[1]],
                               [[e.convert(1), e.convert(1)]], False),
            "EQSystem": lambda: e.equation_system([[x[0], e.convert(1)], [e.convert(1), x[1]]], [[e.convert(1)],
                                                  [e.convert(2)]]),
            "AggregatorType": lambda: k.AggregatorType.Sum,
            "StatusType": lambda: k.StatusType.optimal,
        }.get(name)
        result = made() if made else None
    except Exception:
        return None
    keep(result)
    return result

def keep(result):
    owner = CURRENT[0]
    if isinstance(result, (list, tuple)):
        for r in result[:64]:
            keep(r)
    elif isinstance(result, k.Env):
        E.append(result)
    elif result is not None and not isinstance(result, (int, float, bool, str)):
        for cls in type(result).__mro__:
            if REGISTERED.get(cls.__name__) is cls:
                user = cls.__name__ in USER
                POOLS.setdefault(cls.__name__, []).append((None if user else owner, result))
                break

def reenter(kind):
    \"\"\"What a user object does when it calls back into the module.\"\"\"
    e = env(kind)
    if kind %% 4 == 0:
        return e.evaluate()
    if kind %% 4 == 1:
        keep(e.continuous(0, 1))
    elif kind %% 4 == 2:
        e.minimize_det(pick("Term", kind), 3)
    else:
        e.end()

def count(n):
    """The number of samples a user object makes: what was asked, but never so many that the object's own
    Python loop would outlast the batch (the module refuses a list of the wrong length)."""
    return max(0, min(n, 200000))

class Dist(k.UserDistribution):
    def __init__(self, kind):
        super().__init__()
        self.kind = kind
    def sample_n(self, n):
        if self.kind == 0: return [float(i %% 7) for i in range(count(n))]
        if self.kind == 1: return [1.0, 2.0]
        if self.kind == 2: return [math.nan] * count(n)
        if self.kind == 3: raise ValueError("no samples today")
        if self.kind == 4: reenter(self.kind)
        if self.kind == 5: return "not a list"
        if self.kind == 6: return {1: 2.0}
        if self.kind == 7: return ["a", None, 1j]
        return [float(i) for i in range(count(n) + 5)]

class VectorDist(k.UserVectorDistribution):
    def __init__(self, kind):
        super().__init__()
        self.kind = kind
    def sample_n(self, n):
        if self.kind == 0: return [[float(i %% 5), float(i %% 3)] for i in range(count(n))]
        if self.kind == 1: return []
        if self.kind == 2: return [[1.0], [1.0, 2.0]]
        if self.kind == 3: return [[math.inf, 1.0]] * count(n)
        if self.kind == 4: return [[1.0, "x"]] * count(n)
        if self.kind == 5: return 7
        if self.kind == 6: raise KeyError("vector")
        reenter(self.kind)

class Eval(k.UserEvalTerm):
    def __init__(self, kind):
        super().__init__()
        self.kind = kind
    def evaluate(self, args):
        if self.kind == 1: return math.nan
        if self.kind == 2: raise ArithmeticError("no value")
        if self.kind == 3: reenter(self.kind)
        if self.kind == 4: keep(env(0).continuous(0, 1))
        if self.kind == 6: return "no number"
        if self.kind == 7: return [1.0]
        return sum(args)
    def inc_evaluate(self, changed, old, new):
        if self.kind == 8: return None
        return sum(new) - sum(old)
    def incremental(self):
        if self.kind == 7: return "sometimes"
        return self.kind in (5, 8)

class Vector(k.UserEvalVector):
    def __init__(self, kind):
        super().__init__()
        self.kind = kind
    def recompute(self, args):
        if self.kind == 1: return ["a", None, 1j]
        if self.kind == 2: return [sum(args)] * 40
        if self.kind == 3: raise RuntimeError("no vector")
        if self.kind == 4: reenter(self.kind)
        if self.kind == 5: return {"a": 1}
        return [sum(args), len(args), math.nan]
    def inc_recompute(self, changed, old, new):
        if self.kind == 6: return ([0.5], [1.0])
        if self.kind == 7: return ([0, 2**40], [1.0, 2.0])
        if self.kind == 8: return ([99], [1.0])
        return ([0], [sum(new)])
    def incremental(self):
        return self.kind >= 6

class Factory(k.UserTermFactory):
    def __init__(self, kind):
        super().__init__()
        self.kind = kind
        self.made = []
    def create_user_evaluator(self):
        if self.kind == 1: return 42
        if self.kind == 2: return None
        if self.kind == 3: raise LookupError("no evaluator")
        if self.kind == 4: return k.UserEvalVector()
        if self.kind == 5: reenter(self.kind)
        self.made.append(Eval(self.kind))
        return self.made[-1]

class StochTerm(k.UserStochTerm):
    def __init__(self, kind):
        super().__init__()
        self.kind = kind
    def sample_n(self, args, n):
        if self.kind == 1: return {"samples": count(n)}
        if self.kind == 2: return [sum(args)] * (count(n) + 1)
        if self.kind == 3: raise ZeroDivisionError("stochastic")
        if self.kind == 4: reenter(self.kind)
        if self.kind == 5: return [math.nan] * count(n)
        return [sum(args) + i %% 3 for i in range(count(n))]

class StochVector(k.UserStochVector):
    def __init__(self, kind):
        super().__init__()
        self.kind = kind
    def sample_n(self, args, n):
        if self.kind == 1: return ["ab"] * count(n)
        if self.kind == 2: return [[1.0]] * (count(n) + 2)
        if self.kind == 3: raise TypeError("stochastic vector")
        if self.kind == 4: reenter(self.kind)
        return [[sum(args), float(i)] for i in range(count(n))]

# A user object of each class: subclasses of every kind, now and then the bare base class.
USER = {
    "UserEvalTerm": lambda kind: Eval(kind) if kind else k.UserEvalTerm(),
    "UserEvalVector": lambda kind: Vector(kind) if kind else k.UserEvalVector(),
    "UserTermFactory": lambda kind: Factory(kind) if kind != 8 else k.UserTermFactory(),
    "UserDistribution": lambda kind: Dist(kind) if kind != 8 else k.UserDistribution(),
    "UserVectorDistribution": lambda kind: VectorDist(kind) if kind != 8 else k.UserVectorDistribution(),
    "UserStochTerm": lambda kind: StochTerm(kind) if kind != 8 else k.UserStochTerm(),
    "UserStochVector": lambda kind: StochVector(kind) if kind != 8 else k.UserStochVector(),
}

def aggregate(kind):
    if kind == 0: return lambda v: sum(v) / max(len(v), 1)
    if kind == 1: return lambda v: math.nan
    if kind == 2: return lambda v: reenter(2)
    if kind == 3: return lambda v: [1.0]
    return lambda v: "no number"

def check_text(number, error):
    """An error's text may tell of running out of memory (the model must stay usable, which later calls
    test), but in the system's words, never in those of its libraries."""
    text = str(error)
    if any(t in text for t in INTERNAL):
        leaks.append((number, type(error).__name__, text[:300]))

def run(number, statement):
    RUNNING[0] = number
    ALIVE.clear()
    started = time.process_time()
    try:
        exec(statement, globals())
        calls[0] += 1
    except Exception as error:
        calls[1] += 1
        check_text(number, error)
    spent = time.process_time() - started
    if spent > slowest[1]:
        slowest[:] = [number, spent]

class Bowl(k.UserEvalTerm):
    """A well-behaved Python term: the squared distance of the features to a point."""
    def __init__(self, centre):
        super().__init__()
        self.centre = centre
    def evaluate(self, args):
        return sum((a - self.centre) ** 2 for a in args)
    def inc_evaluate(self, changed, old, new):
        return None
    def incremental(self):
        return False

def thread_searches(i, kind):
    """What the searches of thread i give: environments of its own (one or two, kind says which models),
    each built and searched with a Python term. A hostile kind adds a user term that may raise or call
    back into the environments of the program."""
    found = []
    for j in range(1 + kind %% 2):
        try:
            e = k.Env()
            e.seed(11 + 3 * i + j)
            low, high = (-8e307, 8e307) if kind %% 4 == 1 and j == 0 else (-3.0, 3.0)
            xs = [e.continuous(low, high), e.continuous(-3, 3, 1.5), e.ordinal(0, 5)]
            # Random starts: the building draws from the thread's generator.
            xs += e.convex_combination(3).get_combination()
            target = e.user_defined_term(xs, Bowl(i + j / 2)) + xs[2]
            if kind %% 4 == 2:
                target = target + e.user_defined_term(xs[:2], Eval((i + kind) %% 9))
            found.append((e.minimize_det(target, 150 + 50 * (kind %% 5)), [x.get_value() for x in xs],
                          e.get_number_evaluations(), str(e.get_status())))
            e.end()
        except Exception as error:
            found.append((type(error).__name__, str(error)))
    return found

def threads(count, kind):
    """Searches environments on `count` threads at once, the interpreter switching threads as often as
    it can; then the same searches alone, one after the other, which must give the same (but for a
    hostile kind, whose terms act on the program's shared environments)."""
    together = [None] * count
    def work(i):
        together[i] = thread_searches(i, kind)
    before = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    try:
        started = [threading.Thread(target=work, args=(i,)) for i in range(count)]
        for t in started:
            t.start()
        for t in started:
            t.join()
    finally:
        sys.setswitchinterval(before)
    for i in range(count):
        for outcome in together[i]:
            if len(outcome) == 2:
                check_text(RUNNING[0], RuntimeError(outcome[1]))
        if kind %% 4 != 2:
            alone = thread_searches(i, kind)
            if alone != together[i]:
                differ.append((RUNNING[0], i, repr(together[i])[:300], repr(alone)[:300]))

def wide_variable(i, bounds, kind):
    """A continuous variable with huge finite bounds in a program's environment, searched at once."""
    e = env(i)
    x = e.continuous(*bounds) if kind %% 2 else e.continuous(bounds[0], bounds[1], bounds[1])
    keep(x)
    target = [x, x * x, (x - 1e300) * 0.5, x * -1.0][kind %% 4]
    if kind %% 3 == 0:
        return e.minimize(target, 0.01)
    return [e.minimize_det, e.maximize_det][kind %% 2](target, 20)

def wide_combination(size, split, budget, amount):
    """A large convex combination or split total, searched on a small budget in an environment of its own
    (which is ended, so that no later call searches it on a larger one)."""
    e = k.Env()
    try:
        shares = (e.split_total(size, 3 * size) if split else e.convex_combination(size)).get_combination()
        target = shares[0] + shares[size // 2] * 2 + shares[-1]
        if budget == 'steps':
            return e.maximize_det(target, amount)
        return e.maximize(target, amount)
    finally:
        e.end()
'''

EPILOGUE = '''
import json
print("FUZZ-SUMMARY " + json.dumps({"leaks": leaks, "differ": differ, "returned": calls[0], "raised": calls[1],
                                    "slowest": slowest}))
'''


def split_arguments(text):
    """Splits 'a: int, b: list[list[int]] = []' at the commas outside brackets."""
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch in "[(":
            depth += 1
        elif ch in "])":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += ch
    if current.strip():
        parts.append(current.strip())
    return parts


def signatures(cls):
    """{name: [list of argument type lists]} of the public members of a registered class."""
    found = {}
    for name in dir(cls):
        if name.startswith("_") and name not in OPERATORS and name not in DUNDERS:
            continue
        if name in SKIPPED:
            continue
        doc = getattr(getattr(cls, name), "__doc__", None) or ""
        forms = []
        for match in re.finditer(r"^\s*(?:\d+\. )?" + re.escape(name) + r"\((.*)\) ->", doc, re.M):
            arguments = split_arguments(match.group(1))
            if not arguments or not arguments[0].startswith("self"):
                continue
            types = []
            for argument in arguments[1:]:
                kind = argument.split(": ", 1)[1] if ": " in argument else "object"
                types.append(kind.split(" = ")[0])
            forms.append(types)
        if forms:
            found[name] = forms
    return found


OPERATORS = {"__add__", "__radd__", "__sub__", "__rsub__", "__mul__", "__rmul__", "__truediv__", "__rtruediv__",
             "__mod__", "__pow__", "__rpow__", "__neg__", "__lt__", "__le__", "__gt__", "__ge__", "__eq__",
             "__ne__", "__bool__", "__and__", "__or__", "__xor__", "__invert__", "__abs__", "__floordiv__"}


class Generator:
    def __init__(self, seed, batch):
        self.rng = random.Random(f"{seed}/{batch}")
        self.limited = limited_batch(batch)
        self.classes = {name: signatures(getattr(k, name)) for name in CLASSES}
        self.classes = {name: methods for name, methods in self.classes.items() if methods}

    def choice(self, items):
        return items[self.rng.randrange(len(items))]

    def index(self):
        return self.rng.randrange(1000)

    def size(self):
        """An integer argument: under the memory limit a large size one time in four."""
        if self.limited and self.rng.random() < 0.25:
            return self.choice(HUGE)
        return self.choice(INTS) if self.rng.random() < 0.6 else str(self.rng.randint(-3, 12))

    def length(self, depth):
        if self.limited and depth == 0 and self.rng.random() < 0.05:
            return self.choice([300, 2000])
        return self.choice([0, 1, 2, 3, 4, 5, 8]) if depth < 3 else self.choice([0, 1, 2])

    def value(self, kind, method, depth=0):
        r = self.rng.random()
        if r < 0.06 and depth == 0:
            return self.choice(WRONG)
        if method in TIME_LIMITED and kind == "float":
            return self.choice(["0.01", "0.02", "0.0", "-1.0", "math.nan"])
        if method in STEP_LIMITED and kind == "int":
            return self.choice(["0", "1", "10", "50", "200", "-3"])
        if kind == "float":
            return self.choice(FLOATS) if r < 0.7 else repr(round(self.rng.uniform(-20, 20), 3))
        if kind == "int":
            return self.size()
        if kind == "bool":
            return self.choice(["True", "False"])
        if kind == "str":
            return self.choice(["os.path.join(D, 'a')", "os.path.join(D, 'b')", "''", "D",
                                "os.path.join(D, 'missing', 'x')", "'/dev/null'"])
        if kind in ("kalnevora.Term", "DataStructures::Value", "object"):
            if r < 0.85:
                return f"pick('Term', {self.index()})"
            return self.choice(["k.Term()", "3", "2.5", "True", "math.inf"])
        if kind == "Nevora::Env":
            return f"env({self.index()})"
        if kind == "list":
            # A subscript's list of index lists, well formed or not.
            return "[" + ", ".join(self.value("list[kalnevora.Term]", method, depth + 1)
                                   for _ in range(self.choice([1, 1, 1, 2, 0]))) + "]"
        if kind.startswith("list["):
            inner = kind[5:-1]
            items = [self.value(inner, method, depth + 1) for _ in range(self.length(depth))]
            # Ragged or wrongly nested: an inner list given as a scalar, or one level deeper.
            if items and inner.startswith("list[") and self.rng.random() < 0.08:
                items[self.rng.randrange(len(items))] = self.choice(["1", "1.5", "pick('Term', 3)", "None"])
            elif items and self.rng.random() < 0.03:
                items[self.rng.randrange(len(items))] = "[" + items[0] + "]"
            return "[" + ", ".join(items) + "]"
        if kind.startswith("Callable"):
            return f"aggregate({self.rng.randrange(5)})"
        if kind.startswith("Nevora::User"):
            name = kind.split("::")[1]
            if name in USER_CLASSES:
                return f"pick({name!r}, {self.index()})"
            return self.choice(["None", f"Eval({self.rng.randrange(9)})"])
        if kind.startswith("kalnevora."):
            return f"pick({kind.split('.', 1)[1]!r}, {self.index()})"
        return "None"

    def call(self, pool):
        methods = self.classes[pool]
        name = self.choice(sorted(methods))
        form = self.choice(methods[name])
        arguments = ", ".join(self.value(kind, name) for kind in form)
        if name == "__init__":
            return f"keep(k.{pool}({arguments}))"
        if pool == "Env":
            return f"keep(env({self.index()}).{name}({arguments}))"
        if pool in USER_CLASSES:
            # Through the registered method, which calls the override by the trampoline.
            separator = ", " if arguments else ""
            return f"keep(k.{pool}.{name}(target({pool!r}, {self.index()}){separator}{arguments}))"
        return f"keep(target({pool!r}, {self.index()}).{name}({arguments}))"

    def statement(self):
        r = self.rng.random()
        if r < 0.003:
            return f"threads({self.choice([2, 2, 3, 4])}, {self.rng.randrange(8)})"
        if r < 0.009:
            return f"wide_variable({self.index()}, {self.choice(WIDE_BOUNDS)}, {self.rng.randrange(12)})"
        if r < 0.012:
            size = self.choice([300, 300, 3000, 3000, 10000])
            budget = self.choice(WIDE_COMBINATIONS[size])
            return f"wide_combination({size}, {self.choice(['True', 'False'])}, {budget})"
        r = (r - 0.012) / 0.988
        if r < 0.015:
            return f"keep(k.Env({self.choice(['', 'True', 'False'])}))"
        if r < 0.02:
            return f"env({self.index()}).end()"
        if r < 0.06:
            a, b = f"target('Term', {self.index()})", self.choice([f"pick('Term', {self.index()})", "2", "0.5",
                                                                    "math.nan"])
            op = self.choice(["+", "-", "*", "/", "%", "**", "<", "<=", "==", "!=", ">", ">="])
            return f"keep({a} {op} {b})"
        # Half the calls go to the environment, where models are built; the rest spread over the classes.
        if r < 0.5:
            return self.call("Env")
        return self.call(self.choice(sorted(self.classes)))

    def program(self, calls):
        lines = [f"keep(k.Env({self.choice(['True', 'False'])}))", "keep(env(0).continuous(0, 10))"]
        while len(lines) < calls:
            lines.append(self.statement())
        return lines


def limited_batch(batch):
    """Whether a batch runs under the memory limit."""
    return batch % LIMITED_EVERY == LIMITED_EVERY - 1


def source(lines, keep=None):
    chosen = range(len(lines)) if keep is None else keep
    body = "\n".join(f"run({i}, {lines[i]!r})" for i in chosen)
    return PRELUDE % (INTERNAL_TEXTS,) + body + "\n" + EPILOGUE


# ---------------------------------------------------------------------------------------------------------
# Running batches

# Calls that returned and calls that raised, over the batches that ran to their end, and the slowest call.
TALLY = {"returned": 0, "raised": 0, "slowest": 0.0}

# Memory of a child: a request for more than this fails as it would on a smaller machine, instead of
# filling this one (or waking the kernel's out-of-memory killer). 0 leaves memory unlimited.
MEMORY = {"bytes": 4 * 1024**3}
# The processor time of one call that counts as a hang (--call-seconds).
CALL_LIMIT = {"seconds": CALL_SECONDS}


def memory_limiter(limit):
    """What a child runs before the program: its address space limited to `limit` bytes (0: no limit)."""
    def limit_memory():
        if limit:
            import resource
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return limit_memory


def sanitizer_preload():
    """The sanitizer runtime this process was started with (LD_PRELOAD), which the children inherit."""
    preload = os.environ.get("LD_PRELOAD", "")
    return preload if "libasan" in preload else None


def sanitizer_memory_options(options, limit):
    """ASAN_OPTIONS that cap a child's memory under the sanitizer, whose shadow memory rules out an
    address-space limit. A request above the cap, which fails without the sanitizer, and resident memory
    above it end the child with the runtime's out-of-memory report (its operator new never throws), counted
    apart as memory, instead of swapping the machine or waking the kernel's out-of-memory killer (a hang
    or signal 9). Options the caller set win over these."""
    mib = limit // 1024**2
    if not mib:
        return options
    caps = f"allocator_may_return_null=1:max_allocation_size_mb={mib}:hard_rss_limit_mb={mib}"
    return f"{caps}:{options}" if options else caps


def run_batch(lines, keep=None, seconds=BATCH_SECONDS, preload=None, limit=None, call_seconds=None):
    """Runs the program in a child; returns (outcome, detail): outcome is ok, crash, hang, exit, leak,
    differ or memory. `limit`: the child's memory in bytes, MEMORY when None; `call_seconds`: the processor
    time of a call that counts as a hang, CALL_LIMIT when None."""
    call_seconds = CALL_LIMIT["seconds"] if call_seconds is None else call_seconds
    limit = MEMORY["bytes"] if limit is None else limit
    preload = preload or sanitizer_preload()
    environment = dict(os.environ)
    # The children run in a directory of their own (a call may write a file named by a random string).
    environment["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) for p in sys.path if p)
    if preload:
        environment["LD_PRELOAD"] = preload
        environment["ASAN_OPTIONS"] = sanitizer_memory_options(environment.get("ASAN_OPTIONS", ""), limit)
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as program:
        program.write(source(lines, keep))
    try:
        done = subprocess.run([sys.executable, program.name], capture_output=True, text=True, timeout=seconds,
                              env=environment, stdin=subprocess.DEVNULL,
                              preexec_fn=None if preload else memory_limiter(limit),
                              cwd=tempfile.mkdtemp(prefix="kalnevora-fuzz-"))
    except subprocess.TimeoutExpired:
        return "hang", f"no end within {seconds} s"
    finally:
        os.unlink(program.name)
    # The sanitizer's allocator ends the process on a request it cannot serve, where the normal build
    # raises MemoryError: counted apart.
    if any(text in done.stderr for text in ("AddressSanitizer: out-of-memory", "allocation-size-too-big",
                                            "AddressSanitizer: hard rss limit exhausted")):
        return "memory", done.stderr[-200:]
    if done.returncode < 0:
        return "crash", f"signal {-done.returncode}: {done.stderr[-400:]}"
    summary = [line for line in done.stdout.splitlines() if line.startswith("FUZZ-SUMMARY ")]
    if done.returncode != 0 or not summary:
        return "exit", f"status {done.returncode}: {(done.stderr or done.stdout)[-400:]}"
    if "ERROR: AddressSanitizer" in done.stderr or "runtime error:" in done.stderr:
        return "crash", done.stderr[-400:]
    result = json.loads(summary[-1][len("FUZZ-SUMMARY "):])
    TALLY["returned"] += result["returned"]
    TALLY["raised"] += result["raised"]
    number, spent = result["slowest"]
    TALLY["slowest"] = max(TALLY["slowest"], spent)
    if result["leaks"]:
        return "leak", "; ".join(f"call {n}: {kind}: {text}" for n, kind, text in result["leaks"][:3])
    if result["differ"]:
        return "differ", "; ".join(f"call {n}, thread {i}: on threads {a}, alone {b}"
                                   for n, i, a, b in result["differ"][:2])
    if spent > call_seconds:
        return "hang", f"call {number} took {spent:.1f} s of processor time"
    return "ok", ""


def shrink(lines, outcome, seconds, preload, limit=None):
    """The smallest subset of the batch's calls found that still gives `outcome` (delta debugging)."""
    keep = list(range(len(lines)))
    chunk = len(keep) // 2
    while chunk >= 1:
        start = 0
        while start < len(keep):
            trial = keep[:start] + keep[start + chunk:]
            if trial and run_batch(lines, trial, seconds, preload, limit)[0] == outcome:
                keep = trial
            else:
                start += chunk
        chunk //= 2
    return keep


def batch_limit(batch):
    """The memory of a batch's child: the 2 GiB limit for one batch in LIMITED_EVERY, else MEMORY."""
    return LIMITED_BYTES if limited_batch(batch) else None


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seed", type=int, default=None, help="seed of the run (a new one when left out)")
    parser.add_argument("--calls", type=int, default=3000, help="number of calls in all")
    parser.add_argument("--minutes", type=float, default=None,
                        help="start no batch after this many minutes (the calls made are reported)")
    parser.add_argument("--batch-calls", type=int, default=BATCH_CALLS, help="calls per child process")
    parser.add_argument("--seconds", type=float, default=BATCH_SECONDS, help="time limit of one batch")
    parser.add_argument("--call-seconds", type=float, default=CALL_SECONDS,
                        help="processor seconds of one call that count as a hang")
    parser.add_argument("--batch", type=int, default=None, help="run only this batch")
    parser.add_argument("--show", action="store_true", help="print the program of --batch and stop")
    parser.add_argument("--shrink", action="store_true", help="shrink a failing --batch and print it")
    parser.add_argument("--preload", default=None,
                        help="LD_PRELOAD for the children (a sanitizer runtime; by default the one this "
                             "process was started with)")
    parser.add_argument("--memory-gib", type=float, default=4,
                        help="memory of a child (0: no limit); with --preload kept by the sanitizer's allocator")
    options = parser.parse_args(argv)
    MEMORY["bytes"] = int(options.memory_gib * 1024**3)
    CALL_LIMIT["seconds"] = options.call_seconds

    seed = options.seed if options.seed is not None else random.SystemRandom().randrange(2**31)
    batches = max(1, math.ceil(options.calls / options.batch_calls))
    print(f"fuzz seed {seed}: {options.calls} calls in {batches} batches of {options.batch_calls}", flush=True,
          file=sys.stderr if options.show else sys.stdout)

    if options.batch is not None:
        lines = Generator(seed, options.batch).program(options.batch_calls)
        if options.show:
            print(source(lines))
            return 0
        limit = batch_limit(options.batch)
        outcome, detail = run_batch(lines, None, options.seconds, options.preload, limit)
        print(f"batch {options.batch}: {outcome} {detail}")
        if outcome != "ok" and options.shrink:
            keep = shrink(lines, outcome, options.seconds, options.preload, limit)
            print(f"shrunk to {len(keep)} calls:")
            print(source(lines, keep))
        return 0 if outcome == "ok" else 1

    counts = {"ok": 0, "crash": 0, "hang": 0, "exit": 0, "leak": 0, "differ": 0, "memory": 0}
    ran, limited, made = 0, 0, 0
    started = time.monotonic()
    for batch in range(batches):
        if options.minutes is not None and time.monotonic() - started > options.minutes * 60:
            break
        calls = min(options.batch_calls, options.calls - batch * options.batch_calls)
        lines = Generator(seed, batch).program(calls)
        outcome, detail = run_batch(lines, None, options.seconds, options.preload, batch_limit(batch))
        counts[outcome] += 1
        ran, made = ran + 1, made + calls
        limited += limited_batch(batch)
        if outcome != "ok":
            print(f"batch {batch}: {outcome} {detail}\n  replay: python {sys.argv[0]} --seed {seed} "
                  f"--batch {batch} --batch-calls {options.batch_calls} --shrink", flush=True)
    elapsed = time.monotonic() - started
    print(f"fuzz seed {seed}: {made} calls, {ran} batches: {counts['crash']} crashes, "
          f"{counts['hang']} hangs, {counts['exit']} exits, {counts['leak']} batches with internal texts, "
          f"{counts['differ']} batches whose threads differed from their searches alone, "
          f"{counts['memory']} ended by the sanitizer's allocator; {limited} batches under the "
          f"{LIMITED_BYTES // 1024**3} GiB limit "
          f"({TALLY['returned']} calls returned, {TALLY['raised']} raised; slowest call "
          f"{TALLY['slowest']:.1f} s of processor time; {elapsed:.0f} s)", flush=True)
    return 0 if counts["ok"] + counts["memory"] == ran else 1


if __name__ == "__main__":
    sys.exit(main())
