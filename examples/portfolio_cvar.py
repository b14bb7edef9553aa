"""A portfolio that limits its bad years: minimise the conditional value at risk of the loss.

A budget of 1 is split over three risky assets and cash. The returns of the risky assets are random:
bonds and equities are normal, a venture fund is skewed (a gamma variate less a fee, so it loses little
and now and then wins much). The loss of the portfolio is random too; the model minimises its
conditional value at risk at 5 % (the mean loss of the worst 5 % of the scenarios) while it asks for an
expected return of at least 5 %.

Shows random data from two distributions, a budget constraint over continuous weights, the aggregates
that make a random loss a plain number (conditional value at risk, mean) and a reproducible search.

    bash scripts/run-example.sh examples/portfolio_cvar.py
"""

import kalnevora

CASH_RETURN = 0.01
TARGET_RETURN = 0.05
RISK_SHARE = 0.05

# 4000 samples of every random term; the search looks at 300 of them at a time.
env = kalnevora.Env(True)
env.set_stochastic_parameters(4000, 0.0)

returns = {
    "bonds": env.normal(0.03, 0.05),
    "equities": env.normal(0.08, 0.20),
    # Gamma of mean 0.25 and standard deviation about 0.35, capped at 300 %, less a fee of 0.17.
    "venture": env.gamma(0.5, 0.5, 3.0) - 0.17,
}
weights = {name: env.continuous(0.0, 1.0, 0.2) for name in returns}

invested = env.sum(list(weights.values()))
cash = 1.0 - invested
portfolio_return = env.sum([weights[name] * r for name, r in returns.items()]) + cash * CASH_RETURN
loss = -portfolio_return

risk = env.aggregate_cvar(loss, RISK_SHARE, True)
expected_return = env.aggregate_mean(portfolio_return)

env.enforce_leq(invested, 1.0, "budget")
env.enforce_geq(expected_return, TARGET_RETURN, "expected return")


def report(title):
    env.evaluate()
    shares = "   ".join(f"{name} {w.get_value():6.1%}" for name, w in weights.items())
    print(f"{title}: {shares}   cash {cash.get_value():6.1%}")
    print(f"    CVaR {RISK_SHARE:.0%} of the loss {risk.get_value():7.4f}   "
          f"expected return {expected_return.get_value():7.4f}")


report("Start")
# At most 4000 search steps, with a progress line every 1000; the same steps give the same portfolio on
# every run.
env.set_report(1000.0)
env.minimize_det(risk, 4000)
report("Searched")
print(f"Status {env.get_status()}")
env.end()
