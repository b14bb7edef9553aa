import math
import os
import re
import struct

import pytest

import kalnevora as k
from overloads import overloads

STEP_LINE = re.compile(
    r"^At step \d+: Objective = -?\d+\.\d{6}; Status = (Feasible|Infeasible \(score = \d+\.\d{6}%\)); "
    r"Evaluations = \d+$")
TIME_LINE = re.compile(
    r"^At time \d+\.\d{6}: Objective = -?\d+\.\d{6}; Status = (Feasible|Infeasible \(score = \d+\.\d{6}%\)); "
    r"Evaluations = \d+$")
UNDEFINED_OBJECTIVE = ("S3: Term value is undefined!\nAn objective or constraint is malformed and cannot be "
                       "evaluated for all allowed variable settings\n")
FLUCTUATING = "Optimization target fluctuates with each setting of stochastic data.\nPlease use a scenario aggregator\n"
SIZES_DIFFER = ("Multi-objective optimization input vectors differ in size.\n"
                "Please make sure all vectors are of the same size\n")
NOT_POSITIVE = "Multi-Objective optimization requires positive scaling factors!"
RANGE_INVERTED = ("Multi-objective optimization quality range is inverted or too small.\n"
                  "Please make sure that your targets for 'fair' and 'excellent' performance are correct\n")


def progress_lines(text, pattern=STEP_LINE):
    lines = [line for line in text.splitlines() if line.startswith("At ")]
    assert lines, text
    for line in lines:
        assert pattern.match(line), line
    return lines


def knapsack(env):
    """Six items of 0 to 5 pieces under a weight limit; returns the value term and the variables."""
    pieces = [env.ordinal(0, 5) for _ in range(6)]
    weight = env.scalar_product(pieces, env.convert([3.0, 4.0, 2.0, 5.0, 1.0, 6.0]))
    value = env.scalar_product(pieces, env.convert([4.0, 5.0, 3.0, 8.0, 1.0, 7.0]))
    env.enforce_leq(weight, 23, "capacity")
    return value, pieces


SIGNATURES = [
    ("minimize", "minimize(self: kalnevora.Env, target: kalnevora.Term, timeLimit: float, lowerBound: float = -1e+20)"
                 " -> float", "Minimize target term"),
    ("minimize_det", "minimize_det(self: kalnevora.Env, target: kalnevora.Term, stepLimit: int, "
                     "lowerBound: float = -1e+20) -> float", "Minimize target term deterministically"),
    ("maximize", "maximize(self: kalnevora.Env, target: kalnevora.Term, timeLimit: float, upperBound: float = 1e+20)"
                 " -> float", "Maximize target term"),
    ("maximize_det", "maximize_det(self: kalnevora.Env, target: kalnevora.Term, stepLimit: int, "
                     "upperBound: float = 1e+20) -> float", "Maximize target term"),
]


@pytest.mark.parametrize("name, signature, doc", SIGNATURES, ids=[entry[0] for entry in SIGNATURES])
def test_single_objective_registrations(name, signature, doc):
    assert [s.replace("List[", "list[") for s in overloads(k.Env, name)] == [signature]
    assert getattr(k.Env, name).__doc__.endswith("\n" + doc + "\n")


@pytest.mark.parametrize("name, limit",
                         [("multi_objective", "timeLimit: float"), ("multi_objective_det", "stepLimit: int")])
def test_multi_objective_registrations(name, limit):
    head = (f"{name}(self: kalnevora.Env, objectives: list[kalnevora.Term], fair: list[float], "
            "excellent: list[float], directionMax: list[bool], ")
    assert [s.replace("List[", "list[") for s in overloads(k.Env, name)] == [
        head + limit + ") -> float", head + "factors: list[float], " + limit + ") -> float"]
    doc = getattr(k.Env, name).__doc__
    assert doc.index("Optimize target objectives") < doc.index("Optimize weighted target objectives")


@pytest.mark.parametrize("method, bound_name", [("minimize_det", "lowerBound"), ("maximize_det", "upperBound")])
def test_step_limited_calls_print_progress_to_sys_stdout(capsys, method, bound_name):
    env = k.Env()
    value, _ = knapsack(env)
    target = value if method == "maximize_det" else -value
    result = getattr(env, method)(target, 3000)
    assert isinstance(result, float)
    assert result == target.get_value()
    assert env.get_status() in (k.bounded, k.timeout)
    progress_lines(capsys.readouterr().out)
    env.end()


def test_time_limited_calls_print_time_lines(capsys):
    env = k.Env()
    value, pieces = knapsack(env)
    env.set_report(0.02)  # a progress line every 20 ms instead of every 50 s
    result = env.maximize(value, 0.2)
    assert isinstance(result, float)
    assert result == value.get_value()
    assert env.get_status() == k.timeout
    progress_lines(capsys.readouterr().out, TIME_LINE)
    assert env.infeasbility().get_value() == 0  # the best assignment found respects the capacity
    env.end()


