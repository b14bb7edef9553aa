"""Linear programs, equation systems and matrices of terms from Python."""

import functools
import itertools

import pytest

import kalnevora as k
from overloads import overloads

INF = 1e30


def values(terms):
    return [term.get_value() for term in terms]


def small_lp(env, condition=None, maximize=True):
    """max x + y  s.t.  x + 2y <= 4,  3x + y <= 6,  0 <= x, y <= 10: the optimum (1.6, 1.2) is unique."""
    c = env.convert
    data = dict(objective=c([1.0, 1.0]), varBounds=c([0.0, 10.0, 0.0, 10.0]),
                rowBounds=c([-INF, 4.0, -INF, 6.0]), matrix=[c([1.0, 2.0]), c([3.0, 1.0])], maximize=maximize)
    if condition is not None:
        data["condition"] = condition
    return env.lp(**data)


def test_lp_registrations():
    terms = "list[kalnevora.Term]"
    common = (f"objective: {terms}, varBounds: {terms}, rowBounds: {terms}, matrix: list[{terms}], "
              "maximize: bool")
    assert overloads(k.Env, "lp") == [
        f"lp(self: kalnevora.Env, {common}, condition: kalnevora.Term) -> kalnevora.LP",
        f"lp(self: kalnevora.Env, {common}) -> kalnevora.LP",
    ]
    assert [overloads(k.LP, name)[0].split("(")[0] for name in (
        "get_solution", "get_solution_status", "get_dual_status", "get_objective", "get_row_duals",
        "get_column_duals", "get_row_sums")] == [
        "get_solution", "get_solution_status", "get_dual_status", "get_objective", "get_row_duals",
        "get_column_duals", "get_row_sums"]


def test_lp_solves_when_built(env):
    lp = small_lp(env)
    assert lp.get_objective().get_value() == pytest.approx(2.8)
    assert values(lp.get_solution()) == pytest.approx([1.6, 1.2])
    assert lp.get_solution_status().get_value() == 1
    assert lp.get_dual_status().get_value() == 1
    assert values(lp.get_row_sums()) == pytest.approx([4.0, 6.0])
    assert [abs(d) for d in values(lp.get_row_duals())] == pytest.approx([0.4, 0.2])
    assert values(lp.get_column_duals()) == pytest.approx([0.0, 0.0], abs=1e-9)


@pytest.mark.parametrize("bounds, maximize, status", [
    ([5.0, INF], False, 0),     # x + y >= 5 with x, y <= 1: infeasible
    ([-INF, 1.0], True, 1),     # x + y <= 1: optimal
])
def test_lp_status(env, bounds, maximize, status):
    c = env.convert
    lp = env.lp(c([1.0, 1.0]), c([0.0, 1.0, 0.0, 1.0]), c(bounds), [c([1.0, 1.0])], maximize)
    assert lp.get_solution_status().get_value() == status


def test_unbounded_lp(env):
    c = env.convert
    lp = env.lp(c([1.0, 1.0]), c([0.0, INF, 0.0, INF]), c([-INF, 1.0]), [c([1.0, -1.0])], True)
    assert lp.get_solution_status().get_value() == 2


def test_lp_follows_its_data(env):
    cost = env.continuous(0.0, 10.0, 1.0)
    c = env.convert
    lp = env.lp([cost, c(1.0)], c([0.0, 10.0, 0.0, 10.0]), c([-INF, 4.0, -INF, 6.0]),
                [c([1.0, 2.0]), c([3.0, 1.0])], True)
    objective = lp.get_objective()
    x = lp.get_solution()[0]
    cost.set_value(4.0)
    assert objective.get_value() == pytest.approx(8.0)
    assert x.get_value() == pytest.approx(2.0)
    cost.set_value(0.25)
    assert objective.get_value() == pytest.approx(2.0)
    assert x.get_value() == pytest.approx(0.0, abs=1e-9)


def lp_outputs(lp):
    """Every output of an LP: status, objective, dual status, values, row sums and duals."""
    return ([lp.get_solution_status().get_value(), lp.get_objective().get_value(), lp.get_dual_status().get_value()]
            + values(lp.get_solution()) + values(lp.get_row_sums()) + values(lp.get_row_duals())
            + values(lp.get_column_duals()))


