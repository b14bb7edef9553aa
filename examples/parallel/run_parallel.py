"""Several processes search one model together and share their best solutions.

    python run_parallel.py [--processes 4] [--run 1] [--seconds 2 | --steps 200000] [--root DIR]

Each worker builds the same model in an `Env(processID, runID)` and minimises
it; the processes meet in the coordination directory under NevoraPath. Process
0 creates and clears the directories, process 1 starts the aggregation program
that gathers the out-files into the in-file, and every process imports better
solutions from it. Without --root (and without NevoraPath in the environment)
a temporary root is laid out with the two programs of this folder. At the end
the launcher shows what each process published and whose solution it ended
with. Interrupted (Ctrl-C) or terminated, the launcher passes the signal on to
its workers, waits until they and the programs they started are gone, and
removes what the run made.

Run it against the built module, for example:

    bash scripts/run-example.sh examples/parallel/run_parallel.py --processes 3
"""

import argparse
import contextlib
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = ("bin/prune", "scripts/nevoraagg.sh")

# The model: 30 continuous variables pulled towards scattered centres, 5 integer
# ones, and a shared budget that keeps them from all reaching their centres.
CENTRES = [((7 * i) % 19) - 9.0 for i in range(30)]
TARGETS = [(11 * k) % 41 for k in range(5)]


def build_and_solve(process_id, run_id, steps, seconds, solution_path):
    import kalnevora

    # Terminated, a worker stops its search like on Ctrl-C: process 1 then ends its aggregation program.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    env = kalnevora.Env(process_id, run_id)
    # Exchange every half second of processor time, the first time after one second.
    env.set_parallel_coordination_parameters(0.5, 1)
    # About ten progress lines per process, whatever the budget: the interval is in steps for a step
    # limit and in processor seconds for a time limit.
    env.set_report(steps / 10 if steps is not None else seconds / 10)
    xs = [env.continuous(-10.0, 10.0) for _ in CENTRES]
    ks = [env.ordinal(0.0, 40.0) for _ in TARGETS]
    terms = [env.eucl(x, c) for x, c in zip(xs, CENTRES)]
    terms += [env.abs(k, float(t)) for k, t in zip(ks, TARGETS)]
    env.enforce_leq(env.sum(xs), -20.0, "budget")
    objective = env.sum(terms)

    if steps is not None:
        value = env.minimize_det(objective, steps)
    else:
        value = env.minimize(objective, seconds)
    print(f"process {process_id}: objective {value:.6f}, status {env.get_status()}", flush=True)
    # The final solution, for the summary of what the processes shared.
    env.write_solution(solution_path)
    env.end()


def read_doubles(path):
    with open(path, "rb") as source:
        data = source.read()
    return struct.unpack(f"={len(data) // 8}d", data)


def report_exchange(search_directory, solutions_directory, processes):
    """Shows what each process published and whose solution it ended with."""
    published = {}
    for p in range(processes):
        path = os.path.join(search_directory, f"out_{p}.file")
        if os.path.exists(path):
            record = read_doubles(path)
            published[p] = (record[1:-2], record[-1])
    gathered = os.path.join(search_directory, "in.file")
    count = os.path.getsize(gathered) // (8 * (len(CENTRES) + len(TARGETS) + 3)) if os.path.exists(gathered) else 0
    print(f"\nsearch directory {search_directory}: {count} records gathered in in.file")
    for p in range(processes):
        final = read_doubles(os.path.join(solutions_directory, f"solution_{p}.bin"))
        line = f"  process {p}: "
        line += f"last published record {published[p][1]:.6f}" if p in published else "published nothing"
        owners = [q for q, (solution, _) in published.items() if solution == final]
        if owners and owners[0] != p:
            line += f"; ended with the solution that process {owners[0]} published"
        elif owners:
            line += "; ended with that solution"
        else:
            line += "; improved on it after its last export"
        print(line)


def lay_out_root(root):
    """Puts the two programs under root unless they are there already."""
    for relative in PROGRAMS:
        target = os.path.join(root, relative)
        if not os.path.exists(target):
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(os.path.join(HERE, relative), target)
        if not os.access(target, os.X_OK):
            sys.exit(f"run_parallel.py: {target} is not executable")


def remove_run(run_directory):
    """Removes what a run made in its run directory: the search directories with the coordination files,
    the run marker, and the run directory when that leaves it empty."""
    coordination = re.compile(r"^(out_-?[0-9]+\.file|in\.file)(\.help)?$|^\.(out_-?[0-9]+\.file|in\.file)\.tmp\.")
    if not os.path.isdir(run_directory) or os.path.islink(run_directory):
        return
    for name in os.listdir(run_directory):
        search_directory = os.path.join(run_directory, name)
        if not re.fullmatch(r"NevoraLS_-?[0-9]+_-?[0-9]+", name) or os.path.islink(search_directory):
            continue
        for entry in os.listdir(search_directory):
            if coordination.match(entry):
                os.unlink(os.path.join(search_directory, entry))
        with contextlib.suppress(OSError):
            os.rmdir(search_directory)
    with contextlib.suppress(OSError):
        os.unlink(os.path.join(run_directory, ".nevora_run"))
        os.rmdir(run_directory)


