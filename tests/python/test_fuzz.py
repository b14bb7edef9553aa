"""A short seeded run of the interface fuzzer: random calls with valid and invalid arguments, in child
processes, must give no crash, no hang, no exit and no internal text. The long run is on demand:
`python tests/fuzz/fuzz_api.py --calls 100000`."""

import os
import re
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
    assert "0 batches whose threads differed" in out
    assert "batches under the 2 GiB limit" in out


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


def test_the_batches_call_every_method_of_every_class():
    called = set()
    for batch in range(30):
        for line in fuzz_api.Generator(11, batch).program(1000):
            for match in re.finditer(r"(?:env\(\d+\)|target\('(\w+)', \d+\)|k\.(\w+))\.(\w+)\(", line):
                called.add((match.group(1) or match.group(2) or "Env", match.group(3)))
            for match in re.finditer(r"k\.(\w+)\(", line):
                called.add((match.group(1), "__init__"))
    wanted = {(name, method) for name in fuzz_api.CLASSES
              for method in fuzz_api.signatures(getattr(fuzz_api.k, name))}
    # Constraint and the two condition classes have no methods: they are arguments only.
    assert len({name for name, _ in wanted}) == len(fuzz_api.CLASSES) - 3
    assert wanted - called == set()


SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")


@pytest.mark.skipif(SANITIZED, reason="the sanitizer keeps the memory limit through its allocator")
def test_one_batch_in_five_runs_under_the_memory_limit():
    assert [fuzz_api.limited_batch(b) for b in range(10)] == [False] * 4 + [True] + [False] * 4 + [True]
    lines = ["import resource", "resource.getrlimit(resource.RLIMIT_AS)[0] == 2 * 1024**3 or os._exit(3)"]
    assert fuzz_api.run_batch(lines, seconds=60, limit=fuzz_api.batch_limit(4))[0] == "ok"
    assert fuzz_api.run_batch(lines, seconds=60, limit=fuzz_api.batch_limit(3))[0] == "exit"
    # Under the limit large sizes come up, and some calls fail for want of memory.
    sizes = [line for line in fuzz_api.Generator(3, 4).program(1000) if "10**7" in line or "2**28" in line]
    assert sizes and not any("10**7" in line for line in fuzz_api.Generator(3, 3).program(1000))


@pytest.mark.parametrize("error", ["ValueError('Unable to cast Python instance to C++ type')",
                                   "MemoryError('std::bad_alloc')",
                                   "RuntimeError('Nevora internal error! Please report Error number 900')"])
def test_a_binding_or_internal_text_is_counted_whatever_the_exception(error):
    outcome, detail = fuzz_api.run_batch(["keep(k.Env())", f"raise {error}"], seconds=60)
    assert outcome == "leak", detail


def test_the_scenes_run_clean_and_threads_match_their_searches_alone():
    # Threads with environments of their own (one with huge bounds, one with a hostile term), variables
    # with huge finite bounds searched at once, large combinations on budgets of a step or 10 ms.
    lines = ["keep(k.Env())", "threads(4, 0)", "threads(2, 1)", "threads(3, 2)",
             "wide_variable(0, (-1e308, 1e308), 4)", "wide_variable(0, (-1e308, 1e308), 7)",
             "wide_variable(0, (-8e307, 8e307), 5)", "wide_variable(0, (0.0, 1.7976931348623157e308), 4)",
             "wide_variable(0, (-1e300, 1e300), 6)",
             "wide_combination(3000, True, 'steps', 1)", "wide_combination(3000, False, 'seconds', 0.01)"]
    outcome, detail = fuzz_api.run_batch(lines, seconds=120)
    assert outcome == "ok", detail


def test_the_batches_draw_the_scenes():
    drawn = "\n".join(line for batch in range(10) for line in fuzz_api.Generator(2, batch).program(1000))
    for scene in ("threads(", "wide_variable(", "wide_combination("):
        assert scene in drawn


@pytest.mark.parametrize("line, outcome", [
    # A call that takes longer than the limit of a call counts as a hang.
    ("sum(range(3 * 10**7))", "hang"),
    # Threads whose searches give what they do not give alone.
    ("differ.append((RUNNING[0], 0, 'on threads', 'alone'))", "differ"),
])
def test_a_slow_call_or_a_thread_that_differs_fails_its_batch(line, outcome):
    result, detail = fuzz_api.run_batch(["keep(k.Env())", line], seconds=60, call_seconds=0.05)
    assert result == outcome, detail