def test_lp_condition_at_zero_skips_the_solve(env):
    switch = env.ordinal(0, 1, 1)
    cost = env.continuous(0.0, 10.0, 1.0)
    c = env.convert
    lp = env.lp([cost, c(1.0)], c([0.0, 10.0, 0.0, 10.0]), c([-INF, 4.0, -INF, 6.0]),
                [c([1.0, 2.0]), c([3.0, 1.0])], True, switch)
    status, objective = lp.get_solution_status(), lp.get_objective()
    assert status.get_value() == 1
    switch.set_value(0)
    cost.set_value(4.0)
    assert lp_outputs(lp) == [3, 0.0, False] + [0.0] * 8
    switch.set_value(1)
    assert status.get_value() == 1
    assert objective.get_value() == pytest.approx(8.0)


def one_column_lp(env, upper):
    """min x  s.t.  x == 5,  0 <= x <= upper."""
    c = env.convert
    return env.lp([c(1.0)], [c(0.0), upper], c([5.0, 5.0]), [[c(1.0)]], False)


def test_an_lp_without_solution_reports_what_a_fresh_build_reports(env):
    opened = env.ordinal(0, 1, 1)
    lp = one_column_lp(env, opened * 10.0)
    assert lp_outputs(lp)[:2] == [1, 5.0]
    opened.set_value(0)  # x <= 0: infeasible
    fresh = one_column_lp(env, env.convert(0.0))
    assert lp_outputs(lp) == lp_outputs(fresh) == [0, 0.0, False, 0.0, 0.0, 0.0, 0.0]
    opened.set_value(1)
    assert lp_outputs(lp)[:4] == [1, 5.0, True, 5.0]


@pytest.mark.parametrize("place, data", [
    ("lower bound", float("inf")),
    ("lower bound", 1e300),
    ("upper bound", -float("inf")),
    ("lower bound", float("nan")),
    ("coefficient", float("nan")),
    ("coefficient", 1e300),
    ("cost", float("nan")),
])
def test_data_the_solver_refuses_give_status_minus_one_on_both_ways(env, place, data):
    """min x  s.t.  x == 5,  0 <= x <= 10 with one number replaced: a fresh build raised an internal error
    here while a changed LP kept its last optimum."""
    usual = {"cost": 1.0, "lower bound": 0.0, "upper bound": 10.0, "coefficient": 1.0}

    def build(replacement):
        c = env.convert
        slots = {name: c(v) for name, v in usual.items()}
        slots[place] = replacement
        return env.lp([slots["cost"]], [slots["lower bound"], slots["upper bound"]], c([5.0, 5.0]),
                      [[slots["coefficient"]]], False)

    fresh = build(env.convert(data))
    assert lp_outputs(fresh) == [-1, 0.0, False, 0.0, 0.0, 0.0, 0.0]
    switch = env.ordinal(0, 1, 0)
    changed = build(env.if_(switch >= 1, env.convert(data), env.convert(usual[place])))
    assert lp_outputs(changed)[:2] == [1, 5.0]
    switch.set_value(1)
    assert lp_outputs(changed) == lp_outputs(fresh)
    switch.set_value(0)
    assert lp_outputs(changed)[:2] == [1, 5.0]


def vanishing(env, value):
    """A term that reads `value` while the item of its partition is in part 0 and is undefined (a maximum
    over nothing) while it is in part 1; and the item's variable."""
    part = env.partition(2, 1, [0])
    return env.max_if([env.convert(value)], part, 0), part.get_variable(0)


@pytest.mark.parametrize("place", ["cost", "lower bound", "upper bound", "coefficient", "row bound"])
def test_undefined_data_give_status_minus_one_on_both_ways(env, place):
    """min x  s.t.  x == 5,  0 <= x <= 10 with one entry undefined: no number under the flag is solved with."""
    usual = {"cost": 1.0, "lower bound": 0.0, "upper bound": 10.0, "coefficient": 1.0, "row bound": 5.0}
    entry, item = vanishing(env, usual[place])

    def build():
        c = env.convert
        slots = {name: c(v) for name, v in usual.items()}
        slots[place] = entry
        return env.lp([slots["cost"]], [slots["lower bound"], slots["upper bound"]], [slots["row bound"], c(5.0)],
                      [[slots["coefficient"]]], False)

    changed = build()
    assert lp_outputs(changed)[:2] == [1, 5.0]
    item.set_value(1)
    fresh = build()
    assert lp_outputs(changed) == lp_outputs(fresh) == [-1, 0.0, False, 0.0, 0.0, 0.0, 0.0]
    item.set_value(0)
    assert lp_outputs(changed) == lp_outputs(fresh)
    assert lp_outputs(changed)[:2] == [1, 5.0]


