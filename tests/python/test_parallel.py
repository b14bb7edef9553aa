"""Parallel search: processes of one run meet in a directory under NevoraPath and share their best solutions."""

import ast
import os
import re
import shutil
import struct
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest

import kalnevora as k

REPOSITORY = Path(__file__).resolve().parents[2]
PROGRAMS = ("bin/prune", "scripts/nevoraagg.sh")
SEARCH_DIRECTORY = re.compile(r"^NevoraLS_(\d+)_(\d+)$")


def unpack(path):
    data = path.read_bytes()
    assert len(data) % 8 == 0
    return struct.unpack(f"={len(data) // 8}d", data)


# The file by which process 0 knows a run directory as one it made.
RUN_MARKER = ".nevora_run"


def search_directories(root, run):
    """The search directories of a run, by (environment number, search number)."""
    found = {}
    for entry in (root / "tmp" / str(run)).iterdir():
        if entry.name == RUN_MARKER:
            continue
        match = SEARCH_DIRECTORY.match(entry.name)
        assert match and entry.is_dir(), entry
        found[int(match[1]), int(match[2])] = entry
    return found


# ---------------------------------------------------------------- one process

def pieces_model(env):
    """Six whole numbers pulled towards scattered targets; returns the variables and the total distance."""
    xs = [env.ordinal(0, 40, 20) for _ in range(6)]
    distance = env.sum([env.abs(x - (11 * i) % 41) for i, x in enumerate(xs)])
    return xs, distance


@pytest.mark.parametrize("method, sign", [("maximize_det", -1.0), ("minimize_det", 1.0)])
def test_process_zero_publishes_its_best_in_the_search_directory(monkeypatch, tmp_path, method, sign):
    monkeypatch.setenv("NevoraPath", str(tmp_path))
    env = k.Env(0, 7)
    xs, distance = pieces_model(env)
    objective = -distance if method == "maximize_det" else distance
    result = getattr(env, method)(objective, 2000)

    (key, directory), = search_directories(tmp_path, 7).items()
    assert sorted(os.listdir(directory)) == ["out_0.file"]
    record = unpack(directory / "out_0.file")
    assert len(record) == len(xs) + 3
    assert record[0] >= 0 and record[0] == int(record[0])
    assert record[1:-2] == tuple(x.get_value() for x in xs)
    assert record[-2] == 0.0
    # Smaller is better in the record: a maximised objective is stored negated.
    assert record[-1] == sign * result

    # The next search of the same environment meets the others one directory further.
    getattr(env, method)(objective, 500)
    assert set(search_directories(tmp_path, 7)) == {key, (key[0], key[1] + 1)}
    env.end()


def test_without_a_process_number_nothing_is_written(monkeypatch, tmp_path):
    monkeypatch.setenv("NevoraPath", str(tmp_path))
    for env in (k.Env(), k.Env(-1, 7), k.Env(-3, 7)):
        _, distance = pieces_model(env)
        env.minimize_det(distance, 500)
        env.end()
    assert os.listdir(tmp_path) == []


def seeded_search(env, seed=None):
    """A short step-limited search whose outcome depends on the seed; no exchange falls due in it."""
    if seed is not None:
        env.seed(seed)
    env.set_parallel_coordination_parameters(5, 1e9)
    xs = [env.ordinal(0, 100, 50) for _ in range(8)]
    fit = env.sum([env.abs(x - (13 * i) % 97) * (1 + i % 3) for i, x in enumerate(xs)])
    smooth = env.sum([env.abs(a - b) for a, b in zip(xs, xs[1:])])
    result = env.minimize_det(fit + smooth, 200)
    outcome = (result, [x.get_value() for x in xs])
    env.end()
    return outcome


def test_a_numbered_process_searches_with_a_seed_of_its_own(monkeypatch, tmp_path):
    monkeypatch.setenv("NevoraPath", str(tmp_path))
    # Process 3 walks the sequence of seed 3 * 7 + 13776, whatever its environment's seed.
    process_three = seeded_search(k.Env(3, 5))
    assert seeded_search(k.Env(3, 5), 99) == process_three
    assert seeded_search(k.Env(), 13797) == process_three
    # A negative process number takes no part in a parallel search: the environment's own seed counts.
    alone = seeded_search(k.Env())
    assert alone != process_three
    assert seeded_search(k.Env(-3, 5)) == alone
    assert seeded_search(k.Env(-3, 5), 13797) == process_three
    # Only process 0 creates directories.
    assert os.listdir(tmp_path) == []


