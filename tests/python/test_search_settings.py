import os
import re
import struct
import subprocess
import sys

import pytest

import kalnevora as k
from overloads import overloads, parameters

ENDED_ENVIRONMENT = "This environment has ended.\n"
NOT_A_VARIABLE = "Must provide a variable to set variable priority!"
DEFAULT_BIASES = [206, 0, 0, 250, 250, 1000, 206, 75, 206, 151, 0, 250, 750, 500, 175]


def reported_biases(env):
    return env.get_parameters()[11::12]


SIGNATURES = [
    ("set_default_parameters", ["set_default_parameters(self: kalnevora.Env, arg0: list[float]) -> None"],
     ["Set parameters by list of values"]),
    ("get_parameters", ["get_parameters(self: kalnevora.Env) -> list[float]"], ["Get parameter vector"]),
    ("set_parameters", ["set_parameters(self: kalnevora.Env, arg0: str) -> None",
                        "set_parameters(self: kalnevora.Env, arg0: list[float]) -> None"],
     ["Set parameters by reading a parameter file", "Set parameters by list of values"]),
    ("set_local_improvement_size", ["set_local_improvement_size(self: kalnevora.Env, arg0: float) -> None"], [""]),
    ("set_global_improvement_size", ["set_global_improvement_size(self: kalnevora.Env, arg0: float) -> None"], [""]),
    ("set_exploration_size", ["set_exploration_size(self: kalnevora.Env, arg0: float, arg1: float) -> None"], [""]),
    ("set_restart_size", ["set_restart_size(self: kalnevora.Env, arg0: float, arg1: float) -> None"], [""]),
    ("set_restart_likelihood", ["set_restart_likelihood(self: kalnevora.Env, arg0: float) -> None"], [""]),
    ("initialize_solution", ["initialize_solution(self: kalnevora.Env, arg0: str) -> None"], [""]),
    ("write_solution", ["write_solution(self: kalnevora.Env, arg0: str) -> None"], [""]),
    ("remove_categorical",
     ["remove_categorical(self: kalnevora.Env, arg0: list[kalnevora.Term], arg1: list[kalnevora.Term], "
      "arg2: list[int]) -> None",
      "remove_categorical(self: kalnevora.Env, arg0: kalnevora.Term, arg1: kalnevora.Term, arg2: int) -> None"],
     ["remove values from categorical variables when conditions are met upon best update",
      "remove value from categorical variable when condition is met upon best update"]),
    ("variable_assignment_preference",
     ["variable_assignment_preference(self: kalnevora.Env, arg0: kalnevora.Term, arg1: kalnevora.Term, "
      "arg2: kalnevora.Term) -> None"], [""]),
    ("variable_priority",
     ["variable_priority(self: kalnevora.Env, arg0: kalnevora.Term, arg1: kalnevora.Term) -> None"], [""]),
    ("variable_block", ["variable_block(self: kalnevora.Env, arg0: kalnevora.Term, arg1: kalnevora.Term) -> None"],
     [""]),
    ("set_report",
     ["set_report(self: kalnevora.Env, interval: float, terms: list[kalnevora.Term] = [], "
      "names: list[str] = []) -> None"],
     ["Set reporting interval (in seconds), list of deterministic terms to report, and their names"]),
]


def docstrings(name):
    """The docstring of each overload, in order ("" for none)."""
    doc = getattr(k.Env, name).__doc__
    numbered = r"\d+\. " if "Overloaded function." in doc else ""
    chunks = re.split(rf"^{numbered}{re.escape(name)}\(.*$", doc, flags=re.MULTILINE)[1:]
    return [chunk.strip() for chunk in chunks]


@pytest.mark.parametrize("name, signatures, docs", SIGNATURES, ids=[entry[0] for entry in SIGNATURES])
def test_registrations(name, signatures, docs):
    # Annotations of lists read List[...] in older binding versions.
    assert [s.replace("List[", "list[") for s in overloads(k.Env, name)] == signatures
    assert docstrings(name) == docs