@pytest.mark.parametrize("post_violated_constraint, status", [(False, k.optimal), (True, k.infeasibleProblem)])
@pytest.mark.parametrize("method", ["minimize", "minimize_det", "maximize", "maximize_det"])
def test_model_without_variables_is_only_evaluated(method, post_violated_constraint, status):
    env = k.Env()
    target = env.convert(5) + 1.5
    if post_violated_constraint:
        env.enforce_leq(target, 0, "too large")
    assert getattr(env, method)(target, 10) == 6.5
    assert env.get_status() == status
    env.end()


def test_failed_feasibility_lists_the_broken_constraints(capsys):
    env = k.Env()
    x = env.ordinal(0, 5)
    env.enforce_geq(x, 10, "at least ten")
    env.enforce_leq(x, 5, "at most five")
    env.enforce_leq(x, -1, "")
    env.minimize_det(x, 500)
    assert env.get_status() == k.infeasibleSolution
    assert capsys.readouterr().out.endswith("The following constraints are infeasible:\nat least ten\n2\n")
    env.end()


@pytest.mark.parametrize(
    "method, bound, reached",
    [("minimize_det", 2.5, lambda v: v <= 2.5), ("maximize_det", 7.5, lambda v: v >= 7.5)],
)
def test_reaching_the_bound_ends_bounded(method, bound, reached):
    env = k.Env()
    x = env.continuous(0, 10)
    y = env.continuous(0, 10)
    result = getattr(env, method)(x + y, 20000, bound)
    assert reached(result)
    assert env.get_status() == k.bounded
    env.end()


def test_running_out_of_steps_ends_timeout():
    env = k.Env()
    x = env.continuous(0, 10)
    result = env.minimize_det(x * x - 4 * x, 200)
    assert result >= -4.0
    assert env.get_status() == k.timeout
    env.end()


def test_undefined_objective_is_malformed():
    env = k.Env()
    x = env.continuous(-2, -1)
    with pytest.raises(k.PyExp) as raised:
        env.minimize_det(env.log(x), 100)
    assert str(raised.value) == UNDEFINED_OBJECTIVE
    assert env.get_status() == k.malformed
    env.end()


def run_reproducible(capsys, seed):
    env = k.Env()
    env.seed(seed)
    value, pieces = knapsack(env)
    result = env.maximize_det(value, 2500)
    outcome = (result, env.get_number_evaluations(), [p.get_value() for p in pieces], env.get_status(),
               capsys.readouterr().out)
    env.end()
    return outcome


def test_step_limited_search_is_reproducible(capsys):
    first = run_reproducible(capsys, 17)
    second = run_reproducible(capsys, 17)
    assert first == second
    progress_lines(first[4])


def test_limits_and_bounds_convert_as_declared():
    env = k.Env()
    x = env.continuous(0, 1)
    assert env.minimize(x, 1, 0) == 0.0  # an int time limit and bound convert to floats
    with pytest.raises(TypeError):
        env.minimize_det(x, 1000.0)
    with pytest.raises(TypeError):
        env.maximize_det(x, 2**63)
    y = env.ordinal(0, 3)
    assert env.maximize_det(target=y, stepLimit=500, upperBound=3) == 3.0
    env.end()


def test_targets_that_cannot_be_optimised():
    env, other = k.Env(), k.Env()
    x = env.continuous(0, 1)
    with pytest.raises(k.PyExp) as raised:
        env.minimize_det(k.Term(), 10)
    assert str(raised.value) == "This term is empty.\n"
    with pytest.raises(k.PyExp) as raised:
        env.minimize_det(other.continuous(0, 1), 10)
    assert str(raised.value) == "This term belongs to another environment.\n"
    with pytest.raises(TypeError):
        env.minimize_det(None, 10)
    env.end()
    with pytest.raises(k.PyExp) as raised:
        env.maximize(x, 1.0)
    assert str(raised.value) == "This environment has ended.\n"
    with pytest.raises(k.PyExp) as raised:
        other.multi_objective_det([x], [0.0], [1.0], [True], 10)
    assert str(raised.value) == "This term belongs to an environment that has ended.\n"
    other.end()


def test_random_targets_are_refused():
    env = k.Env(True)
    r = env.normal(0.0, 1.0)
    x = env.continuous(0, 1)
    with pytest.raises(k.PyExp) as raised:
        env.minimize(r, 1.0)
    assert str(raised.value) == FLUCTUATING
    with pytest.raises(k.PyExp) as raised:
        env.multi_objective_det([x, x, r], [0.0] * 3, [1.0] * 3, [True] * 3, 10)
    assert str(raised.value) == ("Multi-objective optimization target fluctuates with each detting of stochastic "
                                 "data.\nPlease use a scenario aggregator\n")
    assert env.get_status() == k.unoptimized
    env.end()


def test_optimum_written_to_a_solution_file(tmp_path):
    env = k.Env()
    value, pieces = knapsack(env)
    env.maximize_det(value, 2000)
    path = tmp_path / "best.bin"
    env.write_solution(str(path))
    assert struct.unpack("=6d", path.read_bytes()) == tuple(p.get_value() for p in pieces)
    assert os.listdir(tmp_path) == ["best.bin"]
    env.end()


