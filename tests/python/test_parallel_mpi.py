"""Parallel search under an MPI launcher: the processes of one mpirun meet in a shared directory and share
their best solutions, and none of them, nor the aggregation program, outlives the launch."""

import os
import shutil
import signal
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import kalnevora as k
from test_parallel import NEEDLE, parse_result, processes_naming

REPOSITORY = Path(__file__).resolve().parents[2]
EXAMPLE = REPOSITORY / "examples" / "parallel"
MPIRUN = shutil.which("mpirun")
TIMEOUT = 120

needs_mpirun = pytest.mark.skipif(MPIRUN is None, reason="mpirun is not installed (scripts/setup.sh installs "
                                                         "Debian's openmpi-bin)")


def mpirun(processes, program, tmp_path):
    """Runs `program` (an argument list) in `processes` ranks on this machine; returns its exit code and output."""
    module_path = os.path.dirname(k.__file__)
    environment = dict(os.environ, PYTHONUNBUFFERED="1",
                       PYTHONPATH=os.pathsep.join(p for p in [module_path, os.environ.get("PYTHONPATH")] if p))
    environment.pop("NevoraPath", None)
    command = [MPIRUN, "--oversubscribe", "-np", str(processes), "-x", "PYTHONPATH", "-x", "PYTHONUNBUFFERED"]
    if os.geteuid() == 0:
        command.insert(1, "--allow-run-as-root")
    launcher = subprocess.Popen(command + program, cwd=tmp_path, env=environment, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, start_new_session=True)
    try:
        out, _ = launcher.communicate(timeout=TIMEOUT)
    finally:
        if launcher.poll() is None:
            os.killpg(launcher.pid, signal.SIGKILL)
            launcher.communicate()
    return launcher.returncode, out


# Every rank maximises the model of test_parallel.py, whose best point no local step reaches: a process ends
# there only when it is given the point. Rank 2 starts at it (rank 1 runs the aggregation and must keep
# searching to gather), the others far away.
WORKER = textwrap.dedent("""\
    import sys
    sys.path.insert(0, sys.argv[1])
    import kalnevora as k
    import mpi_search

    root, run = sys.argv[2], int(sys.argv[3])
    rank, size = mpi_search.launch_rank_and_size()
    mpi_search.prepare(root, run, rank)
    env = k.Env(rank, run)
    env.set_parallel_coordination_parameters(0.05, 1.0)
    xs = [env.ordinal(0, 1000, 7 if rank == 2 else 500) for _ in range(6)]
    distance = env.sum([env.abs(x - 7) for x in xs])
    objective = env.sum(xs) + 1e6 * env.max([env.convert(0), 1 - distance])
    result = env.maximize(objective, 4.0, 1000042.0)
    print("result", rank, repr(result), env.get_status() == k.bounded, [x.get_value() for x in xs], flush=True)
    env.end()
""")


@needs_mpirun
def test_three_ranks_of_one_launch_share_the_best_solution_and_leave_no_process(tmp_path):
    worker = tmp_path / "worker.py"
    worker.write_text(WORKER)
    root = tmp_path / "root"
    code, out = mpirun(3, [sys.executable, str(worker), str(EXAMPLE), str(root), "8"], tmp_path)
    assert code == 0, out

    results = sorted(parse_result(line) for line in out.splitlines() if line.startswith("result "))
    # Ranks 0 and 1 reached the point only through the files that rank 2 published.
    assert results == [(rank, NEEDLE, True, [7.0] * 6) for rank in range(3)], out
    assert out.count("Terminating Aggregator") == 1
    directory = root / "tmp" / "8" / "NevoraLS_1_1"
    assert sorted(name for name in os.listdir(directory) if name.startswith("out_")) == [
        "out_0.file", "out_1.file", "out_2.file"]
    assert processes_naming(str(tmp_path)) == []


@needs_mpirun
def test_the_example_runs_under_mpirun_and_reports_what_the_processes_shared(tmp_path):
    root = tmp_path / "shared"
    code, out = mpirun(3, [sys.executable, str(EXAMPLE / "mpi_search.py"), "--root", str(root), "--run", "4",
                           "--seconds", "1.5"], tmp_path)
    assert code == 0, out
    lines = out.splitlines()
    for rank in range(3):
        assert sum(line.startswith(f"process {rank}: objective ") for line in lines) == 1, out
    (summary,) = [line for line in lines if line.startswith("search directory ")]
    assert summary.startswith(f"search directory {root}/tmp/4/NevoraLS_1_1: ")
    assert [line.split(":")[0] for line in lines if line.startswith("  process ")] == [
        "  process 0", "  process 1", "  process 2"]
    # Process 0 laid out the programs in the shared root; every process left its final solution there.
    assert os.access(root / "scripts" / "nevoraagg.sh", os.X_OK) and os.access(root / "bin" / "prune", os.X_OK)
    assert sorted(os.listdir(root / "results" / "4")) == ["solution_0.bin", "solution_1.bin", "solution_2.bin"]
    assert processes_naming(str(tmp_path)) == []
    # Whichever process ended first, no write in progress was left behind.
    directory = root / "tmp" / "4" / "NevoraLS_1_1"
    assert [name for name in os.listdir(directory) if name.startswith(".")] == []


@pytest.mark.parametrize("variables, expected", [
    ({"OMPI_COMM_WORLD_RANK": "2", "OMPI_COMM_WORLD_SIZE": "5"}, (2, 5)),
    ({"PMI_RANK": "1", "PMI_SIZE": "3"}, (1, 3)),
    ({"SLURM_PROCID": "7", "SLURM_NTASKS": "8"}, (7, 8)),
])
def test_the_rank_comes_from_the_launcher(monkeypatch, variables, expected):
    sys.path.insert(0, str(EXAMPLE))
    try:
        import mpi_search
    finally:
        sys.path.remove(str(EXAMPLE))
    for name in ("OMPI_COMM_WORLD_RANK", "OMPI_COMM_WORLD_SIZE", "PMI_RANK", "PMI_SIZE", "SLURM_PROCID",
                 "SLURM_NTASKS"):
        monkeypatch.delenv(name, raising=False)
    for name, value in variables.items():
        monkeypatch.setenv(name, value)
    assert mpi_search.launch_rank_and_size() == expected
