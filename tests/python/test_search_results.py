"""What a search leaves behind: the returned value, the variables, the terms and the status describe one
state; a clean-up never leaves a worse or a half-tried solution; Ctrl-C ends a search at once."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import kalnevora as k


def squares_model(env, n):
    xs = [env.continuous(0.0, 10.0) for _ in range(n)]
    return xs, env.sum([(x - 3.3) * (x - 3.3) for x in xs])


def test_objective_is_what_the_variables_give():
    # Near the optimum the squares change by far less than 1e-8 per move; the sum must follow every
    # change, or it drifts away from its elements (it used to end below zero here).
    env = k.Env()
    xs, objective = squares_model(env, 100)
    env.set_report(1e12)
    result = env.minimize_det(objective, 100000)
    recomputed = sum((x.get_value() - 3.3) ** 2 for x in xs)
    assert result == objective.get_value()
    assert result >= 0
    assert result == pytest.approx(recomputed, rel=1e-9, abs=1e-12)
    assert env.get_status() == k.StatusType.timeout


def fixed_charge(env, supply, demand):
    """Each source's supply is split over the customers; a shipment costs per unit plus a fixed charge."""
    rows = [env.split_total(len(demand), s).get_combination() for s in supply]
    cost = env.sum([(1 + (3 * i + 5 * j) % 7) * x + env.if_(x > 0, 10 + (2 * i + 3 * j) % 9, 0)
                    for i, row in enumerate(rows) for j, x in enumerate(row)])
    for j, d in enumerate(demand):
        env.enforce_eq(env.sum([row[j] for row in rows]), d, f"customer {j}")
    return rows, cost


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_a_feasible_status_means_every_constraint_holds(seed):
    supply = [20, 35, 25, 30]
    demand = [10, 25, 15, 20, 30, 10]
    env = k.Env()
    rows, cost = fixed_charge(env, supply, demand)
    env.seed(seed)
    env.set_report(1e12)
    result = env.minimize_det(cost, 10000)
    received = [sum(row[j].get_value() for row in rows) for j in range(len(demand))]
    assert result == cost.get_value()
    if env.get_status() != k.StatusType.infeasibleSolution:
        assert received == demand
        assert env.infeasbility().get_value() == 0
    else:
        assert received != demand


def bounded_at_zero(env):
    x = env.continuous(0.0, 1.0)
    return [x], x, 0.0


def bounded_with_constraint(env):
    x = env.continuous(0.0, 1.0)
    y = env.continuous(0.0, 1.0)
    env.enforce_geq(x + y, 0.5, "enough")
    return [x, y], x * x + y * y, 0.0


def square_far_from_bound(env):
    xs, objective = squares_model(env, 5)
    return xs, objective, -1.0


@pytest.mark.parametrize("model", [bounded_at_zero, bounded_with_constraint, square_far_from_bound])
@pytest.mark.parametrize("steps", [200, 3000])
def test_clean_up_leaves_the_best_solution(model, steps):
    def run(clean):
        env = k.Env()
        variables, objective, bound = model(env)
        env.set_report(1e12)
        if clean:
            env.clean_solution()
        result = env.minimize_det(objective, steps, bound)
        state = (result, objective.get_value(), [v.get_value() for v in variables], env.get_status(),
                 env.infeasbility().get_value())
        env.end()
        return state

    plain = run(False)
    cleaned = run(True)
    result, value, _, status, violation = cleaned
    assert result == value
    assert result <= plain[0]
    assert violation == 0
    assert status == (k.StatusType.bounded if result <= 0.0 else k.StatusType.timeout)


def test_a_bounded_search_stays_at_its_bound_after_the_clean_up():
    env = k.Env()
    x = env.continuous(0.0, 1.0)
    env.clean_solution()
    assert env.minimize_det(x, 200, 0.0) == 0.0
    assert x.get_value() == 0.0
    assert env.get_status() == k.StatusType.bounded


class InterruptingStdout:
    """A sys.stdout whose first write is interrupted, as a write to a full pipe is by Ctrl-C."""

    def __init__(self):
        self.text = []
        self.interrupted = False

    def write(self, text):
        if not self.interrupted:
            self.interrupted = True
            raise KeyboardInterrupt
        self.text.append(text)

    def flush(self):
        pass


def test_an_interrupted_write_ends_the_search_and_loses_no_output(monkeypatch, capsys):
    env = k.Env()
    xs, objective = squares_model(env, 20)
    start = objective.get_value()
    env.set_report(1)  # a progress line at every step
    out = InterruptingStdout()
    monkeypatch.setattr(sys, "stdout", out)
    with pytest.raises(KeyboardInterrupt):
        env.minimize_det(objective, 10 ** 9)
    # The model keeps the best solution found, and its terms describe it.
    assert objective.get_value() == pytest.approx(sum((x.get_value() - 3.3) ** 2 for x in xs), rel=1e-12)
    assert objective.get_value() <= start
    assert env.get_status() == k.StatusType.timeout
    assert out.text == []
    # The line that could not be written comes first in the next call's output.
    monkeypatch.undo()
    env.set_report(1e12)
    env.minimize_det(objective, 10)
    written = capsys.readouterr().out
    assert written.startswith("At step ")


CHILD = textwrap.dedent("""
    import os, sys, time
    import kalnevora
    env = kalnevora.Env()
    xs = [env.continuous(0.0, 10.0) for _ in range(200)]
    objective = env.sum([(x - 3.3) * (x - 3.3) for x in xs])
    start = objective.get_value()
    env.set_report(float(sys.argv[1]))
    sys.stderr.write("ready\\n")
    sys.stderr.flush()
    try:
        env.minimize(objective, 60)
        sys.stderr.write("not interrupted\\n")
    except KeyboardInterrupt:
        recomputed = sum((x.get_value() - 3.3) ** 2 for x in xs)
        consistent = abs(objective.get_value() - recomputed) <= 1e-9 * max(1.0, recomputed)
        sys.stderr.write(f"interrupted {consistent} {objective.get_value() < start} {env.get_status()}\\n")
        sys.stderr.flush()
        if sys.argv[2] == "exit":
            os._exit(0)  # standard output is a pipe nobody reads: do not wait for it at exit
        env.set_report(1e12)
        env.minimize_det(objective, 5)
        print("later output")
""")


@pytest.mark.parametrize("report, ending", [
    ("50", "continue"),     # no progress line is due; output is read after the child ends
    ("1e-9", "exit"),       # a progress line at every check, into a pipe nobody reads until it is full
])
def test_ctrl_c_ends_a_search_at_once(tmp_path, report, ending):
    script = tmp_path / "child.py"
    script.write_text(CHILD)
    child = subprocess.Popen([sys.executable, str(script), report, ending], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    try:
        assert child.stderr.readline() == b"ready\n"
        time.sleep(1.0)
        child.send_signal(signal.SIGINT)
        if ending == "exit":
            assert child.wait(timeout=20) == 0
            out, errors = b"", child.stderr.read()
        else:
            out, errors = child.communicate(timeout=20)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert errors == b"interrupted True True StatusType.timeout\n"
    if ending == "continue":
        assert out.endswith(b"later output\n")
