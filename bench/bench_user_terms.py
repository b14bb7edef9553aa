"""Times one call into a Python user term per evaluation, beside the same evaluation from native terms.

A model of SIZE decision variables and one sum over them; then CHANGES times one variable is set to a new
value, which re-evaluates the model. The sum is built four ways:

- native: `env.sum(x)`, the built-in aggregate (incremental);
- python full: a `UserEvalTerm` that answers incremental() with False and sums all features in `evaluate`
  (one call with all SIZE feature values per change);
- python incremental: a `UserEvalTerm` that updates its total in `inc_evaluate` from the one changed slot;
- python constant: `evaluate` returns 0.0 without looking at its argument, so the figure is the price of
  the call itself plus building the list of SIZE floats.

The figure is the time per change (set_value with evaluation), in microseconds, the best of three runs;
the bracket shows that time minus the native one, the cost of going through Python.

    PYTHONPATH=build/lib python3 bench/bench_user_terms.py [CHANGES]

Not a test: it prints figures.
"""

import random
import sys
import time

import kalnevora

CHANGES = int(sys.argv[1]) if len(sys.argv) > 1 else 20_000
SIZES = [1, 10, 100, 1000]


class FullSum(kalnevora.UserEvalTerm):
    def evaluate(self, args):
        return sum(args)

    def incremental(self):
        return False


class IncrementalSum(kalnevora.UserEvalTerm):
    def __init__(self):
        super().__init__()
        self.total = 0.0

    def evaluate(self, args):
        self.total = sum(args)
        return self.total

    def inc_evaluate(self, changed, old, new):
        for o, n in zip(old, new):
            self.total += n - o
        return self.total

    def incremental(self):
        return True


class Constant(kalnevora.UserEvalTerm):
    def evaluate(self, args):
        return 0.0

    def incremental(self):
        return False


BUILDS = {
    "native": lambda env, x: env.sum(x),
    "python full": lambda env, x: env.user_defined_term(x, FullSum()),
    "python incremental": lambda env, x: env.user_defined_term(x, IncrementalSum()),
    "python constant": lambda env, x: env.user_defined_term(x, Constant()),
}


def per_change(size, build):
    env = kalnevora.Env()
    generator = random.Random(5489)
    x = [env.continuous(0.0, 1.0, generator.random()) for _ in range(size)]
    term = build(env, x)
    start = time.perf_counter()
    for _ in range(CHANGES):
        generator.choice(x).set_value(generator.random())
    elapsed = (time.perf_counter() - start) / CHANGES
    expected = sum(v.get_value() for v in x)
    value = term.get_value()
    env.end()
    return elapsed, value, expected


def main():
    per_change(10, BUILDS["native"])  # warm-up
    print(f"{CHANGES} single-variable changes per figure; microseconds per change")
    print(f"{'features':>8s}  " + "  ".join(f"{name:>20s}" for name in BUILDS))
    for size in SIZES:
        figures = {}
        for name, build in BUILDS.items():
            runs = [per_change(size, build) for _ in range(3)]
            elapsed = min(run[0] for run in runs)
            _, value, expected = runs[-1]
            if name != "python constant" and abs(value - expected) > 1e-6 * max(1.0, abs(expected)):
                raise SystemExit(f"{name} over {size} features computed {value}, expected {expected}")
            figures[name] = elapsed * 1e6
        native = figures["native"]
        cells = [f"{figures['native']:20.2f}"] + [
            f"{figures[name]:9.2f} ({figures[name] - native:+7.2f})" for name in list(BUILDS)[1:]]
        print(f"{size:8d}  " + "  ".join(cells))


if __name__ == "__main__":
    main()
