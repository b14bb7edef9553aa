"""Checks the facility example (examples/facility_lp.py) against the optimum of the same instance.

The optimum comes from two independent sources:
- the mixed-integer program of the instance (binary open variables, continuous shipments) solved by CBC
  (`cbc`, Debian package coinor-cbc), when it is installed; CBC serves this check only and is no dependency
  of the module;
- enumeration of every open/close choice with enough capacity, each priced by the example's own LP term.

    PYTHONPATH=build/lib python3 bench/bench_facility.py [STEPS [WAREHOUSES CUSTOMERS [SEED]]]

Not a test: it prints figures.
"""

import importlib.util
import itertools
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

STEPS = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
SHAPE = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (8, 25)
SEED = int(sys.argv[4]) if len(sys.argv) > 4 else 3

_EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "facility_lp.py")
_spec = importlib.util.spec_from_file_location("facility_lp", _EXAMPLE)
facility = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(facility)


def write_mip(instance, path):
    """The instance in CPLEX LP format: y_i open, x_i_j shipped."""
    fixed, capacity = instance["fixed"], instance["capacity"]
    demand, unit_cost = instance["demand"], instance["unit_cost"]
    m, n = len(fixed), len(demand)
    terms = [f"{fixed[i]} y{i}" for i in range(m)]
    terms += [f"{unit_cost[i][j]} x{i}_{j}" for i in range(m) for j in range(n)]
    lines = ["Minimize", " cost: " + " + ".join(terms), "Subject To"]
    for j in range(n):
        lines.append(f" demand{j}: " + " + ".join(f"x{i}_{j}" for i in range(m)) + f" = {demand[j]}")
    for i in range(m):
        lines.append(f" capacity{i}: " + " + ".join(f"x{i}_{j}" for j in range(n)) + f" - {capacity[i]} y{i} <= 0")
    lines += ["Binaries", " " + " ".join(f"y{i}" for i in range(m)), "End"]
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def cbc_optimum(instance):
    """(objective, seconds), or None without cbc."""
    cbc = shutil.which("cbc")
    if cbc is None:
        return None
    with tempfile.TemporaryDirectory() as folder:
        model, solution = os.path.join(folder, "facility.lp"), os.path.join(folder, "solution.txt")
        write_mip(instance, model)
        start = time.perf_counter()
        subprocess.run([cbc, model, "solve", "solu", solution], check=True, stdout=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
        with open(solution) as result:
            first = result.readline()
    found = re.search(r"Optimal - objective value\s+(\S+)", first)
    if found is None:
        raise RuntimeError(f"cbc did not report an optimum: {first.strip()}")
    return float(found.group(1)), seconds


def enumerated_optimum(instance):
    """The best total over every choice with enough capacity, priced by the model's LP term."""
    model = facility.FacilityModel(instance)
    capacity, demand = instance["capacity"], sum(instance["demand"])
    best = None
    start = time.perf_counter()
    for choice in itertools.product((0, 1), repeat=len(capacity)):
        if sum(c for c, on in zip(capacity, choice) if on) < demand:
            continue
        for variable, on in zip(model.open, choice):
            variable.set_value(on, False)
        model.env.evaluate()
        assert model.status.get_value() == 1
        total = model.total.get_value()
        if best is None or total < best[0]:
            best = (total, [i for i, on in enumerate(choice) if on])
    seconds = time.perf_counter() - start
    model.env.end()
    return best, seconds


def main():
    instance = facility.make_instance(*SHAPE, seed=SEED)
    m, n = SHAPE
    print(f"{m} warehouses, {n} customers (LP of {m * n} columns and {m + n} rows), seed {SEED}")

    model = facility.FacilityModel(instance)
    start = time.process_time()
    found = model.solve(STEPS)
    cpu = time.process_time() - start
    evaluations = model.env.get_number_evaluations()
    opened = model.open_set()
    model.env.end()
    print(f"search, {STEPS} steps: {found:.2f}, open {opened}, {evaluations} evaluations, {cpu:.2f} CPU s "
          f"({1e3 * cpu / max(evaluations, 1):.3f} ms per evaluation)")

    (best, best_open), enumeration_seconds = enumerated_optimum(instance)
    print(f"enumeration of every open/close choice (LP term per choice): {best:.2f}, open {best_open}, "
          f"{enumeration_seconds:.2f} s")
    cbc = cbc_optimum(instance)
    if cbc is None:
        print("cbc: not installed (apt-get install coinor-cbc), MIP check skipped")
    else:
        print(f"cbc, mixed-integer program: {cbc[0]:.2f} in {cbc[1]:.2f} s")
    reference = cbc[0] if cbc is not None else best
    gap = (found - reference) / reference
    gap = 0.0 if abs(gap) < 1e-12 else gap
    print(f"gap of the search to the optimum: {100 * gap:.3f} %")


if __name__ == "__main__":
    main()
