"""Facility location: which warehouses to open, with the transport plan priced by a linear program.

The search decides, for every candidate warehouse, whether it is open (a 0/1 decision variable). For a
given choice the cheapest way to ship every customer's demand from the open warehouses is a linear
program: ship x[i][j] units from warehouse i to customer j, meet each demand exactly, and send no more
out of a warehouse than its capacity times its open variable. That LP is an `lp` term of the model whose
right-hand sides are terms, so every move of the search (one warehouse opened or closed) changes one row
bound and the LP re-solves from its last basis. The search minimises the fixed costs of the open
warehouses plus the LP's transport cost.

    bash scripts/run-example.sh examples/facility_lp.py

bench/bench_facility.py checks the result against the optimum of the same instance as a mixed-integer
program.
"""

import math
import random

import kalnevora

INFINITY = 1e30


def make_instance(warehouses=8, customers=25, seed=3):
    """Random points in the unit square; transport cost per unit is 100 times the distance."""
    rng = random.Random(seed)
    sites = [(rng.random(), rng.random()) for _ in range(warehouses)]
    places = [(rng.random(), rng.random()) for _ in range(customers)]
    demand = [rng.randint(5, 15) for _ in range(customers)]
    return {
        "fixed": [rng.randint(150, 300) for _ in range(warehouses)],
        "capacity": [rng.randint(50, 110) for _ in range(warehouses)],
        "demand": demand,
        "unit_cost": [[round(100 * math.dist(s, p), 2) for p in places] for s in sites],
    }


class FacilityModel:
    """The model of an instance: open variables, the transport LP and the total cost."""

    def __init__(self, instance):
        self.instance = instance
        env = self.env = kalnevora.Env()
        fixed, capacity = instance["fixed"], instance["capacity"]
        demand, unit_cost = instance["demand"], instance["unit_cost"]
        m, n = len(fixed), len(demand)
        self.open = [env.ordinal(0, 1, 1) for _ in range(m)]  # start with every warehouse open

        zero, one = env.convert(0.0), env.convert(1.0)
        # Columns x[i][j], warehouse-major: column i * n + j.
        costs = [env.convert(float(unit_cost[i][j])) for i in range(m) for j in range(n)]
        column_bounds = [zero, env.convert(INFINITY)] * (m * n)
        rows, row_bounds = [], []
        for j in range(n):  # customer j receives exactly its demand
            rows.append([one if column % n == j else zero for column in range(m * n)])
            exact = env.convert(float(demand[j]))
            row_bounds += [exact, exact]
        for i in range(m):  # warehouse i ships at most its capacity while open, nothing while closed
            rows.append([one if column // n == i else zero for column in range(m * n)])
            row_bounds += [env.convert(-INFINITY), self.open[i] * float(capacity[i])]
        self.transport = env.lp(costs, column_bounds, row_bounds, rows, False)

        self.total = env.sum([self.open[i] * float(fixed[i]) for i in range(m)]) + self.transport.get_objective()
        # Enough capacity for all demand keeps the LP feasible.
        env.enforce_geq(env.sum([self.open[i] * float(capacity[i]) for i in range(m)]), float(sum(demand)),
                        "capacity")
        self.status = self.transport.get_solution_status()

    def open_set(self):
        return [i for i, variable in enumerate(self.open) if variable.get_value() == 1]

    def solve(self, steps=3000):
        return self.env.minimize_det(self.total, steps)


def main():
    instance = make_instance()
    model = FacilityModel(instance)
    print(f"{len(instance['fixed'])} warehouses, {len(instance['demand'])} customers, "
          f"total demand {sum(instance['demand'])}")
    print(f"All open: cost {model.total.get_value():.2f}")
    cost = model.solve()
    print(f"After the search: cost {cost:.2f}, open warehouses {model.open_set()}, "
          f"LP status {model.status.get_value():g}")
    shipped = model.transport.get_solution()
    n = len(instance["demand"])
    for i in model.open_set():
        load = sum(shipped[i * n + j].get_value() for j in range(n))
        print(f"  warehouse {i}: ships {load:g} of {instance['capacity'][i]}")
    model.env.end()


if __name__ == "__main__":
    main()