def test_default_parameters_and_their_printout(capfd):
    env = k.Env()
    values = env.get_parameters()
    assert len(values) == 180
    assert all(isinstance(v, float) for v in values)
    assert values[11::12] == DEFAULT_BIASES
    assert [v for i, v in enumerate(values) if i % 12 != 11] == [0.0] * 165
    printed = capfd.readouterr().out
    assert printed.startswith("11:206(1.7346,0.15) 23:0(-100,1) 35:0(-100,1) 47:250(2.19722,0.1) ")
    assert " 71:1000(100,3.72008e-44) " in printed
    assert printed.endswith(" 179:175(1.38629,0.2) \n")
    env.end()


@pytest.mark.parametrize(
    "setter, arguments, changed",
    [
        ("set_local_improvement_size", (0.5,), {0: 75, 6: 75}),
        ("set_global_improvement_size", (0,), {4: 1000}),
        ("set_global_improvement_size", (-2.0,), {4: 1000}),
        ("set_restart_likelihood", (1,), {12: 0}),
        ("set_restart_likelihood", (5.0,), {12: 0}),
        ("set_exploration_size", (0.25, 2), {8: 151, 9: 0}),
        ("set_restart_size", (0.25, 2), {8: 151, 9: 0}),
        ("set_restart_size", (0.01, 0.5), {8: 500, 9: 75}),
    ],
)
def test_setters_change_only_their_models(setter, arguments, changed):
    env = k.Env()
    getattr(env, setter)(*arguments)
    expected = list(DEFAULT_BIASES)
    for model, bias in changed.items():
        expected[model] = bias
    assert reported_biases(env) == expected
    env.end()


def test_restart_size_is_exploration_size():
    one, two = k.Env(), k.Env()
    one.set_exploration_size(0.3, 0.7)
    two.set_restart_size(0.3, 0.7)
    assert one.get_parameters() == two.get_parameters()
    one.end()
    two.end()


def test_parameter_lists():
    env = k.Env()
    env.set_default_parameters([0.5] * 15)
    assert env.get_parameters() == [75.0 if i % 12 == 11 else 0.0 for i in range(180)]
    env.set_default_parameters([0.0] * 15 + [1.0])
    assert reported_biases(env) == [1000] * 15

    table = [0.0] * 180
    table[11] = -100.0
    env.set_parameters(table)
    assert reported_biases(env) == [0] + [75] * 14
    for size in (1, 179, 181, 192):
        with pytest.raises(k.PyExp) as raised:
            env.set_parameters([1.0] * size)
        assert str(raised.value) == "Error in Parameter Structure!\n"
    assert reported_biases(env) == [0] + [75] * 14

    env.set_parameters([])
    assert reported_biases(env) == DEFAULT_BIASES

    user = [0] * 191
    user[11::12] = [250] * 15
    env.set_parameters(user)  # the user form of a parameter file, in list form
    assert reported_biases(env) == [250] * 15

    with pytest.raises(k.PyExp) as raised:
        env.set_default_parameters([0.5] * 14)
    assert str(raised.value) == "set_default_parameters needs one likelihood for each of the 15 move models!\n"
    assert reported_biases(env) == [250] * 15
    env.end()


def test_parameter_files(tmp_path):
    env = k.Env()
    good = tmp_path / "params.txt"
    good.write_text("\n".join(["0,0,0,0,0,0,0,0,0,0,0,500"] * 15 + ["10,10,10,10,10,10,10,10,10,10,10"]) + "\n")
    env.set_parameters(str(good))
    assert reported_biases(env) == [75] * 15

    valid = good.read_text()
    cases = [
        ("missing.txt", None, "there is no such file"),
        ("short.txt", "1,2,3\n", "it holds 3 values instead of 191"),
        ("long.txt", valid + "7\n", "it holds 192 values instead of 191"),
        ("fraction.txt", "0.75" + valid[1:], 'value 1 (line 1) is not a whole number in the 32-bit range: "0.75"'),
        ("exponent.txt", "1e3" + valid[1:], 'value 1 (line 1) is not a whole number in the 32-bit range: "1e3"'),
        ("letter.txt", valid.replace("500", "five", 1), 'value 12 (line 1) is not a whole number in the 32-bit range: "five"'),
        ("blank.txt", valid.replace(",0,", ", 0,", 1), 'value 2 (line 1) is not a whole number in the 32-bit range: " 0"'),
        ("empty.txt", valid.replace(",0,", ",,", 1), 'value 2 (line 1) is not a whole number in the 32-bit range: ""'),
        ("big.txt", "99999999999" + valid[1:], 'value 1 (line 1) is not a whole number in the 32-bit range: "99999999999"'),
    ]
    for name, content, fault in cases:
        path = tmp_path / name
        if content is not None:
            path.write_text(content)
        with pytest.raises(k.PyExp) as raised:
            env.set_parameters(str(path))
        assert str(raised.value) == (f"Cannot read the parameter file {path}: {fault}!\n"
                                     "A parameter file holds 191 integers separated by commas and line breaks\n")
        assert reported_biases(env) == [75] * 15
    env.end()


