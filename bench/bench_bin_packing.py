"""Bins used by the step-limited search on random bin-packing instances, beside first-fit-decreasing and the
lower bound ceil(total size / capacity).

Each instance has N items with integer sizes drawn uniformly from 10..70 by a generator of fixed seed, and
bins of capacity 100. The model is the one of examples/bin_packing.py: a partition over the bins of a
start, the bin loads as `sum_if`, one capacity constraint per bin, and the objective "bins in use, then
fuller bins", searched with `minimize_det` for a fixed step budget. Two starts per instance: first fit in
the items' given order, and first-fit-decreasing itself.

    PYTHONPATH=build/lib python3 bench/bench_bin_packing.py [STEPS]

Not a test: it prints figures. The goal: never more bins than first-fit-decreasing, and the lower bound on
the 50-item instances.
"""

import contextlib
import io
import math
import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))

from bin_packing import bins_used, check, first_fit, first_fit_decreasing, pack  # noqa: E402

SIZES = [50, 200, 1_000]
INSTANCES = [1, 2, 3]
CAPACITY = 100
STEPS = int(sys.argv[1]) if len(sys.argv) > 1 else 50_000


def instance(items, seed):
    generator = random.Random(1000 * items + seed)
    return [generator.randint(10, 70) for _ in range(items)]


def searched(sizes, start):
    began = time.process_time()
    with contextlib.redirect_stdout(io.StringIO()):
        packed = pack(sizes, CAPACITY, STEPS, start)
    seconds = time.process_time() - began
    check(sizes, CAPACITY, packed)
    return bins_used(packed), seconds


def main():
    print(f"step budget {STEPS}, capacity {CAPACITY}, sizes 10..70")
    print(f"{'items':>6} {'inst':>4} {'bound':>6} {'FFD':>5} {'FF':>5} {'FF+search':>10} {'FFD+search':>11}"
          f" {'seconds':>8}")
    for items in SIZES:
        for seed in INSTANCES:
            sizes = instance(items, seed)
            bound = math.ceil(sum(sizes) / CAPACITY)
            ffd_start = first_fit_decreasing(sizes, CAPACITY)
            ff_start = first_fit(sizes, CAPACITY)
            from_ff, seconds = searched(sizes, ff_start)
            from_ffd, _ = searched(sizes, ffd_start)
            print(f"{items:>6} {seed:>4} {bound:>6} {bins_used(ffd_start):>5} {bins_used(ff_start):>5}"
                  f" {from_ff:>10} {from_ffd:>11} {seconds:>8.2f}")


if __name__ == "__main__":
    main()
