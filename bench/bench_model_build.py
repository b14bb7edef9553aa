"""Builds a model of 100,000 terms from Python and measures incremental re-evaluation.

The model is CHAINS independent chains of LENGTH terms: a decision variable followed by LENGTH - 1 operator
terms, each built from the one below it; every chain also reads one shared variable at its foot. Changing
the variable of one chain must touch only the terms of that chain; changing the shared variable touches
every operator term of the model. The script times the build, both changes, and counts the terms whose value
changed by reading every term before and after (the reading is not timed).

    PYTHONPATH=build/lib python3 bench/bench_model_build.py [CHAINS [LENGTH]]

Not a test: it prints figures.
"""

import sys
import time

import kalnevora

CHAINS = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
LENGTH = int(sys.argv[2]) if len(sys.argv) > 2 else 100


def build(env):
    shared = env.continuous(0.0, 10.0, 1.0)
    chains = []
    for c in range(CHAINS):
        chain = [env.continuous(0.0, 10.0, 1.0 + c % 7)]
        term = chain[0] + shared
        chain.append(term)
        for step in range(LENGTH - 2):
            term = term * 1.0001 - step % 3 if step % 2 else term + 0.5
            chain.append(term)
        chains.append(chain)
    return shared, chains


def snapshot(chains):
    return [term.get_value() for chain in chains for term in chain]


def changed(before, after):
    return sum(1 for a, b in zip(before, after) if a != b)


def timed_change(chains, variable, value):
    before = snapshot(chains)
    start = time.perf_counter()
    variable.set_value(value)
    seconds = time.perf_counter() - start
    return seconds, changed(before, snapshot(chains))


def main():
    env = kalnevora.Env()
    start = time.perf_counter()
    shared, chains = build(env)
    build_seconds = time.perf_counter() - start
    terms = sum(len(chain) for chain in chains) + 1
    print(f"model: {CHAINS} chains of {LENGTH} terms, {terms} terms in all (constants of the operators aside)")
    print(f"build: {build_seconds:.3f} s, {build_seconds / terms * 1e6:.2f} us per term")

    # The first evaluation after the build prepares the update queue for the whole model.
    start = time.perf_counter()
    env.evaluate()
    print(f"first evaluate(): {time.perf_counter() - start:.4f} s")

    middle = chains[CHAINS // 2][0]
    seconds, count = timed_change(chains, middle, 9.0)
    print(f"one chain's variable changed: {count} terms changed (expected {LENGTH}, the variable and the "
          f"{LENGTH - 1} terms above it), {seconds * 1e3:.3f} ms")

    seconds, count = timed_change(chains, shared, 2.0)
    print(f"shared variable changed: {count} terms changed (expected {CHAINS * (LENGTH - 1)}), "
          f"{seconds * 1e3:.3f} ms")

    repeats = 200
    start = time.perf_counter()
    for r in range(repeats):
        middle.set_value(1.0 + r % 5)
    per_change = (time.perf_counter() - start) / repeats
    print(f"{repeats} changes of one chain's variable: {per_change * 1e6:.1f} us per change")
    env.end()


if __name__ == "__main__":
    main()
