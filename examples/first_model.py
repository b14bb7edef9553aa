"""A first deterministic model: a small workshop that makes chairs and tables.

Shows the building blocks every model uses: decision variables, terms built with ordinary Python
operators, constraints, and setting variables by hand to see what the model computes.

    bash scripts/run-example.sh examples/first_model.py
"""

import kalnevora

env = kalnevora.Env()

# Decisions: how many chairs and tables to make this week, and the price of a chair.
chairs = env.ordinal(0, 40, 10)
tables = env.ordinal(0, 20, 5)
chair_price = env.continuous(50.0, 120.0, 80.0)

# Terms: each expression is a new term of the model that follows its inputs.
boards = chairs * 2 + tables * 5
hours = chairs * 1.5 + tables * 4
revenue = chairs * chair_price + tables * (chair_price * 3)
bonus = env.if_(revenue >= 2500, 100, 0)

# Constraints: at most 100 boards and 80 working hours.
env.enforce_leq(boards, 100, "boards")
env.enforce_leq(hours, 80, "hours")
violation = env.infeasbility()
feasible = env.fulfills_all_constraints_posted_so_far()


def report(title):
    print(title)
    print(f"  chairs {chairs.get_value():g}, tables {tables.get_value():g}, chair price {chair_price.get_value():g}")
    print(f"  boards {boards.get_value():g}, hours {hours.get_value():g}")
    print(f"  revenue {revenue.get_value():g}, bonus {bonus.get_value():g}")
    print(f"  feasible {feasible.get_value() == 1.0}, violation {violation.get_value():.3f}")


report("Start:")

# Setting a variable re-evaluates only the terms above it.
chairs.set_value(30)
report("With 30 chairs:")

# Several changes at once: set without evaluating, then evaluate once.
chairs.set_value(20, False)
tables.set_value(14, False)
chair_price.set_value(95.0, False)
env.evaluate()
report("With 20 chairs, 14 tables and a chair price of 95 (more boards and hours than there are):")

env.end()
