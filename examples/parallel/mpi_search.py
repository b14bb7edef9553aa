"""A parallel search started by a cluster's process manager: every process of an MPI launch is one searcher.

    mpirun -np 4 python3 mpi_search.py --root /shared/nevora [--run N] [--seconds 2 | --steps 200000]
    srun --ntasks 4 python3 mpi_search.py --root /shared/nevora

The processes share nothing but files under the root (NevoraPath), which must be a directory that every
machine of the launch sees under the same path (a shared filesystem). No MPI messages are sent: the
process number is the rank that the launcher gives each process (OMPI_COMM_WORLD_RANK under Open MPI's
mpirun, PMI_RANK under MPICH and Intel MPI, SLURM_PROCID under srun; where none is set, the rank of
mpi4py's world communicator when mpi4py is installed). Process 0 lays out the two programs under the root
and makes the run directory at the start of its search; the others wait until that directory exists before
they search. Process 1 runs the aggregation program, so a launch needs at least two processes.

The run number is --run, or else taken from the launcher's job (SLURM_JOB_ID and SLURM_STEP_ID, or Open
MPI's job id), so each launch meets in a run directory of its own, root/tmp/<run>. Every process prints
its result and leaves its final solution in root/results/<run>/; process 0 waits for all of them and
shows, as run_parallel.py does, what each process published and whose solution it ended with.
"""

import argparse
import os
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import run_parallel  # noqa: E402  (the model, the layout of a root and the report are the same)

# (rank, size) variables of the launchers: Open MPI's mpirun, MPICH and Intel MPI, Slurm's srun.
LAUNCH_VARIABLES = (("OMPI_COMM_WORLD_RANK", "OMPI_COMM_WORLD_SIZE"), ("PMI_RANK", "PMI_SIZE"),
                    ("SLURM_PROCID", "SLURM_NTASKS"))
WAIT = 120.0  # seconds a process waits for process 0, and process 0 for the others' results


def launch_rank_and_size():
    """The process number and the number of processes of this launch."""
    for rank_name, size_name in LAUNCH_VARIABLES:
        if rank_name in os.environ and size_name in os.environ:
            return int(os.environ[rank_name]), int(os.environ[size_name])
    try:
        from mpi4py import MPI
    except ImportError:
        sys.exit("mpi_search.py: no rank given by a launcher (start it with mpirun or srun)")
    return MPI.COMM_WORLD.Get_rank(), MPI.COMM_WORLD.Get_size()


def launch_run_number():
    """A run number shared by every process of this launch and different for the next launch."""
    if "SLURM_JOB_ID" in os.environ:
        job = f"slurm {os.environ['SLURM_JOB_ID']}.{os.environ.get('SLURM_STEP_ID', '0')}"
    elif "OMPI_MCA_ess_base_jobid" in os.environ:
        job = f"open mpi {os.environ['OMPI_MCA_ess_base_jobid']}"
    elif "PMIX_NAMESPACE" in os.environ:
        job = f"pmix {os.environ['PMIX_NAMESPACE']}"
    else:
        return 1
    return zlib.crc32(job.encode()) & 0x7FFFFFFF


def wait_for(path, what):
    deadline = time.monotonic() + WAIT
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            sys.exit(f"mpi_search.py: gave up waiting for {what} ({path})")
        time.sleep(0.05)


def prepare(root, run, rank):
    """Makes the root ready for this process: process 0 lays out the programs; every other process returns
    only once the search directory of process 0 exists, so that it meets the others there."""
    os.environ["NevoraPath"] = root
    if rank == 0:
        run_parallel.lay_out_root(root)
    else:
        wait_for(os.path.join(root, "tmp", str(run), "NevoraLS_1_1"), "the run directory of process 0")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.environ.get("NevoraPath"),
                        help="NevoraPath root on a shared filesystem (default: $NevoraPath)")
    parser.add_argument("--run", type=int, help="run number (default: from the launcher's job)")
    budget = parser.add_mutually_exclusive_group()
    budget.add_argument("--steps", type=int, help="step limit of each process (minimize_det)")
    budget.add_argument("--seconds", type=float, help="processor seconds of each process (minimize)")
    arguments = parser.parse_args()
    if not arguments.root:
        parser.error("give --root or set NevoraPath: a directory that every process sees")
    if arguments.steps is None and arguments.seconds is None:
        arguments.seconds = 2.0
    rank, size = launch_rank_and_size()
    if size < 2:
        parser.error("start at least two processes: process 1 runs the aggregation")
    root = os.path.abspath(arguments.root)
    run = arguments.run if arguments.run is not None else launch_run_number()
    results = os.path.join(root, "results", str(run))
    os.makedirs(results, exist_ok=True)

    prepare(root, run, rank)
    try:
        run_parallel.build_and_solve(rank, run, arguments.steps, arguments.seconds,
                                     os.path.join(results, f"solution_{rank}.bin"))
    except KeyboardInterrupt:
        sys.exit(130)  # stopped by the launcher; the search has ended its programs
    if rank == 0:
        for p in range(1, size):
            wait_for(os.path.join(results, f"solution_{p}.bin"), f"the result of process {p}")
        run_parallel.report_exchange(os.path.join(root, "tmp", str(run), "NevoraLS_1_1"), results, size)


if __name__ == "__main__":
    main()
