"""Times aggregates and order statistics over one long list when single items change.

Every aggregate is built over the same SIZE decision variables; then CHANGES times one item is set to a new
value and the model re-evaluated, so the figure per change shows whether an aggregate updates from the
changed item (about constant time) or from all its items (growing with SIZE). The order statistics are
timed with a constant index and with the median as index.

    PYTHONPATH=build/lib python3 bench/bench_aggregates.py [SIZE [CHANGES]]

Not a test: it prints figures.
"""

import random
import sys
import time

import kalnevora

SIZE = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
CHANGES = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000

AGGREGATES = [
    "sum", "prod", "min", "max", "argmin", "argmax", "and_", "or_", "mean", "geometric_mean", "rmsv",
    "average_absolute_value", "norm1", "norm2", "variance", "sample_variance", "standard_deviation",
]


def time_changes(items, generator):
    start = time.perf_counter()
    for _ in range(CHANGES):
        generator.choice(items).set_value(generator.uniform(1.0, 2.0))
    return (time.perf_counter() - start) / CHANGES


def measure(name, build):
    env = kalnevora.Env()
    generator = random.Random(5489)
    items = [env.continuous(1.0, 2.0, generator.uniform(1.0, 2.0)) for _ in range(SIZE)]
    start = time.perf_counter()
    result = build(env, items)
    built = time.perf_counter() - start
    per_change = time_changes(items, generator)
    value = result[0].get_value() if isinstance(result, list) else result.get_value()
    print(f"{name:28s} build {built * 1e3:9.2f} ms   change {per_change * 1e6:9.2f} us   value {value:.6g}")
    env.end()


def main():
    print(f"{SIZE} items, {CHANGES} single-item changes")
    for name in AGGREGATES:
        measure(name, lambda env, items, name=name: getattr(env, name)(items))
    measure("ith_smallest_value(0)", lambda env, items: env.ith_smallest_value(0, items))
    measure("ith_smallest_value(median)", lambda env, items: env.ith_smallest_value(len(items) // 2, items))
    measure("cvar(tenth, largest)", lambda env, items: env.cvar(items, env.convert(len(items) // 10), True))


if __name__ == "__main__":
    main()
