"""How close a step-limited search over a permutation comes to the best single-machine schedule.

The model is the one of examples/scheduling.py: order n jobs to minimise the weighted sum of completion
times, each job's completion time being a sum over comparisons of positions read from the permutation's
inverse. Without precedences the best order is known: jobs by increasing duration over weight. For every
size the script draws five instances (seeds 1 to 5; the same seed drives the search), runs minimize_det
with each step budget, and prints the median gap to the best cost, the worst gap, and how many moves the
search evaluated per second of CPU time spent in the call.

    PYTHONPATH=build/lib python3 bench/bench_scheduling.py [STEPS ...]

Sizes 20, 50 and 100; without arguments the budget is 2000 steps (about a minute in all). Not a test: it prints figures.
"""

import contextlib
import io
import random
import statistics
import sys
import time

import kalnevora

SIZES = [20, 50, 100]
SEEDS = [1, 2, 3, 4, 5]
BUDGETS = [int(a) for a in sys.argv[1:]] or [2000]
GOAL = 0.01


def instance(n, seed):
    generator = random.Random(seed)
    durations = [generator.randint(1, 20) for _ in range(n)]
    weights = [generator.randint(1, 10) for _ in range(n)]
    return durations, weights


def cost_of(order, durations, weights):
    done, total = 0, 0
    for job in order:
        done += durations[job]
        total += weights[job] * done
    return total


def best_cost(durations, weights):
    order = sorted(range(len(durations)), key=lambda job: durations[job] / weights[job])
    return cost_of(order, durations, weights)


def search(durations, weights, seed, steps):
    """The cost found, the cost of the order found (recomputed here), evaluations and CPU seconds."""
    n = len(durations)
    env = kalnevora.Env()
    env.seed(seed)
    schedule = env.permutation(n)
    position = schedule.get_permutation_inverse()
    completion = [env.sum([(position[i] <= position[j]) * durations[i] for i in range(n)]) for j in range(n)]
    cost = env.scalar_product(completion, env.convert(weights))
    with contextlib.redirect_stdout(io.StringIO()):
        start = time.process_time()
        found = env.minimize_det(cost, steps)
        cpu = time.process_time() - start
    order = [int(term.get_value()) for term in schedule.get_permutation()]
    evaluations = env.get_number_evaluations()
    env.end()
    return found, cost_of(order, durations, weights), evaluations, cpu


def main():
    print(f"{'jobs':>5} {'steps':>7} {'median gap':>11} {'worst gap':>10} {'evaluations':>12} {'moves/s':>10}")
    for steps in BUDGETS:
        for n in SIZES:
            gaps, rates, counts = [], [], []
            for seed in SEEDS:
                durations, weights = instance(n, seed)
                best = best_cost(durations, weights)
                found, recomputed, evaluations, cpu = search(durations, weights, seed, steps)
                # The model's reading of the cost must agree with the order it reports.
                assert abs(found - recomputed) < 1e-6 * recomputed, (n, seed, found, recomputed)
                gaps.append((recomputed - best) / best)
                counts.append(evaluations)
                rates.append(evaluations / cpu if cpu > 0 else float("inf"))
            median = statistics.median(gaps)
            mark = "" if median < GOAL else "   (goal 1 % missed)"
            print(f"{n:5d} {steps:7d} {median:10.3%} {max(gaps):9.3%} {int(statistics.median(counts)):12d} "
                  f"{statistics.median(rates):10.0f}{mark}")


if __name__ == "__main__":
    main()
