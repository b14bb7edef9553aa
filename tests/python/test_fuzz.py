"""A short seeded run of the interface fuzzer: random calls with valid and invalid arguments, in child
processes, must give no crash, no hang, no exit and no internal text. The long run is on demand:
`python tests/fuzz/fuzz_api.py --calls 100000`."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fuzz"))

import fuzz_api  # noqa: E402


@pytest.mark.parametrize("seed", [20261218])
def test_short_seeded_fuzz_run_finds_nothing(seed, capsys):
    status = fuzz_api.main(["--seed", str(seed), "--calls", "3000"])
    out = capsys.readouterr().out
    assert status == 0, out
    assert "0 crashes, 0 hangs, 0 exits, 0 batches with internal texts" in out


def test_a_batch_is_the_same_program_for_the_same_seed():
    first = fuzz_api.Generator(5, 3).program(200)
    assert first == fuzz_api.Generator(5, 3).program(200)
    assert first != fuzz_api.Generator(5, 4).program(200)


def test_a_failing_batch_is_shrunk_to_the_calls_that_fail():
    # A stand-in fault: the program ends the process itself; shrinking keeps just that call.
    lines = ["keep(k.Env())"] * 20 + ["os._exit(3)"] + ["keep(env(1).continuous(0, 1))"] * 20
    outcome, _ = fuzz_api.run_batch(lines, seconds=60)
    assert outcome == "exit"
    keep = fuzz_api.shrink(lines, outcome, 60, None)
    assert [lines[i] for i in keep] == ["os._exit(3)"]
