"""Solution quality of the step-limited search on 0/1 knapsacks against the optimum.

Each instance has N items with integer weights and values drawn uniformly from 1..100 by a generator of fixed
seed, and a capacity of half the total weight. The model takes one ordinal in [0, 1] per item, enforces the
weighted sum of the ordinals to stay within the capacity, and maximises the weighted sum of values with
`maximize_det` for a fixed number of steps. The optimum comes from dynamic programming over the capacity. The
gap is (optimum - found) / optimum, evaluated in Python from the values the items hold after the search; the
script prints it per search seed and the median over the seeds, for every step budget given.

    PYTHONPATH=build/lib python3 bench/bench_knapsack.py [STEPS ...]

Not a test: it prints figures. The goal is a median gap under 1 %.
"""

import contextlib
import io
import random
import statistics
import sys
import time

import kalnevora

SIZES = [100, 1_000]
SEEDS = [1, 2, 3, 4, 5]
INSTANCE_SEED = 20240611
STEPS = [int(arg) for arg in sys.argv[1:]] or [100_000]
GOAL = 0.01


def instance(size):
    generator = random.Random(INSTANCE_SEED + size)
    weights = [generator.randint(1, 100) for _ in range(size)]
    values = [generator.randint(1, 100) for _ in range(size)]
    return weights, values, sum(weights) // 2


def optimum(weights, values, capacity):
    # best[c]: the largest value of a selection of weight at most c among the items seen so far.
    best = [0] * (capacity + 1)
    for weight, value in zip(weights, values):
        if weight > capacity:
            continue
        shifted = best[:capacity + 1 - weight]
        best[weight:] = [kept if kept >= taken + value else taken + value
                         for kept, taken in zip(best[weight:], shifted)]
    return best[capacity]


def search(weights, values, capacity, seed, steps):
    """Returns the value and weight of the selection the search leaves, its evaluations and CPU seconds."""
    env = kalnevora.Env()
    env.seed(seed)
    take = [env.ordinal(0, 1) for _ in weights]
    env.enforce_leq(env.scalar_product(take, env.convert([float(w) for w in weights])), float(capacity), "capacity")
    total = env.scalar_product(take, env.convert([float(v) for v in values]))
    start = time.process_time()
    with contextlib.redirect_stdout(io.StringIO()):
        env.maximize_det(total, steps)
    seconds = time.process_time() - start
    chosen = [round(t.get_value()) for t in take]
    evaluations = env.get_number_evaluations()
    env.end()
    value = sum(v for v, c in zip(values, chosen) if c)
    weight = sum(w for w, c in zip(weights, chosen) if c)
    return value, weight, evaluations, seconds


def main():
    print(f"0/1 knapsacks, weights and values uniform in 1..100, capacity half the total weight; "
          f"search seeds {SEEDS}")
    print(f"{'items':>6} {'steps':>9} {'optimum':>8} {'found per seed':>32} {'gaps % per seed':>34} "
          f"{'median gap %':>13} {'evals':>9} {'cpu s':>7}  goal")
    for size in SIZES:
        weights, values, capacity = instance(size)
        best = optimum(weights, values, capacity)
        for steps in STEPS:
            found, gaps, evaluations, seconds = [], [], [], []
            for seed in SEEDS:
                value, weight, evals, cpu = search(weights, values, capacity, seed, steps)
                # An overweight selection counts as no solution at all.
                found.append(value if weight <= capacity else 0)
                gaps.append((best - found[-1]) / best)
                evaluations.append(evals)
                seconds.append(cpu)
            median = statistics.median(gaps)
            print(f"{size:>6} {steps:>9} {best:>8} {' '.join(f'{v:>6}' for v in found):>32} "
                  f"{' '.join(f'{100 * g:6.2f}' for g in gaps):>34} {100 * median:>13.2f} "
                  f"{int(statistics.median(evaluations)):>9} {statistics.median(seconds):>7.2f}  "
                  f"{'met' if median < GOAL else 'missed'}")


if __name__ == "__main__":
    main()