def test_report_settings():
    env = k.Env()
    x = env.continuous(0, 1)
    labels = ["x", "x squared"]
    env.set_report(1.0, [x, x * x], labels)
    env.set_report(1.0, names=labels, terms=[x, x * x])
    env.set_report(5.0)
    with pytest.raises(k.PyExp) as raised:
        env.set_report(1.0, [x], labels)
    assert str(raised.value) == (
        "Error in set_report! The vectors of terms and their associated IDs must have the same length!\n")
    with pytest.raises(k.PyExp) as raised:
        env.set_report(1.0, [k.Term()], ["empty"])
    assert str(raised.value) == "This term is empty.\n"
    with pytest.raises(TypeError):
        env.set_report(1.0, [x], [3])
    env.end()


def test_report_refuses_random_terms():
    env = k.Env(True)
    r = env.normal(0.0, 1.0)
    with pytest.raises(k.PyExp) as raised:
        env.set_report(1.0, [env.convert(1), r], ["one", "r"])
    assert str(raised.value) == "Error in set_report! Cannot report values of terms that represent distributions!\n"
    env.end()


def test_write_solution_writes_raw_doubles(tmp_path):
    env = k.Env()
    path = tmp_path / "solution.bin"
    env.write_solution(str(path))
    assert not path.exists()

    env.continuous(0, 10, 2.5)
    env.ordinal(0, 10, 7)
    env.categorical(0, 10, [3, 8], 8)
    env.write_solution(str(path))
    data = path.read_bytes()
    assert len(data) == 24
    assert struct.unpack("=3d", data) == (2.5, 7.0, 8.0)
    assert os.listdir(tmp_path) == ["solution.bin"]

    with pytest.raises(k.PyExp) as raised:
        env.write_solution(str(tmp_path / "missing" / "solution.bin"))
    assert str(raised.value) == f"Cannot write the solution file {tmp_path / 'missing' / 'solution.bin'}!\n"
    env.end()


def test_initialize_solution_messages(tmp_path, capfd):
    env = k.Env()
    env.continuous(0, 10)
    env.continuous(0, 10)
    missing = tmp_path / "missing.bin"
    env.initialize_solution(str(missing))
    assert capfd.readouterr().out == (
        f"reading initial solution\nREADING INITIAL FROM {missing}\ncould not read initial solution!\n")

    short = tmp_path / "short.bin"
    short.write_bytes(struct.pack("=d", 1.0))
    env.initialize_solution(str(short))
    assert capfd.readouterr().out.endswith("could not read initial solution!\n")

    good = tmp_path / "good.bin"
    good.write_bytes(struct.pack("=2d", 1.0, 2.0))
    env.initialize_solution(str(good))
    assert capfd.readouterr().out == f"reading initial solution\nREADING INITIAL FROM {good}\n"
    env.end()