@pytest.mark.parametrize("place", ["matrix", "rhs"])
@pytest.mark.parametrize("sparse", [False, True])
def test_an_equation_system_over_undefined_data_has_status_minus_one_on_both_ways(env, place, sparse):
    entry, item = vanishing(env, 1.0 if place == "matrix" else 5.0)
    c = env.convert

    def build():
        matrix = [[c(2.0), c(1.0)], [c(1.0), entry if place == "matrix" else c(1.0)]]
        rhs = [c(3.0), entry if place == "rhs" else c(5.0)]
        return two_by_two(env, matrix, rhs, sparse)

    def outputs(system):
        return [system.get_solution_status().get_value()] + values(system.get_solution(0))

    changed = build()
    assert outputs(changed) == pytest.approx([1, -2.0, 7.0])
    item.set_value(1)
    fresh = build()
    assert outputs(changed) == outputs(fresh) == [-1, 0.0, 0.0]
    item.set_value(0)
    assert outputs(changed) == outputs(fresh) == pytest.approx([1, -2.0, 7.0])


@pytest.mark.parametrize("call, message", [
    (lambda env, c: env.lp([c], [c], [], [], False),
     "Error when creating LP Term\nYou must specify lower and upper bound for each variable!\n"),
    (lambda env, c: env.lp([c], [c, c], [c], [], False),
     "Error when creating LP Term\nYou must specify lower and upper bound for each row in the matrix!\n"),
    (lambda env, c: env.lp([c], [c, c], [c, c, c, c], [[c]], False),
     "Error when creating LP Term\n"
     "Matrix does not have the same number of rows as there are upper and lower bounds on them!\n"),
    (lambda env, c: env.lp([c, c], [c, c, c, c], [c, c], [[c]], False),
     "Error when creating LP Term\nMatrix does not have the same number of columns as the objective!\n"),
])
def test_lp_shapes_are_checked(env, call, message):
    with pytest.raises(k.PyExp) as raised:
        call(env, env.convert(1.0))
    assert str(raised.value) == message


def test_an_lp_inside_the_search(env):
    """The search picks the cost of x; the LP prices it. min (lp objective - 3 * cost) has its best at the
    largest cost that still leaves x at its optimum 2, where the objective is 2 cost + ... -> cost 10."""
    cost = env.continuous(0.0, 10.0, 1.0)
    c = env.convert
    lp = env.lp([cost, c(1.0)], c([0.0, 10.0, 0.0, 10.0]), c([-INF, 4.0, -INF, 6.0]),
                [c([1.0, 2.0]), c([3.0, 1.0])], True)
    target = lp.get_objective() - cost * 1.5
    env.maximize_det(target, 300)
    # For cost >= 3 the optimum is x = 2, y = 0 and the target 2 cost - 1.5 cost grows with cost.
    assert cost.get_value() == pytest.approx(10.0)
    assert target.get_value() == pytest.approx(5.0)


# ------------------------------------------------------------------------------------------ equation systems

def test_equation_system_registrations():
    terms = "list[kalnevora.Term]"
    assert overloads(k.Env, "equation_system") == [
        f"equation_system(self: kalnevora.Env, matrix: list[{terms}], rhs: list[{terms}], "
        "condition: kalnevora.Term) -> kalnevora.EQSystem",
        f"equation_system(self: kalnevora.Env, matrix: list[{terms}], rhs: list[{terms}]) -> kalnevora.EQSystem",
        f"equation_system(self: kalnevora.Env, nonzeros: {terms}, row: list[int], columns: list[int], "
        f"rhs: list[{terms}], condition: kalnevora.Term) -> kalnevora.EQSystem",
        f"equation_system(self: kalnevora.Env, nonzeros: {terms}, rows: list[int], columns: list[int], "
        f"rhs: list[{terms}]) -> kalnevora.EQSystem",
    ]


