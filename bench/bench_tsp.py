"""Tour lengths of the search on random Euclidean travelling-salesman instances, next to a plain 2-opt.

The model is the one of examples/tsp.py: a permutation of the cities, and the tour length as a sum of
distance-tensor lookups at consecutive positions. For each size (50, 100, 200 cities) the script draws
three instances (cities uniform in the unit square, seeds 1 to 3) and, from the same start (the cities
in the order given, which is where a new permutation starts), runs

- the search with a fixed step budget (minimize_det), and records the tour length and the CPU time used;
- the search with a fixed CPU-time limit (minimize);
- the search with the step budget and insertion moves only (transition level 0 instead of 0.7: the
  permutation's moves are exchanges of two cities or the move of one city to another position);
- a plain first-improvement 2-opt local search written here, with the CPU time the step-limited search
  used (it stops earlier once no exchange of two edges improves the tour);
- for 50 cities also the best of many 2-opt runs from random starts.

It prints the median over the instances. Not a test: it prints figures.

    PYTHONPATH=build/lib python3 bench/bench_tsp.py [STEPS [SECONDS]]

Defaults: 300000 steps and 3 seconds (about three minutes in all).
"""

import contextlib
import io
import math
import random
import statistics
import sys
import time

import kalnevora

SIZES = [50, 100, 200]
SEEDS = [1, 2, 3]
STEPS = int(sys.argv[1]) if len(sys.argv) > 1 else 300000
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 3.0
RESTARTS = 100


def instance(n, seed):
    rng = random.Random(seed)
    cities = [(rng.random(), rng.random()) for _ in range(n)]
    return [[math.dist(a, b) for b in cities] for a in cities]


def length_of(tour, d):
    return sum(d[tour[p]][tour[(p + 1) % len(tour)]] for p in range(len(tour)))


def search(d, steps=None, seconds=None, transition_level=0.7):
    """Tour length (recomputed from the order found) and CPU seconds of one search from the given order."""
    n = len(d)
    env = kalnevora.Env()
    distances = env.tensor(d)
    tour = env.permutation(n, transition_level).get_permutation()
    length = env.sum([distances[tour[p], tour[(p + 1) % n]] for p in range(n)])
    with contextlib.redirect_stdout(io.StringIO()):
        start = time.process_time()
        if steps is not None:
            env.minimize_det(length, steps)
        else:
            env.minimize(length, seconds)
        used = time.process_time() - start
    order = [int(city.get_value()) for city in tour]
    assert sorted(order) == list(range(n))
    assert abs(length_of(order, d) - length.get_value()) < 1e-9
    env.end()
    return length_of(order, d), used


def two_opt(tour, d, seconds):
    """First-improvement 2-opt: reverse tour[i+1 .. j] while that shortens the tour, until no such
    reversal exists or the CPU time is used. Returns the length and the CPU seconds spent."""
    n = len(tour)
    start = time.process_time()
    improved = True
    while improved and time.process_time() - start < seconds:
        improved = False
        for i in range(n - 1):
            a, b = tour[i], tour[i + 1]
            for j in range(i + 2, n if i > 0 else n - 1):
                c, e = tour[j], tour[(j + 1) % n]
                if d[a][c] + d[b][e] - d[a][b] - d[c][e] < -1e-12:
                    tour[i + 1:j + 1] = reversed(tour[i + 1:j + 1])
                    b = tour[i + 1]
                    improved = True
    return length_of(tour, d), time.process_time() - start


def main():
    print(f"{STEPS} steps; time-limited search {SECONDS:g} s; median of {len(SEEDS)} instances")
    print("| cities | start | search (steps): length, CPU s | search (time) | search (steps, insertions) | "
          "2-opt: length, CPU s | search / 2-opt - 1 | insertions / 2-opt - 1 | best of 2-opt restarts |")
    for n in SIZES:
        rows = []
        for seed in SEEDS:
            d = instance(n, seed)
            stepped, used = search(d, steps=STEPS)
            timed, _ = search(d, seconds=SECONDS)
            inserted, _ = search(d, steps=STEPS, transition_level=0.0)
            opt2, opt2_time = two_opt(list(range(n)), d, used)
            best = None
            if n == 50:
                rng = random.Random(seed)
                restarts = []
                for _ in range(RESTARTS):
                    start = list(range(n))
                    rng.shuffle(start)
                    restarts.append(two_opt(start, d, math.inf)[0])
                best = min(restarts)
            rows.append((length_of(list(range(n)), d), stepped, used, timed, inserted, opt2, opt2_time,
                         stepped / opt2 - 1, inserted / opt2 - 1, best))
        med = [statistics.median(col) if None not in col else None for col in zip(*rows)]
        best_text = f"{med[9]:.3f}" if med[9] is not None else "-"
        print(f"| {n} | {med[0]:.2f} | {med[1]:.3f}, {med[2]:.2f} | {med[3]:.3f} | {med[4]:.3f} | {med[5]:.3f}, "
              f"{med[6]:.3f} | {100 * med[7]:+.1f} % | {100 * med[8]:+.1f} % | {best_text} |")


if __name__ == "__main__":
    main()
