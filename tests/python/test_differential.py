"""A short seeded run of the differential check: random models of each term family of the default set, random
changes, and after every evaluation each term equal to a fresh build of the model at the same assignment.
The long run is on demand: `python tests/differential/differential.py --cases 10000 --jobs 4`."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "differential"))

import differential  # noqa: E402

SEED = 20260114
CASES = 150


@pytest.mark.parametrize("family", differential.FAMILIES)
def test_incremental_values_equal_a_fresh_build(family, capsys):
    status = differential.main(["--seed", str(SEED), "--cases", str(CASES), "--families", family])
    out = capsys.readouterr().out
    assert status == 0, out
    assert f"{CASES} change sequences, 0 disagreeing, 0 crashed" in out


def test_a_case_is_the_same_model_and_changes_for_the_same_seed():
    first = differential.Generator(3, 8).build().text()
    assert first == differential.Generator(3, 8).build().text()
    assert first != differential.Generator(3, 9).build().text()


# The comparison itself: ties may sit in any order, a wrong key may not.
@pytest.mark.parametrize("inc, fresh, agree", [
    # full sorting of [2, 1, 2]: the two 2s may swap places
    (([1.0, 2.0, 2.0], [1.0, 2.0, 0.0], [2.0, 0.0, 1.0], None, None),
     ([1.0, 2.0, 2.0], [1.0, 0.0, 2.0], [1.0, 0.0, 2.0], None, None), True),
    (([1.0, 2.0, 2.0], [0.0, 1.0, 2.0], [0.0, 1.0, 2.0], None, None),
     ([1.0, 2.0, 2.0], [1.0, 0.0, 2.0], [1.0, 0.0, 2.0], None, None), False),
    (([1.0, 2.0, 3.0], [0.0, 1.0, 2.0], [0.0, 1.0, 2.0], None, None),
     ([1.0, 2.0, 2.0], [0.0, 1.0, 2.0], [0.0, 1.0, 2.0], None, None), False),
    # top 1 of [5, 3, 4] by largest: past the first position the order is open
    (([5.0, 3.0, 4.0], [0.0, 1.0, 2.0], [0.0, 1.0, 2.0], 1, True),
     ([5.0, 4.0, 3.0], [0.0, 2.0, 1.0], [0.0, 2.0, 1.0], 1, True), True),
    (([4.0, 5.0, 3.0], [2.0, 0.0, 1.0], [1.0, 2.0, 0.0], 1, True),
     ([5.0, 4.0, 3.0], [0.0, 2.0, 1.0], [0.0, 2.0, 1.0], 1, True), False),
])
def test_sortings_compare_positions_only_where_keys_differ(inc, fresh, agree):
    assert (differential.sort_differences(inc, fresh) == []) is agree


@pytest.mark.parametrize("a, b, agree", [
    (1.0, 1.0 + 1e-12, True),
    (0.0, 2.9e-9, False),          # a spread of a constant must be 0, not a residue
    (1e30, 1e30 * (1 + 1e-12), True),
    (3.0, 0.0, False),
    ("undefined", 0.0, False),
    ((1.0, 2.0), (1.0, 2.0 + 1e-12), True),
    ((1.0, 2.0), (1.0, 2.5), False),
])
def test_values_agree_within_a_relative_tolerance(a, b, agree):
    assert differential.close(a, b) is agree


def test_a_disagreement_is_exempt_only_below_inputs_that_differ():
    # n1 agrees within the rounding allowed, not bit for bit; the remainder over it may jump, the sum whose
    # inputs are identical may not.
    Node = differential.Node
    model = differential.Model(False)
    model.nodes = [Node(0, "cont", var="plain", init=1.0, lo=0.0, hi=2.0), Node(1, "agg", [0], f="sum"),
                   Node(2, "opc", [1], op="%", c=0.75, left=True), Node(3, "agg", [0], f="mean")]
    inc = {"n0": ("v", 1.0), "n1": ("v", 3.0000000000000004), "n2": ("v", 0.0), "n3": ("v", 2.0)}
    fresh = {"n0": ("v", 1.0), "n1": ("v", 3.0), "n2": ("v", 0.75), "n3": ("v", 1.0)}
    assert differential.explained(model, inc, fresh) == {"n2"}
    assert [label for label, _ in differential.differences(inc, fresh)] == ["n2", "n3"]


# max x0 + 0 x1 over x0 in [0, 3], x1 in [0, 2], x0 + x1 >= 0: x1 is free at the optimum. With scenarios
# the cost of x0 is 1 in scenario 0 and 2 in scenario 1.
LP_SHAPE = {"n": 2, "m": 1, "max": True, "cond": False}


def lp_record(x, objective, cost=1.0):
    scenarios = isinstance(cost, tuple)
    rows = tuple(a + b for a, b in zip(x[0], x[1])) if scenarios else x[0] + x[1]
    return {"status": 1.0, "objective": objective, "dual": 1.0, "x": x, "rows": [rows], "row_duals": [0.0],
            "col_duals": [cost, 0.0], "data": [cost, 0.0, 0.0, 3.0, 0.0, 2.0, 0.0, 1e30, 1.0, 1.0]}


@pytest.mark.parametrize("inc, fresh, agree", [
    (lp_record([3.0, 0.0], 3.0), lp_record([3.0, 2.0], 3.0), True),
    (lp_record([3.0, 2.5], 3.0), lp_record([3.0, 2.0], 3.0), False),  # beyond the bound of x1
    (lp_record([(3.0, 3.0), (0.0, 2.0)], (3.0, 6.0), (1.0, 2.0)),
     lp_record([(3.0, 3.0), (2.0, 2.0)], (3.0, 6.0), (1.0, 2.0)), True),
    (lp_record([(3.0, 3.0), (0.0, 2.5)], (3.0, 6.0), (1.0, 2.0)),
     lp_record([(3.0, 3.0), (2.0, 2.0)], (3.0, 6.0), (1.0, 2.0)), False),
    (lp_record([(3.0, 2.0), (2.0, 2.0)], (3.0, 6.0), (1.0, 2.0)),  # not optimal in scenario 1
     lp_record([(3.0, 3.0), (2.0, 2.0)], (3.0, 6.0), (1.0, 2.0)), False),
    (lp_record([(3.0, 3.0), (0.0, 2.0)], (3.0, 4.0), (1.0, 2.0)),
     lp_record([(3.0, 3.0), (2.0, 2.0)], (3.0, 6.0), (1.0, 2.0)), False),
], ids=["another optimum", "infeasible", "another optimum in a scenario", "infeasible in a scenario",
        "worse in a scenario", "objective in a scenario"])
def test_an_lp_solution_may_be_another_optimum_of_the_same_data(inc, fresh, agree):
    assert (differential.lp_differences(inc, fresh, LP_SHAPE) == []) is agree