def dense(env, entries):
    return [env.convert([float(v) for v in row]) for row in entries]


@pytest.mark.parametrize("form", ["dense", "sparse", "sparse keywords"])
def test_two_by_two_system(env, form):
    rhs = dense(env, [[3, 5]])
    if form == "dense":
        system = env.equation_system(dense(env, [[2, 1], [1, 3]]), rhs)
    elif form == "sparse":
        system = env.equation_system(env.convert([2.0, 1.0, 1.0, 3.0]), [0, 0, 1, 1], [0, 1, 0, 1], rhs)
    else:
        system = env.equation_system(nonzeros=env.convert([2.0, 1.0, 1.0, 3.0]), rows=[0, 0, 1, 1],
                                     columns=[0, 1, 0, 1], rhs=rhs)
    assert values(system.get_solution(0)) == pytest.approx([0.8, 1.4])
    assert system.get_solution_status().get_value() == 1


def test_sparse_condition_form_names_its_rows_row(env):
    ok = env.ordinal(0, 1, 1) >= 1
    system = env.equation_system(nonzeros=env.convert([2.0, 3.0]), row=[0, 1], columns=[0, 1],
                                 rhs=dense(env, [[2, 3]]), condition=ok)
    assert values(system.get_solution(0)) == pytest.approx([1.0, 1.0])
    with pytest.raises(TypeError):
        env.equation_system(nonzeros=env.convert([2.0, 3.0]), rows=[0, 1], columns=[0, 1],
                            rhs=dense(env, [[2, 3]]), condition=ok)


def two_by_two(env, entries, rhs, sparse):
    """The system entries x = rhs, entries a 2 x 2 list of terms, in the dense or the sparse form."""
    if sparse:
        return env.equation_system(entries[0] + entries[1], [0, 0, 1, 1], [0, 1, 0, 1], [rhs])
    return env.equation_system(entries, [rhs])


@pytest.mark.parametrize("sparse", [False, True])
def test_singular_gives_zero_solutions_until_regular_again(env, sparse):
    corner = env.continuous(-10.0, 10.0, 3.0)
    a, b, c = env.convert(2.0), env.convert(1.0), env.convert(1.0)
    system = two_by_two(env, [[a, b], [c, corner]], env.convert([3.0, 5.0]), sparse)
    x, status = system.get_solution(0), system.get_solution_status()
    assert values(x) == pytest.approx([0.8, 1.4])
    corner.set_value(0.5)  # [[2, 1], [1, 0.5]] is singular
    assert status.get_value() == 0
    assert values(x) == [0.0, 0.0]
    corner.set_value(1.0)  # [[2, 1], [1, 1]] x = [3, 5]: x = (-2, 7)
    assert status.get_value() == 1
    assert values(x) == pytest.approx([-2.0, 7.0])


@pytest.mark.parametrize("first, second, rhs", [
    ([[2.0, 1.0], [1.0, 1.0]], [[1.0, 1.0], [1.0, 1.0]], [2.0, 3.0]),        # exactly singular
    ([[-5.0, -5.0], [3.0, 2.0]], [[-5.0, -5.0], [3.0, 3.0]], [1.0, 1.0]),    # singular up to rounding
])
@pytest.mark.parametrize("sparse", [False, True])
def test_a_matrix_moved_singular_is_what_a_fresh_build_says(env, first, second, rhs, sparse):
    """Dense and sparse forms, moved there or built there: status 0 and zero solutions."""
    entries = [[env.continuous(-10.0, 10.0, v) for v in row] for row in first]
    moved = two_by_two(env, entries, env.convert(rhs), sparse)
    assert moved.get_solution_status().get_value() == 1
    solved = values(moved.get_solution(0))
    for row, targets in zip(entries, second):
        for entry, target in zip(row, targets):
            entry.set_value(target, False)
    env.evaluate()
    for form in (False, True):
        fresh = two_by_two(env, [env.convert(row) for row in second], env.convert(rhs), form)
        assert fresh.get_solution_status().get_value() == 0
        assert values(fresh.get_solution(0)) == [0.0, 0.0]
    assert moved.get_solution_status().get_value() == 0
    assert values(moved.get_solution(0)) == [0.0, 0.0]
    for row, targets in zip(entries, first):
        for entry, target in zip(row, targets):
            entry.set_value(target, False)
    env.evaluate()
    assert moved.get_solution_status().get_value() == 1
    assert values(moved.get_solution(0)) == solved


