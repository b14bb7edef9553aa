"""Times the stochastic layer: a move of a model over random data, and the creation of random data.

Move: a newsvendor-like model (profit = 5 min(order, demand) - 3 order, demand normal) whose objective is
a scenario aggregate of the random profit over SCENARIOS scenarios (resolution = SCENARIOS, so every sample
is a live scenario). The order is set CHANGES times with `set_value`, which re-evaluates the model; the
figure per scenario is the time of one such move divided by SCENARIOS, once for each aggregate. The same
moves on the deterministic model (demand a constant) give the cost that does not depend on the scenarios.

Creation: the time to build one random term of the default 100,000 samples (draw, stratified
arrangement, data terms and store), for a few distributions.

    PYTHONPATH=build/lib python3 bench/bench_stochastic.py [CHANGES]

Not a test: it prints figures.
"""

import random
import sys
import time

import kalnevora

SCENARIOS = 300
CHANGES = int(sys.argv[1]) if len(sys.argv) > 1 else 2_000
CREATIONS = 5

AGGREGATES = {
    "aggregate_mean": lambda env, t: env.aggregate_mean(t),
    "aggregate_stdev": lambda env, t: env.aggregate_stdev(t),
    "aggregate_cvar(0.05)": lambda env, t: env.aggregate_cvar(t, 0.05, True),
    "aggregate_quantile(0.5)": lambda env, t: env.aggregate_quantile(t, 0.5, False),
    "relative_frequency_geq": lambda env, t: env.aggregate_relative_frequency_geq(t, 60.0),
}


def time_moves(order):
    generator = random.Random(5489)
    start = time.perf_counter()
    for _ in range(CHANGES):
        order.set_value(generator.uniform(0.0, 100.0))
    return (time.perf_counter() - start) / CHANGES


def deterministic_move():
    env = kalnevora.Env()
    order = env.continuous(0.0, 100.0, 50.0)
    profit = env.min([order, env.convert(50.0)]) * 5.0 - order * 3.0
    target = env.sum([profit])
    per_move = time_moves(order)
    target.get_value()
    env.end()
    return per_move


def stochastic_move(aggregate):
    env = kalnevora.Env(True)
    env.set_stochastic_parameters(SCENARIOS, 0.0)
    demand = env.normal(50.0, 10.0)
    order = env.continuous(0.0, 100.0, 50.0)
    profit = env.min([order, demand]) * 5.0 - order * 3.0
    target = aggregate(env, profit)
    per_move = time_moves(order)
    value = target.get_value()
    env.end()
    return per_move, value


def time_creation(make):
    total = 0.0
    for _ in range(CREATIONS):
        env = kalnevora.Env(True)
        start = time.perf_counter()
        term = make(env)
        total += time.perf_counter() - start
        assert len(term.get_values()) == 100_000
        env.end()
    return total / CREATIONS


def main():
    base = deterministic_move()
    print(f"{SCENARIOS} scenarios, {CHANGES} moves; deterministic model {base * 1e6:8.2f} us per move")
    for name, aggregate in AGGREGATES.items():
        per_move, value = stochastic_move(aggregate)
        print(f"{name:26s} {per_move * 1e6:9.2f} us per move   "
              f"{per_move / SCENARIOS * 1e9:7.1f} ns per scenario-term update   "
              f"({(per_move - base) / SCENARIOS * 1e9:7.1f} ns above the deterministic move)   value {value:.6g}")

    print(f"random term of 100,000 samples, mean of {CREATIONS} creations:")
    for name, make in [
        ("normal(0, 1)", lambda e: e.normal(0.0, 1.0)),
        ("continuous_uniform(0, 1)", lambda e: e.continuous_uniform(0.0, 1.0)),
        ("discrete_uniform(0, 1000)", lambda e: e.discrete_uniform(0, 1000)),
        ("gamma(2, 1, 1e9)", lambda e: e.gamma(2.0, 1.0, 1e9)),
    ]:
        print(f"{name:26s} {time_creation(make) * 1e3:9.2f} ms")


if __name__ == "__main__":
    main()
