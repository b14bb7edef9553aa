"""A portfolio: split a budget over four assets to balance expected return against risk.

Shows a convex combination: four weights that are never negative and always sum to 1, whatever values
the search gives the variables underneath. The target is the expected return less a multiple of the
variance of the return (the weights' quadratic form with the covariance matrix). A split of a whole
number of lots over the same assets follows.

    bash scripts/run-example.sh examples/portfolio.py
"""

import kalnevora

ASSETS = ["bonds", "equities", "property", "cash"]
RETURNS = [0.04, 0.09, 0.07, 0.02]
COVARIANCE = [
    [0.0040, 0.0010, 0.0008, 0.0000],
    [0.0010, 0.0400, 0.0120, 0.0000],
    [0.0008, 0.0120, 0.0250, 0.0000],
    [0.0000, 0.0000, 0.0000, 0.0001],
]
RISK_AVERSION = 3.0
N = len(ASSETS)


def mean_variance(env, weights):
    expected = env.scalar_product(weights, env.convert(RETURNS))
    variance = env.sum([weights[a] * weights[b] * COVARIANCE[a][b] for a in range(N) for b in range(N)])
    return expected, variance, expected - RISK_AVERSION * variance


def report(title, weights, expected, variance):
    shares = ", ".join(f"{name} {w.get_value():6.1%}" for name, w in zip(ASSETS, weights))
    print(f"{title}: {shares} | return {expected.get_value():.4f}, variance {variance.get_value():.5f}")


env = kalnevora.Env()
mix = env.convex_combination([0.25, 0.25, 0.25, 0.25])
weights = mix.get_combination()
expected, variance, target = mean_variance(env, weights)
report("Equal weights", weights, expected, variance)

# A reproducible search of at most 3000 steps.
env.maximize_det(target, 3000)
report("Searched", weights, expected, variance)
print(f"The weights sum to {sum(w.get_value() for w in weights):.12f}")
env.end()

# The same trade-off in whole lots: 20 lots over the four assets.
env = kalnevora.Env()
lots = env.split_total([5, 5, 5, 5], 20)
parts = lots.get_combination()
fractions = [part * (1.0 / 20) for part in parts]
expected, variance, target = mean_variance(env, fractions)
env.maximize_det(target, 3000)
print("Searched lots: " + ", ".join(f"{name} {int(p.get_value())}" for name, p in zip(ASSETS, parts)) +
      f" (of {sum(int(p.get_value()) for p in parts)})")
env.end()
