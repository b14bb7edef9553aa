"""The grouped-capacity model built from Python: build time and memory per term, and search throughput.

n continuous x_i in [-10, 10] starting at -10; minimise sum_i |x_i - c_i| subject to, for every group of 10
consecutive variables, sum of the group's x <= sum of the group's c - 1. The c_i lie in [-5, 5] and come from
a fixed integer sequence, the same as in bench/cpp/bench_grouped_capacity.cpp, so both print the same
checksum (64-bit FNV-1a over the final values of the x_i and the objective) for the same search.

Terms counted per variable: x_i, x_i - c_i and its absolute value; per group: the group's sum and its
constraint; and the objective's sum (3.2 million terms at 10^6 variables).

    PYTHONPATH=build/lib python3 bench/bench_grouped_capacity.py            the build-cost figures, then the
                                                                             search table (10^3, 10^5 variables)
    PYTHONPATH=build/lib python3 bench/bench_grouped_capacity.py build N    build time and max RSS per term
                                                                             (run in a fresh process)
    PYTHONPATH=build/lib python3 bench/bench_grouped_capacity.py search N STEPS

The build-cost figures of the first form: µs and bytes of maximum RSS per term at 10^5 and 10^6 variables,
each size built in a fresh child process (the maximum RSS of a process only grows), and the ns per
scenario-term update of bench/bench_stochastic.py, run as a child too; the search table beside them gives
the seeded checksums that a change for speed keeps.

Not a test: it prints figures.
"""

import contextlib
import io
import os
import resource
import struct
import subprocess
import sys
import time

import kalnevora

GROUP = 10


def centre(i):
    return -5.0 + 10.0 * (((i * 2654435761) & 0xFFFFFFFF) / 4294967296.0)


def build(env, n):
    x = [env.continuous(-10.0, 10.0, -10.0) for _ in range(n)]
    c = [centre(i) for i in range(n)]
    total = env.sum([env.abs(x[i] - c[i]) for i in range(n)])
    for g in range(0, n - GROUP + 1, GROUP):
        capacity = 0.0
        for k in range(g, g + GROUP):
            capacity += c[k]
        env.enforce_leq(env.sum(x[g:g + GROUP]), capacity - 1.0, "")
    return x, total


def term_count(n):
    return 3 * n + 2 * (n // GROUP) + 1


def checksum(values):
    state = 0xCBF29CE484222325
    for value in values:
        for byte in struct.pack("<d", value):
            state ^= byte
            state = (state * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return f"{state:016x}"


def max_rss_bytes():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def measure_build(n):
    before = max_rss_bytes()
    env = kalnevora.Env()
    start = time.process_time()
    x, total = build(env, n)
    seconds = time.process_time() - start
    terms = term_count(n)
    rss = max_rss_bytes()
    print(f"{n} variables, {terms} terms: build {seconds:.2f} CPU s, {seconds / terms * 1e6:.2f} us per term; "
          f"max RSS {rss / 2**20:.0f} MiB, {rss / terms:.0f} bytes per term "
          f"({(rss - before) / terms:.0f} above the interpreter with the module loaded)")
    env.end()


def measure_search(n, steps):
    env = kalnevora.Env()
    env.seed(1)
    x, total = build(env, n)
    start = time.process_time()
    before = env.get_number_evaluations()
    with contextlib.redirect_stdout(io.StringIO()):
        objective = env.minimize_det(total, steps)
    seconds = time.process_time() - start
    evaluations = env.get_number_evaluations() - before
    digest = checksum([term.get_value() for term in x] + [objective])
    print(f"{n:>10} {steps:>10} {evaluations:>12} {seconds:>10.3f} {evaluations / seconds:>14.0f} "
          f"{1e9 * seconds / evaluations:>10.0f} {objective:>22.17g}  {digest}")
    env.end()


HERE = os.path.dirname(os.path.abspath(__file__))
BUILD_SIZES = (100_000, 1_000_000)


def run_child(script, *arguments):
    sys.stdout.flush()
    subprocess.run([sys.executable, os.path.join(HERE, script), *arguments], check=True)


def build_costs():
    print("build cost per term, each size in a fresh process:")
    for n in BUILD_SIZES:
        run_child("bench_grouped_capacity.py", "build", str(n))
    print("scenario-term updates (bench_stochastic.py):")
    run_child("bench_stochastic.py")
    print()


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "build":
        measure_build(int(sys.argv[2]))
        return
    runs = [(1_000, 1_000_000), (100_000, 100_000)]
    if len(sys.argv) == 4 and sys.argv[1] == "search":
        runs = [(int(sys.argv[2]), int(sys.argv[3]))]
    else:
        build_costs()
    print(f"{'variables':>10} {'steps':>10} {'evaluations':>12} {'cpu s':>10} {'evals/cpu s':>14} {'ns/eval':>10} "
          f"{'objective':>22}  checksum")
    for n, steps in runs:
        measure_search(n, steps)


if __name__ == "__main__":
    main()
