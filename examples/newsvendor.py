"""A newsvendor: how many papers to order when tomorrow's demand is uncertain.

Every paper costs 3 and sells for 5; papers left over are worth nothing. Ordering too few loses sales,
ordering too many wastes papers. The demand is random, so the profit is random too: the model cannot
optimise it directly, but it can optimise a scenario aggregate of it, here the expected profit.

Shows random data (a normal demand), a term that varies with the scenarios, scenario aggregates (mean,
quantile, relative frequency) that turn it back into plain numbers, and a search over them.

    bash scripts/run-example.sh examples/newsvendor.py
"""

from statistics import NormalDist

import kalnevora

PRICE, COST = 5.0, 3.0

# A stochastic environment keeps 2000 samples of every random term; the search looks at 300 of them at
# a time (the live scenarios).
env = kalnevora.Env(True)
env.set_stochastic_parameters(2000, 0.0)

demand = env.normal(50.0, 10.0)
order = env.continuous(0.0, 100.0, 30.0)

sold = env.min([order, demand])
profit = sold * PRICE - order * COST

# Plain numbers made of the random profit: its mean, the profit of a bad day (5 % of the days are worse)
# and the share of days on which every paper is sold.
expected_profit = env.aggregate_mean(profit)
bad_day = env.aggregate_quantile(profit, 0.05, False)
sold_out = env.aggregate_relative_frequency_geq(demand - order, 0.0)


def report(title):
    print(f"{title}: order {order.get_value():5.1f}   expected profit {expected_profit.get_value():6.2f}   "
          f"bad day {bad_day.get_value():6.2f}   sold out on {sold_out.get_value():4.0%} of the days")


env.evaluate()
samples = demand.get_values()
print(f"{len(samples)} demand samples, mean {sum(samples) / len(samples):.2f}")

for quantity in (30.0, 40.0, 50.0, 60.0, 70.0):
    order.set_value(quantity)
    report("By hand")

# The search varies the order to maximise the expected profit, 500 steps at most.
env.maximize_det(expected_profit, 500)
report("Searched")

# The textbook answer: order up to the demand's quantile at (price - cost) / price.
best = NormalDist(50.0, 10.0).inv_cdf((PRICE - COST) / PRICE)
print(f"The best order for this demand is about {best:.1f}")

env.end()