# ---------------------------------------------------------------- several processes

# Six whole numbers from 0 to 1000: their sum grows towards 6000, but the all-sevens point is worth a million
# more, and no step of a local search leads there. A process only ends at the bound by being given that point.
WORKER = textwrap.dedent("""\
    import sys
    import kalnevora as k

    process, run, start = (int(a) for a in sys.argv[1:4])
    seconds, first = (float(a) for a in sys.argv[4:6])
    env = k.Env(process, run)
    env.set_parallel_coordination_parameters(0.05, first)
    xs = [env.ordinal(0, 1000, start) for _ in range(6)]
    distance = env.sum([env.abs(x - 7) for x in xs])
    objective = env.sum(xs) + 1e6 * env.max([env.convert(0), 1 - distance])
    result = env.maximize(objective, seconds, 1000042.0)
    print("result", process, repr(result), env.get_status() == k.bounded, [x.get_value() for x in xs], flush=True)
    env.end()
""")
NEEDLE = 1000042.0
TIMEOUT = 60


def lay_out_root(root):
    for relative in PROGRAMS:
        target = root / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(REPOSITORY / "examples" / "parallel" / relative, target)
        target.chmod(0o755)


def processes_naming(text):
    """Ids of the processes whose command line contains the text."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            command = (entry / "cmdline").read_bytes()
        except OSError:
            continue
        if text.encode() in command:
            found.append(int(entry.name))
    return found


class Workers:
    """Search processes started from the worker script; none outlives the test."""

    def __init__(self, tmp_path, root):
        self.script = tmp_path / "worker.py"
        self.script.write_text(WORKER)
        module_path = os.path.dirname(k.__file__)
        self.environment = dict(os.environ, NevoraPath=str(root),
                                PYTHONPATH=os.pathsep.join([module_path, os.environ.get("PYTHONPATH", "")]))
        self.running = []

    def start(self, process, run, start, seconds=4.0, first=1.0):
        arguments = [str(a) for a in (process, run, start, seconds, first)]
        child = subprocess.Popen([sys.executable, str(self.script), *arguments],
                                 env=self.environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.running.append(child)
        return child

    def finish(self, child):
        out, err = child.communicate(timeout=TIMEOUT)
        assert child.returncode == 0, err
        return out

    def close(self):
        for child in self.running:
            if child.poll() is None:
                child.kill()
            child.communicate()


@pytest.fixture
def workers(tmp_path):
    root = tmp_path / "root"
    root.mkdir()
    lay_out_root(root)
    pool = Workers(tmp_path, root)
    yield root, pool
    pool.close()


def wait_for_directory(path, process_zero):
    deadline = time.monotonic() + TIMEOUT
    while not path.is_dir():
        assert process_zero.poll() is None, process_zero.communicate()
        assert time.monotonic() < deadline
        time.sleep(0.01)


def parse_result(out):
    (line,) = [line for line in out.splitlines() if line.startswith("result ")]
    _, process, value, bounded, values = line.split(" ", 4)
    return int(process), float(value), bounded == "True", ast.literal_eval(values)


# One process starts at the all-sevens point, the others far from it. A process at the bound ends at once: when
# that is process 1, which runs the aggregation program, the others would never hear of the point, so it is
# another one.
@pytest.mark.parametrize("starts", [[7, 500], [500, 500, 7]], ids=["two", "three"])
def test_processes_of_one_run_meet_and_adopt_the_best_solution(workers, starts):
    root, pool = workers
    run = 11
    count = len(starts)
    holder = starts.index(7)
    zero = pool.start(0, run, starts[0])
    directory = root / "tmp" / str(run) / "NevoraLS_1_1"
    wait_for_directory(directory, zero)
    others = [pool.start(p, run, starts[p]) for p in range(1, count)]
    outputs = [pool.finish(child) for child in [zero] + others]

    results = [parse_result(out) for out in outputs]
    for p, (process, value, bounded, values) in enumerate(results):
        assert (process, value, bounded, values) == (p, NEEDLE, True, [7.0] * 6)

    # Each process published its own best; the one with the point shared it, the others took it over
    # without sending it back.
    names = sorted(os.listdir(directory))
    assert [n for n in names if n.startswith("out_")] == [f"out_{p}.file" for p in range(count)]
    records = {p: unpack(directory / f"out_{p}.file") for p in range(count)}
    for record in records.values():
        assert len(record) == 9 and record[-2] == 0.0
    assert records[holder][1:] == (7.0,) * 6 + (0.0, -NEEDLE)
    for p in range(count):
        if p != holder:
            assert records[p][-1] > -NEEDLE
    gathered = unpack(directory / "in.file")
    assert (7.0,) * 6 + (0.0, -NEEDLE) in [gathered[i + 1:i + 9] for i in range(0, len(gathered), 9)]

    # Process 1 ran the aggregation program for its one run and ended it.
    assert [line for line in outputs[1].splitlines() if "Aggregator" in line] == ["Terminating Aggregator"]
    assert all("Aggregator" not in out for p, out in enumerate(outputs) if p != 1)
    assert processes_naming(str(root)) == []


def test_a_process_that_starts_at_its_best_shares_it_at_the_finish(workers):
    root, pool = workers
    # Process 0 already stands at the bound: it searches no further but still publishes what it has.
    out = pool.finish(pool.start(0, 3, 7))
    assert parse_result(out) == (0, NEEDLE, True, [7.0] * 6)
    directory = root / "tmp" / "3" / "NevoraLS_1_1"
    assert sorted(os.listdir(directory)) == ["out_0.file"]
    assert unpack(directory / "out_0.file")[1:] == (7.0,) * 6 + (0.0, -NEEDLE)


def test_process_zero_clears_an_old_run_but_keeps_other_runs(workers):
    root, pool = workers
    for run in (4, 5):
        pool.finish(pool.start(0, run, 500, seconds=0.05))
    stale = root / "tmp" / "4" / "NevoraLS_9_9"
    stale.mkdir()
    (root / "tmp" / "4" / "NevoraLS_1_1" / "in.file").write_bytes(struct.pack("=9d", *range(9)))

    pool.finish(pool.start(0, 4, 500, seconds=0.05))
    assert sorted(os.listdir(root / "tmp")) == ["4", "5"]
    assert sorted(os.listdir(root / "tmp" / "4")) == [RUN_MARKER, "NevoraLS_1_1"]
    assert os.listdir(root / "tmp" / "4" / "NevoraLS_1_1") == ["out_0.file"]
    assert os.listdir(root / "tmp" / "5" / "NevoraLS_1_1") == ["out_0.file"]


# ---------------------------------------------------------------- what the tree may hold

def run_refused(pool, run):
    child = pool.start(0, run, 500, seconds=0.05)
    out, err = child.communicate(timeout=TIMEOUT)
    assert child.returncode != 0
    return err


def test_a_run_directory_the_system_did_not_make_is_left_alone(workers):
    root, pool = workers
    run = root / "tmp" / "4"
    run.mkdir(parents=True)
    (run / "notes.txt").write_text("mine")
    (run / "NevoraLS_1_1").mkdir()
    (run / "NevoraLS_1_1" / "out_0.file").write_bytes(b"mine too")
    err = run_refused(pool, 4)
    assert (f"kalnevora.PyExp: Cannot use the run directory {run} for a parallel search: it was not created by a "
            "search of this system.\nChoose another runID, or set NevoraPath to a directory of your own!") in err
    assert sorted(os.listdir(run)) == ["NevoraLS_1_1", "notes.txt"]
    assert (run / "NevoraLS_1_1" / "out_0.file").read_bytes() == b"mine too"


@pytest.mark.skipif(os.geteuid() != 0, reason="giving a directory to another user needs root")
def test_a_run_directory_of_another_user_is_left_alone(workers):
    root, pool = workers
    pool.finish(pool.start(0, 4, 500, seconds=0.05))
    run = root / "tmp" / "4"
    (run / "notes.txt").write_text("theirs")
    os.chown(run, 65534, 65534)
    err = run_refused(pool, 4)
    assert f"Cannot use the run directory {run} for a parallel search: it belongs to another user." in err
    assert sorted(os.listdir(run)) == [RUN_MARKER, "NevoraLS_1_1", "notes.txt"]


def test_a_new_run_removes_only_what_the_system_made(workers):
    root, pool = workers
    pool.finish(pool.start(0, 4, 500, seconds=0.05))
    run = root / "tmp" / "4"
    (run / "notes.txt").write_text("mine")
    (run / "NevoraLS_1_1" / "notes.txt").write_text("mine")
    (run / "NevoraLS_1_1" / "in.file").write_bytes(struct.pack("=9d", *range(9)))
    outside = root / "outside.file"
    outside.write_bytes(b"precious")
    (run / "NevoraLS_1_1" / "out_5.file").symlink_to(outside)

    pool.finish(pool.start(0, 4, 500, seconds=0.05))
    assert sorted(os.listdir(run)) == [RUN_MARKER, "NevoraLS_1_1", "notes.txt"]
    assert sorted(os.listdir(run / "NevoraLS_1_1")) == ["notes.txt", "out_0.file"]
    assert outside.read_bytes() == b"precious"


def in_file_fifo(path):
    os.mkfifo(path)


def in_file_directory(path):
    path.mkdir()


def in_file_device(path):
    path.symlink_to("/dev/zero")


def in_file_of_a_larger_model(path):
    # A record of a model with two more variables, whose first nine doubles would be our best record.
    path.write_bytes(struct.pack("=11d", 0, *[7.0] * 6, 0.0, -NEEDLE, 0.0, -NEEDLE))


# A process that is not process 0 reads the in-file that the others share; what stands there cannot stall
# it, exhaust its memory or hand it a solution of another model.
@pytest.mark.parametrize("in_file", [in_file_fifo, in_file_directory, in_file_device, in_file_of_a_larger_model])
def test_an_in_file_that_is_no_file_of_records_of_this_model_offers_nothing(workers, in_file):
    root, pool = workers
    pool.finish(pool.start(0, 6, 500, seconds=0.05))
    directory = root / "tmp" / "6" / "NevoraLS_1_1"
    in_file(directory / "in.file")
    out = pool.finish(pool.start(2, 6, 500, seconds=0.3, first=0.01))
    process, value, bounded, values = parse_result(out)
    assert process == 2 and not bounded and value < NEEDLE


# ---------------------------------------------------------------- the programs of process 1

PROCESS_ONE = textwrap.dedent("""\
    import sys
    import kalnevora as k

    run, prune, steps, searches = (int(a) for a in sys.argv[1:5])
    env = k.Env(1, run)
    if prune:
        env.prune_seeds()
    xs = [env.ordinal(0, 40, 20) for _ in range(6)]
    distance = env.sum([env.abs(x - (11 * i) % 41) for i, x in enumerate(xs)])
    try:
        for _ in range(searches):
            env.minimize_det(distance, steps)
    except k.PyExp as error:
        print(str(error), end="", file=sys.stderr)
        sys.exit(3)