def wait_for_workers(workers, grace=10.0):
    """Waits until every worker and every program that it started (its process group) is gone; what is
    still there after `grace` seconds is killed."""
    deadline = time.monotonic() + grace
    for worker in workers:
        try:
            worker.wait(timeout=max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(worker.pid, signal.SIGKILL)
            worker.wait()
    for worker in workers:
        while True:
            try:
                os.killpg(worker.pid, signal.SIGKILL if time.monotonic() > deadline else 0)
            except ProcessLookupError:
                break
            time.sleep(0.02)


def launch(arguments):
    root = arguments.root or os.environ.get("NevoraPath")
    temporary = None
    if not root:
        temporary = tempfile.TemporaryDirectory(prefix="nevora_")
        root = temporary.name
    root = os.path.abspath(root)
    lay_out_root(root)
    environment = dict(os.environ, NevoraPath=root)
    run_directory = os.path.join(root, "tmp", str(arguments.run))

    solutions = tempfile.TemporaryDirectory(prefix="nevora_solutions_")
    workers = []
    stopped = []  # the signal that asked the launcher to stop

    def forward(signum, frame):
        if not stopped:
            stopped.append(signum)
        for worker in workers:
            if worker.poll() is None:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(worker.pid, signum)

    def start(process_id):
        command = [sys.executable, os.path.abspath(__file__), "--worker", str(process_id), "--run", str(arguments.run),
                   "--solution", os.path.join(solutions.name, f"solution_{process_id}.bin")]
        command += ["--steps", str(arguments.steps)] if arguments.steps is not None else ["--seconds", str(arguments.seconds)]
        # Each worker leads a process group of its own, with the programs it starts; the launcher passes
        # signals on to the whole group.
        if stopped:
            return
        worker = subprocess.Popen(command, env=environment, start_new_session=True)
        workers.append(worker)
        if stopped:  # the signal came while the worker was being started
            with contextlib.suppress(ProcessLookupError):
                os.killpg(worker.pid, stopped[0])

    previous = {s: signal.signal(s, forward) for s in (signal.SIGINT, signal.SIGTERM)}
    try:
        start(0)
        # The others rely on the directories that process 0 makes at the start
        # of its first search.
        search_directory = os.path.join(run_directory, "NevoraLS_1_1")
        deadline = time.monotonic() + 60
        while not stopped and not os.path.isdir(search_directory):
            if workers[0].poll() is not None or time.monotonic() > deadline:
                sys.exit("run_parallel.py: process 0 did not set up the run directory")
            time.sleep(0.05)
        for p in range(1, arguments.processes):
            start(p)
        codes = [w.wait() for w in workers]
        if not stopped:
            if any(codes):
                sys.exit(f"run_parallel.py: exit codes {codes}")
            report_exchange(search_directory, solutions.name, arguments.processes)
    finally:
        if not stopped:
            # Leaving early on an error of the launcher itself: the workers go too.
            for worker in workers:
                if worker.poll() is None:
                    with contextlib.suppress(ProcessLookupError):
                        os.killpg(worker.pid, signal.SIGTERM)
        wait_for_workers(workers)
        solutions.cleanup()
        if temporary is not None:
            temporary.cleanup()
        elif stopped:
            remove_run(run_directory)
        for s, handler in previous.items():
            signal.signal(s, handler)
    if stopped:
        # Ends the way the signal ends a process, for the shell that started the launcher.
        signal.signal(stopped[0], signal.SIG_DFL)
        os.kill(os.getpid(), stopped[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--processes", type=int, default=4, help="number of search processes (at least 2)")
    parser.add_argument("--run", type=int, default=1, help="run number shared by the processes")
    budget = parser.add_mutually_exclusive_group()
    budget.add_argument("--steps", type=int, help="step limit of each process (minimize_det)")
    budget.add_argument("--seconds", type=float, help="processor seconds of each process (minimize)")
    parser.add_argument("--root", help="NevoraPath root (default: $NevoraPath, else a temporary one)")
    parser.add_argument("--worker", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--solution", help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    if arguments.steps is None and arguments.seconds is None:
        arguments.seconds = 2.0

    if arguments.worker is not None:
        try:
            build_and_solve(arguments.worker, arguments.run, arguments.steps, arguments.seconds, arguments.solution)
        except KeyboardInterrupt:
            sys.exit(130)  # stopped by the launcher; the search has ended its programs
        return
    if arguments.processes < 2:
        parser.error("--processes must be at least 2: process 1 runs the aggregation")
    launch(arguments)


if __name__ == "__main__":
    main()