def test_initial_solution_starts_the_next_run(tmp_path):
    path = tmp_path / "start.bin"
    path.write_bytes(struct.pack("=d", 7.0))
    env = k.Env()
    x = env.continuous(0, 10)
    env.initialize_solution(str(path))
    # Already beyond the bound where the file puts it: the search has nothing to do.
    assert env.maximize_det(x, 1, 5.0) == 7.0
    assert env.get_status() == k.bounded
    env.end()


# ---------------------------------------------------------------- several objectives

def multi(env, objectives, fair, excellent, direction_max, factors=None, steps=100):
    if factors is None:
        return env.multi_objective_det(objectives, fair, excellent, direction_max, steps)
    return env.multi_objective_det(objectives, fair, excellent, direction_max, factors, steps)


@pytest.mark.parametrize(
    "values, fair, excellent, direction_max, factors, combined",
    [
        ([10.0], [0.0], [10.0], [True], None, 1000.0),                     # excellent: the bound
        ([0.0], [0.0], [10.0], [True], None, 0.0),                         # fair: score and achievement 0
        ([-5.0], [0.0], [10.0], [True], None, 500 * (10 * -0.5 * math.sqrt(1.5) - 5 - 0.5)),
        ([100.0], [0.0], [10.0], [True], None, 500 * (1 + math.log(10) / 10 + 10)),
        ([5.0], [10.0], [5.0], [False], None, 1000.0),                     # minimised, at its excellent level
        ([2.5, 10.0], [0.0, 0.0], [10.0, 10.0], [True, True], None, 500 * (0.5 * 0.5 + 0.5 + 0.25)),
        ([10.0, 10.0], [0.0, 0.0], [10.0, 10.0], [True, True], [1.0, 3.0], 500 * (1 + 0.25)),
        ([-5.0, 10.0], [0.0, 0.0], [10.0, 10.0], [True, True], [1.0, 1.0],
         500 * ((10 * -0.5 * math.sqrt(1.5) - 5) + 0.5 - 0.5)),
    ],
)
def test_combined_target_of_constant_objectives(values, fair, excellent, direction_max, factors, combined):
    env = k.Env()
    objectives = [env.convert(v) for v in values]
    result = multi(env, objectives, fair, excellent, direction_max, factors)
    assert result == pytest.approx(combined, rel=1e-12, abs=1e-9)
    assert env.get_status() == k.optimal
    env.end()


def test_multi_objective_search_balances_objectives():
    env = k.Env()
    x = env.ordinal(0, 10)
    y = env.ordinal(0, 10)
    env.enforce_leq(x + y, 10, "budget")
    result = env.multi_objective_det([x, y], [2.0, 2.0], [5.0, 5.0], [True, True], 5000)
    assert result == pytest.approx(1000.0, abs=1e-6)
    assert env.get_status() == k.bounded
    assert (x.get_value(), y.get_value()) == (5.0, 5.0)  # the only assignment at both excellent levels
    env.end()


@pytest.mark.parametrize(
    "fair, excellent, direction_max, factors, message",
    [
        ([0.0], [1.0, 2.0], [True, True], None, SIZES_DIFFER),
        ([0.0, 0.0], [1.0, 2.0], [True], None, SIZES_DIFFER),
        ([0.0, 0.0], [1.0, 2.0], [True, True], [1.0], SIZES_DIFFER),
        ([0.0, 0.0], [1.0, 2.0], [True, True], [1.0, 0.0], NOT_POSITIVE),
        ([0.0, 0.0], [1.0, 2.0], [True, True], [-1.0, 2.0], NOT_POSITIVE),
        ([5.0, 0.0], [10.0, 1.0], [False, True], None, RANGE_INVERTED),    # minimised: excellent must lie below fair
        ([0.0, 10.0], [1.0, 5.0], [True, True], None, RANGE_INVERTED),
        ([0.0, 3.0], [1.0, 3.0], [True, False], None, RANGE_INVERTED),    # equal levels, either direction
        ([0.0, 3.0], [1.0, 3.0 + 1e-9], [True, True], [1.0, 1.0], RANGE_INVERTED),
    ],
)
@pytest.mark.parametrize("method", ["multi_objective", "multi_objective_det"])
def test_refused_multi_objective_calls(method, fair, excellent, direction_max, factors, message, capsys):
    env = k.Env()
    objectives = [env.continuous(0, 10), env.continuous(0, 10)]
    arguments = [objectives, fair, excellent, direction_max] + ([factors] if factors is not None else []) + [10]
    with pytest.raises(k.PyExp) as raised:
        getattr(env, method)(*arguments)
    assert str(raised.value) == message
    assert env.get_status() == k.unoptimized
    assert capsys.readouterr().out == ""
    env.end()


def test_multi_objective_arguments():
    env = k.Env()
    x = env.continuous(0, 1)
    with pytest.raises(TypeError):
        env.multi_objective_det([x], [0.0], [1.0], [True], 10.0)
    with pytest.raises(TypeError):
        env.multi_objective([x], [0.0], [1.0], [True], [1.0], [2.0], 1.0)
    with pytest.raises(TypeError):
        env.multi_objective([None], [0.0], [1.0], [True], 1.0)
    env.end()