@pytest.mark.parametrize("size", [41, 100000])
def test_a_nearly_empty_sparse_matrix_is_singular_at_once(env, size):
    """One non-zero entry for many equations: this build never returned from 41 equations on."""
    a = env.continuous(1.0, 2.0, 1.0)
    system = env.equation_system([a], [0], [0], [[a] * size])
    assert system.get_solution_status().get_value() == 0
    assert system.get_solution(0)[size - 1].get_value() == 0.0


def test_a_dense_matrix_of_one_term_is_singular(env):
    a = env.continuous(1.0, 2.0, 1.0)
    system = env.equation_system([[a] * 150] * 150, [[a] * 150])
    assert system.get_solution_status().get_value() == 0
    a.set_value(2.0)
    assert system.get_solution_status().get_value() == 0
    assert values(system.get_solution(0)) == [0.0] * 150


def test_false_condition_holds_the_solve(env):
    switch = env.ordinal(0, 1, 0)
    system = env.equation_system(dense(env, [[2, 1], [1, 3]]), dense(env, [[3, 5]]), switch >= 1)
    assert system.get_solution_status().get_value() == -1
    assert values(system.get_solution(0)) == [0.0, 0.0]
    switch.set_value(1)
    assert system.get_solution_status().get_value() == 1
    assert values(system.get_solution(0)) == pytest.approx([0.8, 1.4])


@pytest.mark.parametrize("call, message", [
    (lambda env, c: env.equation_system([[c, c, c], [c, c, c]], []), "Matrix is not square!\n"),
    (lambda env, c: env.equation_system([[c, c], [c, c]], [[c, c, c]]),
     "Right hand side vectors must match matrix size!\n"),
    (lambda env, c: env.equation_system([c, c, c], [0, 1], [0, 1, 1], [[c, c]]),
     "Must specify row and column indices for each non-zero marix entry!\n"),
    (lambda env, c: env.equation_system([c], [0], [0], []), "Must provide at least one right-hand-side vector!\n"),
    (lambda env, c: env.equation_system([c], [0], [0], [[c], [c, c]]),
     "Right hand side vectors do not all have the same dimensionality!\n"),
    (lambda env, c: env.equation_system([], [], [], [[c, c]]), "Must specify at least one non-zero matrix entry!\n"),
    (lambda env, c: env.equation_system([c, c], [0, 1], [0, 2], [[c, c]]),
     "Row and column indices must lie between 0 and the matrix dimension minus 1!\n"),
    (lambda env, c: env.equation_system([[c]], [[c]], c), "The condition must be a Boolean term!\n"),
])
def test_equation_system_shapes_are_checked(env, call, message):
    with pytest.raises(k.PyExp) as raised:
        call(env, env.convert(1.0))
    assert str(raised.value) == "Error when creating EQSystem Term\n" + message


def test_solution_index_is_checked(env):
    system = env.equation_system(dense(env, [[2]]), dense(env, [[4]]))
    assert len(system.get_solutions()) == 1
    with pytest.raises(k.PyExp, match="Equation system index out of range!"):
        system.get_solution(1)


# ------------------------------------------------------------------------------------------ sub-models in a search

def opening_model(seed, start=(1, 1, 1), constrained=False):
    """min lp objective + 0.5 * open columns, where x0 + x1 + x2 == 5 over columns that are open or closed (a
    closed column is bounded by 0): with every column closed the LP is infeasible."""
    env = k.Env()
    env.seed(seed)
    c = env.convert
    opened = [env.ordinal(0, 1, v) for v in start]
    bounds = []
    for o in opened:
        bounds += [c(0.0), o * 10.0]
    lp = env.lp(c([1.0, 2.0, 3.0]), bounds, c([5.0, 5.0]), [c([1.0, 1.0, 1.0])], False)
    status = lp.get_solution_status()
    if constrained:
        env.enforce_eq(status, 1)
    return env, opened, status, lp.get_objective() + env.sum(opened) * 0.5