""")


def process_one(tmp_path, root, run, prune=False, steps=300, searches=1):
    """Runs process 1 of the run in a fresh interpreter, its search directories made as process 0 would make
    them; returns the exit code, the output, the error output and the search directories."""
    directories = [root / "tmp" / str(run) / f"NevoraLS_1_{search}" for search in range(1, searches + 1)]
    for directory in directories:
        directory.mkdir(parents=True, exist_ok=True)
    script = tmp_path / "process_one.py"
    script.write_text(PROCESS_ONE)
    module_path = os.path.dirname(k.__file__)
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([module_path, os.environ.get("PYTHONPATH", "")]))
    if root is None:
        environment.pop("NevoraPath", None)
    else:
        environment["NevoraPath"] = str(root)
    done = subprocess.run([sys.executable, str(script), str(run), str(int(prune)), str(steps), str(searches)],
                          env=environment, capture_output=True, text=True, timeout=TIMEOUT)
    return done.returncode, done.stdout, done.stderr, directories


def temporary_files(directories):
    return [name for directory in directories for name in os.listdir(directory) if name.startswith(".")]


# Stands in for a program stopped in the middle of replacing the in-file: it has made its temporary file
# and not yet renamed it.
HALF_WRITE = """#!/bin/sh
for argument in "$@"; do case $argument in */in.file) in=$argument ;; esac; done
mktemp -- "$(dirname -- "$in")/.in.file.tmp.XXXXXXXX" >/dev/null
exec sleep 60
"""


@pytest.mark.parametrize("program", ["scripts/nevoraagg.sh", "bin/prune"])
def test_a_program_stopped_half_way_through_the_in_file_leaves_no_temporary_file(tmp_path, program):
    root = tmp_path / "root"
    lay_out_root(root)
    # The aggregation program is killed at the finish of the search; pruning ends by itself before it.
    (root / program).write_text(HALF_WRITE if program != "bin/prune" else HALF_WRITE.replace("exec sleep 60",
                                                                                             "exit 0"))
    code, out, err, directories = process_one(tmp_path, root, 3, prune=program == "bin/prune")
    assert code == 0, err
    assert out.count("Terminating Aggregator") == 1
    assert "out_1.file" in os.listdir(directories[0])
    assert temporary_files(directories) == []


def test_the_example_aggregation_leaves_no_temporary_file(tmp_path):
    root = tmp_path / "root"
    lay_out_root(root)
    # Each search starts the program and kills it at its finish, at whatever point of its loop it stands.
    code, out, err, directories = process_one(tmp_path, root, 4, prune=True, steps=3000, searches=8)
    assert code == 0, err
    assert out.count("Terminating Aggregator") == 8
    assert temporary_files(directories) == []


MISSING_PROGRAM = ("Cannot start the {what} {path}: No such file or directory\nA parallel search runs it as "
                   "<NevoraPath>/{relative}, and {setting}.\n{remedy}\n")
PRUNE_REMEDY = ("Put the program there, set NevoraPath to the directory that holds bin/prune, or call "
                "do_not_prune_seeds()!")
AGGREGATION_REMEDY = "Put the program there, or set NevoraPath to the directory that holds scripts/nevoraagg.sh!"


@pytest.mark.parametrize("missing, prune", [("bin/prune", True), ("scripts/nevoraagg.sh", True),
                                            ("scripts/nevoraagg.sh", False)])
def test_a_program_that_cannot_be_started_is_named_with_its_path_and_setting(tmp_path, missing, prune):
    root = tmp_path / "root"
    lay_out_root(root)
    (root / missing).unlink()
    code, _, err, _ = process_one(tmp_path, root, 2, prune=prune)
    what, remedy = (("seed-pruning program", PRUNE_REMEDY) if missing == "bin/prune" else
                    ("aggregation program", AGGREGATION_REMEDY))
    assert code == 3
    assert err == MISSING_PROGRAM.format(what=what, path=f"{root}/{missing}", relative=missing,
                                         setting=f"NevoraPath is {root}", remedy=remedy)


def test_without_nevorapath_the_message_says_where_the_program_was_looked_for(monkeypatch, tmp_path):
    monkeypatch.delenv("NevoraPath", raising=False)
    if os.path.exists("/scripts/nevoraagg.sh"):
        pytest.skip("this machine has an aggregation program at /scripts")
    env = k.Env(1, 2)
    _, distance = pieces_model(env)
    with pytest.raises(k.PyExp) as raised:
        env.minimize_det(distance, 300)
    env.end()
    assert str(raised.value) == MISSING_PROGRAM.format(
        what="aggregation program", path="/scripts/nevoraagg.sh", relative="scripts/nevoraagg.sh",
        setting="NevoraPath is not set, so the path starts at /", remedy=AGGREGATION_REMEDY)


# ---------------------------------------------------------------- the example's launcher

@pytest.mark.parametrize("signal_name, after", [("SIGTERM", 0.3), ("SIGTERM", 2.0), ("SIGINT", 2.0)])
def test_a_stopped_launcher_leaves_no_process_and_no_file(tmp_path, signal_name, after):
    import signal
    root = tmp_path / "root"
    root.mkdir()
    module_path = os.path.dirname(k.__file__)
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([module_path, os.environ.get("PYTHONPATH", "")]))
    environment.pop("NevoraPath", None)
    launcher = subprocess.Popen(
        [sys.executable, str(REPOSITORY / "examples" / "parallel" / "run_parallel.py"), "--processes", "3",
         "--run", "9", "--seconds", "60", "--root", str(root)],
        env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        time.sleep(after)
        launcher.send_signal(getattr(signal, signal_name))
        launcher.communicate(timeout=TIMEOUT)
    finally:
        if launcher.poll() is None:
            os.killpg(launcher.pid, signal.SIGKILL)
            launcher.communicate()
    assert launcher.returncode == -getattr(signal, signal_name)
    # Neither a worker nor the aggregation program outlives the launcher, and the run left nothing behind.
    deadline = time.monotonic() + 5
    while processes_naming(str(root)) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert processes_naming(str(root)) == []
    assert not (root / "tmp" / "9").exists()