def test_write_solution_never_writes_through_a_link(tmp_path):
    env = k.Env()
    env.continuous(0, 10, 2.5)
    precious = tmp_path / "precious.txt"
    precious.write_text("precious")
    target = tmp_path / "solution.bin"
    # A link where earlier versions put their helper file, and a link at the target itself.
    (tmp_path / "solution.bin.help").symlink_to(precious)
    env.write_solution(str(target))
    assert precious.read_text() == "precious"
    assert struct.unpack("=d", target.read_bytes()) == (2.5,)
    target.unlink()
    target.symlink_to(precious)
    env.write_solution(str(target))
    assert not target.is_symlink()
    assert struct.unpack("=d", target.read_bytes()) == (2.5,)
    assert precious.read_text() == "precious"
    assert sorted(os.listdir(tmp_path)) == ["precious.txt", "solution.bin", "solution.bin.help"]
    env.end()


# Run in a child process: before they were refused, a FIFO stalled the call and /dev/zero was read until memory
# ran out.
NOT_A_FILE = """
import os, sys
import kalnevora as k
kind, call, path = sys.argv[1:4]
if kind == "fifo":
    os.mkfifo(path)
elif kind == "device":
    os.symlink("/dev/zero", path)
else:
    os.mkdir(path)
env = k.Env()
env.continuous(0, 1)
try:
    getattr(env, call)(path)
    print("accepted")
except k.PyExp as error:
    print(error, end="")
"""


@pytest.mark.parametrize("kind", ["fifo", "device", "directory"])
@pytest.mark.parametrize("call, refusal", [
    ("initialize_solution", "Cannot read the initial solution {}: it is not a regular file!\n"),
    ("set_parameters", "Cannot read the parameter file {}: it is not a regular file!\n"
                       "A parameter file holds 191 integers separated by commas and line breaks\n"),
])
def test_only_regular_files_are_read(tmp_path, kind, call, refusal):
    path = tmp_path / "input"
    result = subprocess.run([sys.executable, "-c", NOT_A_FILE, kind, call, str(path)], capture_output=True,
                            text=True, timeout=60, env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert result.stdout.endswith(refusal.format(path)), result.stdout + result.stderr


@pytest.mark.parametrize("hint", ["variable_priority", "variable_block", "variable_assignment_preference"])
def test_hints_need_a_decision_variable(hint):
    env = k.Env()
    x = env.continuous(0, 1)
    flag = env.convert(True)
    extra = (flag,) if hint == "variable_assignment_preference" else ()
    # A block is a Boolean term.
    second = flag if hint == "variable_block" else env.convert(1)
    getattr(env, hint)(x, second, *extra)
    for not_a_variable in (env.convert(3), x + 1, k.Term()):
        with pytest.raises(k.PyExp) as raised:
            getattr(env, hint)(not_a_variable, second, *extra)
        assert str(raised.value) == NOT_A_VARIABLE
    with pytest.raises(TypeError):
        getattr(env, hint)(None, second, *extra)
    env.end()


def test_remove_categorical_forms():
    env = k.Env()
    a, b = env.categorical(0, 5), env.categorical(0, 5)
    condition = env.convert(0)
    env.remove_categorical(condition, a, 2)
    env.remove_categorical([condition, condition], [a, b], [1, 4])
    env.remove_categorical([], [], [])
    with pytest.raises(k.PyExp) as raised:
        env.remove_categorical([condition, condition], [a, b], [1])
    assert str(raised.value) == "Error in Env::Remove_categorical!\nVector sizes do not match\n"
    with pytest.raises(TypeError):
        env.remove_categorical(condition, a, 2.0)
    with pytest.raises(TypeError):
        env.remove_categorical([condition], a, [1])
    env.end()


def test_search_settings_after_end(tmp_path):
    env = k.Env()
    x = env.continuous(0, 1)
    env.end()
    for call in (env.get_parameters, lambda: env.set_parameters([]), lambda: env.set_restart_size(0.1, 0.2),
                 lambda: env.set_report(1.0), lambda: env.write_solution(str(tmp_path / "s.bin")),
                 lambda: env.initialize_solution(str(tmp_path / "s.bin")), lambda: env.variable_priority(x, x),
                 lambda: env.remove_categorical(x, x, 1)):
        with pytest.raises(k.PyExp) as raised:
            call()
        assert str(raised.value) == ENDED_ENVIRONMENT
    assert not (tmp_path / "s.bin").exists()