def system_model(seed, start=(1, 0), constrained=False, sparse=False):
    """max |x|^2 where [[a, b], [1, 1]] x = [2, 3] and a, b in 0..3: singular where a == b."""
    env = k.Env()
    env.seed(seed)
    a, b = env.ordinal(0, 3, start[0]), env.ordinal(0, 3, start[1])
    system = two_by_two(env, [[a, b], [env.convert(1.0), env.convert(1.0)]], env.convert([2.0, 3.0]), sparse)
    x = system.get_solution(0)
    status = system.get_solution_status()
    if constrained:
        env.enforce_eq(status, 1)
    return env, [a, b], status, env.sqr(x[0]) + env.sqr(x[1])


# The model, every assignment, and whether the search minimises.
MODELS = {
    "lp": (opening_model, list(itertools.product((0, 1), repeat=3)), True),
    "dense system": (system_model, list(itertools.product(range(4), repeat=2)), False),
    "sparse system": (functools.partial(system_model, sparse=True), list(itertools.product(range(4), repeat=2)),
                      False),
}


@pytest.mark.parametrize("constrained", [False, True])
@pytest.mark.parametrize("kind", list(MODELS))
def test_a_search_returns_the_value_of_its_assignment(kind, constrained):
    """Whatever the search visited on the way, the value it returns and the status of the sub-model are those of
    a fresh build at the assignment it ends with; constraining the status to 1 gives the best solvable
    assignment (every assignment built afresh)."""
    make, assignments, minimize = MODELS[kind]
    fresh_values = {}
    for assignment in assignments:
        env, _, status, target = make(1, start=assignment)
        fresh_values[assignment] = (target.get_value(), status.get_value())
        env.end()
    best = min if minimize else max
    best_solvable = best(value for value, status in fresh_values.values() if status == 1)
    for seed in range(1, 6):
        env, variables, status, target = make(seed, constrained=constrained)
        found = (env.minimize_det if minimize else env.maximize_det)(target, 300)
        end = tuple(int(v.get_value()) for v in variables)
        assert (found, status.get_value()) == fresh_values[end], (seed, end)
        if constrained:
            assert found == pytest.approx(best_solvable)
        env.end()


# ------------------------------------------------------------------------------------------ matrices

def test_transpose_and_product(env):
    a = dense(env, [[1, 2, 3], [4, 5, 6]])
    t = env.matrix_transpose(a)
    assert [values(row) for row in t] == [[1, 4], [2, 5], [3, 6]]
    product = env.matrix_multiplication(a, t)
    assert [values(row) for row in product] == [[14, 32], [32, 77]]
    assert env.matrix_transpose([]) == []
    assert env.matrix_multiplication([[]], t) == []


@pytest.mark.parametrize("call, message", [
    (lambda env, m: env.matrix_transpose([m[0], m[1][:1]]), "Input to transpose is not a matrix!\n"),
    (lambda env, m: env.matrix_multiplication([m[0], m[1][:1]], m), "Matrix A is not a valid matrix for "
                                                                    "multiplication!\n"),
    (lambda env, m: env.matrix_multiplication([m[0] + m[0]], m), "Incompatible matrices for multiplication!\n"),
    (lambda env, m: env.matrix_multiplication(m, [m[0], m[1][:1]]), "Matrix B is not a valid matrix for "
                                                                    "multiplication!\n"),
])
def test_ragged_matrices_are_refused(env, call, message):
    m = dense(env, [[1, 2], [3, 4]])
    with pytest.raises(k.PyExp) as raised:
        call(env, m)
    assert str(raised.value) == message


def test_the_facility_example_reaches_the_best_open_set(capsys):
    import itertools
    import os
    import sys

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
    import facility_lp

    instance = facility_lp.make_instance(6, 15, seed=4)
    model = facility_lp.FacilityModel(instance)
    found = model.solve(800)
    assert model.status.get_value() == 1
    # Every choice with enough capacity, priced by the same LP term.
    best = None
    demand = sum(instance["demand"])
    for choice in itertools.product((0, 1), repeat=6):
        if sum(c for c, on in zip(instance["capacity"], choice) if on) < demand:
            continue
        for variable, on in zip(model.open, choice):
            variable.set_value(on, False)
        model.env.evaluate()
        best = min(best, model.total.get_value()) if best is not None else model.total.get_value()
    assert found == pytest.approx(best)
    model.env.end()
