"""Random calls of the Python interface with valid and invalid arguments, looking for crashes, hangs, exits
and internal texts that reach the user.

Every batch of calls is a small Python program, generated from the seed and the batch number alone, that
runs in a child process with a time limit: a crash (a signal), a hang (the limit), an exit of the process
(a non-zero status that is no Python error) and an error message holding an internal text are counted. The
program of a failing batch can be printed, replayed and shrunk to the few calls that still fail.

    python tests/fuzz/fuzz_api.py --calls 100000                # a long run; prints its seed
    python tests/fuzz/fuzz_api.py --seed 7 --calls 3000         # a short seeded run
    python tests/fuzz/fuzz_api.py --seed 7 --batch 2 --show     # the program of one batch
    python tests/fuzz/fuzz_api.py --seed 7 --batch 2 --shrink   # the fewest calls that still fail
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

# Texts of the implementation or of its libraries that must never reach the user.
INTERNAL_TEXTS = ("bad variant access", "bad_variant_access", "vector::", "basic_string", "std::", "boost",
                  "Error in function", "map::at", "bad_alloc", "length_error", "out_of_range",
                  "Please report error code", "unordered_map", "free()", "double free")

# Interface members left out: they start external programs or wait on other processes.
SKIPPED = {"set_parallel_coordination_parameters", "prune_seeds", "do_not_prune_seeds"}
# Arguments that budget a search: kept small, a large budget is a long run, not a hang.
TIME_LIMITED = {"minimize", "maximize", "multi_objective"}
STEP_LIMITED = {"minimize_det", "maximize_det", "multi_objective_det", "clean_solution"}

FLOATS = ["0.0", "1.0", "-1.0", "0.5", "2.5", "-3.75", "100.0", "1e-300", "-1e12", "1e308", "math.nan",
          "math.inf", "-math.inf", "0.999999"]
INTS = ["0", "1", "2", "3", "4", "-1", "7", "10", "50", "2**31 - 1", "2**31", "-2**31", "2**62"]
WRONG = ["None", "'text'", "[]", "[[1, 2], 3]", "object()", "k.Term()", "math.nan", "-1", "{}"]


# ---------------------------------------------------------------------------------------------------------
# The program of a batch: one statement per call, over pools of environments and handles that the
# statements fill. An index into a pool is taken modulo its size when the statement runs, so a statement
# means the same whatever was left out before it (which is what shrinking needs).

PRELUDE = '''
import math, os, sys, tempfile
import kalnevora as k

E, T, P, C, O = [], [], [], [], []
D = tempfile.mkdtemp(prefix="kalnevora-fuzz-")
INTERNAL = %r
leaks = []
calls = [0, 0]
CURRENT = [None]

def alive(e):
    try:
        e.get_number_variables()
        return True
    except Exception:
        return False

def env(i):
    """The environment a call is made on: mostly a live one; it owns what the call returns."""
    live = [e for e in E if alive(e)]
    pool = live if live and i %% 10 else E
    e = pool[i %% len(pool)] if pool else k.Env()
    CURRENT[0] = e
    return e

def pick(pool, i):
    """An argument: mostly a handle of a live environment."""
    live = [x for owner, x in pool if alive(owner)]
    chosen = live if live and i %% 10 else [x for _, x in pool]
    return chosen[i %% len(chosen)] if chosen else k.Term()

def target(pool, i):
    """The handle a call is made on; its environment owns what the call returns."""
    live = [(o, x) for o, x in pool if alive(o)]
    chosen = live if live and i %% 10 else pool
    if not chosen:
        e = env(i)
        return e.permutation(3) if pool is P else e.convex_combination(3) if pool is C else e.continuous(0, 1)
    owner, x = chosen[i %% len(chosen)]
    CURRENT[0] = owner
    return x

def keep(result):
    owner = CURRENT[0]
    if isinstance(result, (list, tuple)):
        for r in result[:64]:
            keep(r)
    elif isinstance(result, (k.Term, k.Constraint)):
        T.append((owner, result))
    elif isinstance(result, k.Permutation):
        P.append((owner, result))
    elif isinstance(result, k.ConvexCombination):
        C.append((owner, result))
    elif isinstance(result, k.Env):
        E.append(result)
    elif result is not None and not isinstance(result, (int, float, bool, str)):
        O.append((owner, result))

class Dist(k.UserDistribution):
    def __init__(self, kind):
        super().__init__()
        self.kind = kind
    def sample_n(self, n):
        if self.kind == 0: return [float(i %% 7) for i in range(n)]
        if self.kind == 1: return [1.0, 2.0]
        if self.kind == 2: return [math.nan] * n
        if self.kind == 3: raise ValueError("no samples today")
        if self.kind == 4: env(0).end()
        if self.kind == 5: return "not a list"
        return [float(i) for i in range(n + 5)]

class VectorDist(k.UserVectorDistribution):
    def __init__(self, kind):
        super().__init__()
        self.kind = kind
    def sample_n(self, n):
        if self.kind == 0: return [[float(i %% 5), float(i %% 3)] for i in range(n)]
        if self.kind == 1: return []
        if self.kind == 2: return [[1.0], [1.0, 2.0]]
        if self.kind == 3: return [[math.inf, 1.0]] * n
        env(0).end()

class Eval(k.UserEvalTerm):
    def __init__(self, kind):
        super().__init__()
        self.kind = kind
    def evaluate(self, args):
        if self.kind == 1: return math.nan
        if self.kind == 2: raise ArithmeticError("no value")
        if self.kind == 3: env(0).end()
        if self.kind == 4: keep(env(0).continuous(0, 1))
        return sum(args)
    def incremental(self):
        return self.kind == 5

def aggregate(kind):
    if kind == 0: return lambda v: sum(v) / max(len(v), 1)
    if kind == 1: return lambda v: math.nan
    if kind == 2: return lambda v: env(0).end()
    return lambda v: "no number"

def run(number, statement):
    try:
        exec(statement, globals())
        calls[0] += 1
    except Exception as error:
        calls[1] += 1
        text = str(error)
        # Running out of memory may be reported as such; the model must stay usable, which later calls test.
        if not isinstance(error, MemoryError) and any(t in text for t in INTERNAL):
            leaks.append((number, type(error).__name__, text[:300]))
'''

EPILOGUE = '''
import json
print("FUZZ-SUMMARY " + json.dumps({"leaks": leaks, "returned": calls[0], "raised": calls[1]}))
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
        if name.startswith("_") and name not in OPERATORS:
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
        self.classes = {
            "E": signatures(k.Env),
            "T": signatures(k.Term),
            "P": signatures(k.Permutation),
            "C": signatures(k.ConvexCombination),
        }

    def choice(self, items):
        return items[self.rng.randrange(len(items))]

    def index(self):
        return self.rng.randrange(1000)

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
            return self.choice(INTS) if r < 0.6 else str(self.rng.randint(-3, 12))
        if kind == "bool":
            return self.choice(["True", "False"])
        if kind == "str":
            return self.choice(["os.path.join(D, 'a')", "os.path.join(D, 'b')", "''", "D",
                                "os.path.join(D, 'missing', 'x')", "'/dev/null'"])
        if kind in ("kalnevora.Term", "kalnevora.Constraint", "DataStructures::Value"):
            if r < 0.85:
                return f"pick(T, {self.index()})"
            return self.choice(["k.Term()", "3", "2.5", "True"])
        if kind == "Nevora::Env":
            return f"env({self.index()})"
        if kind.startswith("list["):
            inner = kind[5:-1]
            length = self.choice([0, 1, 2, 3, 4, 5, 8]) if depth < 3 else self.choice([0, 1, 2])
            return "[" + ", ".join(self.value(inner, method, depth + 1) for _ in range(length)) + "]"
        if kind.startswith("Callable"):
            return f"aggregate({self.rng.randrange(4)})"
        if kind == "Nevora::UserDistribution":
            return f"Dist({self.rng.randrange(7)})"
        if kind == "Nevora::UserVectorDistribution":
            return f"VectorDist({self.rng.randrange(5)})"
        if kind == "Nevora::UserEvalTerm":
            return f"Eval({self.rng.randrange(6)})"
        if kind.startswith("Nevora::User"):
            return self.choice(["None", f"Eval({self.rng.randrange(6)})"])
        if kind.startswith("kalnevora."):
            return f"pick(O, {self.index()})"
        return "None"

    def statement(self):
        r = self.rng.random()
        if r < 0.015:
            return f"keep(k.Env({self.choice(['', 'True', 'False'])}))"
        if r < 0.02:
            return f"env({self.index()}).end()"
        if r < 0.07:
            a, b = f"target(T, {self.index()})", self.choice([f"pick(T, {self.index()})", "2", "0.5", "math.nan"])
            op = self.choice(["+", "-", "*", "/", "%", "**", "<", "<=", "==", "!=", ">", ">="])
            return f"keep({a} {op} {b})"
        pool = self.choice(["E", "E", "E", "E", "E", "T", "T", "P", "C"])
        methods = self.classes[pool]
        name = self.choice(sorted(methods))
        form = self.choice(methods[name])
        arguments = ", ".join(self.value(kind, name) for kind in form)
        target = f"env({self.index()})" if pool == "E" else f"target({pool}, {self.index()})"
        return f"keep({target}.{name}({arguments}))"

    def program(self, calls):
        lines = [f"keep(k.Env({self.choice(['True', 'False'])}))", "keep(env(0).continuous(0, 10))"]
        while len(lines) < calls:
            lines.append(self.statement())
        return lines


def source(lines, keep=None):
    chosen = range(len(lines)) if keep is None else keep
    body = "\n".join(f"run({i}, {lines[i]!r})" for i in chosen)
    return PRELUDE % (INTERNAL_TEXTS,) + body + "\n" + EPILOGUE


# ---------------------------------------------------------------------------------------------------------
# Running batches

# Calls that returned and calls that raised, over the batches that ran to their end.
TALLY = {"returned": 0, "raised": 0}

# Memory of a child: a request for more than this fails as it would on a smaller machine, instead of
# filling this one (or waking the kernel's out-of-memory killer). 0 leaves memory unlimited.
MEMORY = {"bytes": 4 * 1024**3}


def limit_memory():
    if MEMORY["bytes"]:
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (MEMORY["bytes"], MEMORY["bytes"]))


def sanitizer_memory_options(options):
    """ASAN_OPTIONS that cap a child's memory under the sanitizer, whose shadow memory rules out an
    address-space limit. A request above the cap, which fails without the sanitizer, and resident memory
    above it end the child with the runtime's out-of-memory report (its operator new never throws), counted
    apart as memory, instead of swapping the machine or waking the kernel's out-of-memory killer (a hang
    or signal 9). Options the caller set win over these."""
    mib = MEMORY["bytes"] // 1024**2
    if not mib:
        return options
    caps = f"allocator_may_return_null=1:max_allocation_size_mb={mib}:hard_rss_limit_mb={mib}"
    return f"{caps}:{options}" if options else caps


def run_batch(lines, keep=None, seconds=BATCH_SECONDS, preload=None):
    """Runs the program in a child; returns (outcome, detail): outcome is ok, crash, hang, exit or leak."""
    environment = dict(os.environ)
    # The children run in a directory of their own (a call may write a file named by a random string).
    environment["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) for p in sys.path if p)
    if preload:
        environment["LD_PRELOAD"] = preload
        environment["ASAN_OPTIONS"] = sanitizer_memory_options(environment.get("ASAN_OPTIONS", ""))
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as program:
        program.write(source(lines, keep))
    try:
        done = subprocess.run([sys.executable, program.name], capture_output=True, text=True, timeout=seconds,
                              env=environment, stdin=subprocess.DEVNULL,
                              preexec_fn=None if preload else limit_memory,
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
    if result["leaks"]:
        return "leak", "; ".join(f"call {n}: {kind}: {text}" for n, kind, text in result["leaks"][:3])
    return "ok", ""


def shrink(lines, outcome, seconds, preload):
    """The smallest subset of the batch's calls found that still gives `outcome` (delta debugging)."""
    keep = list(range(len(lines)))
    chunk = len(keep) // 2
    while chunk >= 1:
        start = 0
        while start < len(keep):
            trial = keep[:start] + keep[start + chunk:]
            if trial and run_batch(lines, trial, seconds, preload)[0] == outcome:
                keep = trial
            else:
                start += chunk
        chunk //= 2
    return keep


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seed", type=int, default=None, help="seed of the run (a new one when left out)")
    parser.add_argument("--calls", type=int, default=3000, help="number of calls in all")
    parser.add_argument("--batch-calls", type=int, default=BATCH_CALLS, help="calls per child process")
    parser.add_argument("--seconds", type=float, default=BATCH_SECONDS, help="time limit of one batch")
    parser.add_argument("--batch", type=int, default=None, help="run only this batch")
    parser.add_argument("--show", action="store_true", help="print the program of --batch and stop")
    parser.add_argument("--shrink", action="store_true", help="shrink a failing --batch and print it")
    parser.add_argument("--preload", default=None, help="LD_PRELOAD for the children (a sanitizer runtime)")
    parser.add_argument("--memory-gib", type=float, default=4,
                        help="memory of a child (0: no limit); with --preload kept by the sanitizer's allocator")
    options = parser.parse_args(argv)
    MEMORY["bytes"] = int(options.memory_gib * 1024**3)

    seed = options.seed if options.seed is not None else random.SystemRandom().randrange(2**31)
    batches = max(1, math.ceil(options.calls / options.batch_calls))
    print(f"fuzz seed {seed}: {options.calls} calls in {batches} batches of {options.batch_calls}", flush=True,
          file=sys.stderr if options.show else sys.stdout)

    if options.batch is not None:
        lines = Generator(seed, options.batch).program(options.batch_calls)
        if options.show:
            print(source(lines))
            return 0
        outcome, detail = run_batch(lines, None, options.seconds, options.preload)
        print(f"batch {options.batch}: {outcome} {detail}")
        if outcome != "ok" and options.shrink:
            keep = shrink(lines, outcome, options.seconds, options.preload)
            print(f"shrunk to {len(keep)} calls:")
            print(source(lines, keep))
        return 0 if outcome == "ok" else 1

    counts = {"ok": 0, "crash": 0, "hang": 0, "exit": 0, "leak": 0, "memory": 0}
    started = time.monotonic()
    for batch in range(batches):
        calls = min(options.batch_calls, options.calls - batch * options.batch_calls)
        lines = Generator(seed, batch).program(calls)
        outcome, detail = run_batch(lines, None, options.seconds, options.preload)
        counts[outcome] += 1
        if outcome != "ok":
            print(f"batch {batch}: {outcome} {detail}\n  replay: python {sys.argv[0]} --seed {seed} "
                  f"--batch {batch} --batch-calls {options.batch_calls} --shrink", flush=True)
    elapsed = time.monotonic() - started
    print(f"fuzz seed {seed}: {options.calls} calls, {batches} batches: {counts['crash']} crashes, "
          f"{counts['hang']} hangs, {counts['exit']} exits, {counts['leak']} batches with internal texts, "
          f"{counts['memory']} ended by the sanitizer's allocator "
          f"({TALLY['returned']} calls returned, {TALLY['raised']} raised; {elapsed:.0f} s)", flush=True)
    return 0 if counts["ok"] + counts["memory"] == batches else 1


if __name__ == "__main__":
    sys.exit(main())
