"""Values a user can trust around searches and hand-set variables: only decision variables take values by
hand, the inverse of a permutation follows its members however they change, and a search that raises
leaves the model at a solution that every term describes, with a status that says what the search did."""

import random
import struct

import pytest

import kalnevora as k

NOT_A_VARIABLE = (
    "Cannot set the value of this term!\n"
    "Only decision variables can be set; the model computes every other term from them\n"
)
SAME_INDEX_TWICE = "Assignment operator receives the same index twice!\n"


def values(terms):
    return [term.get_value() for term in terms]


def make_env(stochastic):
    environment = k.Env(stochastic)
    if stochastic:
        environment.set_stochastic_parameters(40, 0.0)
    return environment


@pytest.fixture(params=[False, True], ids=["deterministic", "stochastic"])
def any_env(request):
    environment = make_env(request.param)
    yield environment
    environment.end()


# ---------------------------------------------------------------- setting terms by hand


def small_lp(env, cost):
    """max cost x + y  s.t.  x + 2y <= 4,  3x + y <= 6,  0 <= x, y <= 10."""
    c = env.convert
    return env.lp([cost, c(1.0)], c([0.0, 10.0, 0.0, 10.0]), c([-1e30, 4.0, -1e30, 6.0]),
                  [c([1.0, 2.0]), c([3.0, 1.0])], True)


class Total(k.UserEvalTerm):
    def evaluate(self, args):
        return sum(args)

    def incremental(self):
        return False


# Each entry builds, over the decision variables x and y, a term that the model computes, and returns it.
DERIVED = {
    "operator": lambda env, x, y: x + 1,
    "constant": lambda env, x, y: env.convert(3.0),
    "aggregate": lambda env, x, y: env.sum([x, y]),
    "permutation inverse": lambda env, x, y: env.permutation(4).get_permutation_inverse(1),
    "repaired order": lambda env, x, y: env.permutation(3, [[2]]).get_permutation(0),
    "convex share": lambda env, x, y: env.convex_combination([0.2, 0.3, 0.5]).get_combination(0),
    "partition sum": lambda env, x, y: env.sum_if([x, y, env.convert(5)], env.partition(2, 3, [0, 1, 0]), 0),
    "partition indicator": lambda env, x, y: env.bool(env.partition(2, 3, [0, 1, 0]), 1, 1),
    "sorting": lambda env, x, y: env.float_sorting([x, y, env.convert(0.5)]).get(0),
    "lp objective": lambda env, x, y: small_lp(env, x).get_objective(),
    "lp column": lambda env, x, y: small_lp(env, x).get_solution()[0],
    "equation system": lambda env, x, y: env.equation_system(
        [[x, env.convert(1.0)], [env.convert(1.0), env.convert(3.0)]], [[env.convert(3.0), y]]).get_solution(0)[0],
    "canvas cell": lambda env, x, y: env.assignment(
        env.canvas([0, 0, 0]), [[env.ordinal(0, 2, 1)]], [x]).to_1d()[1],
    "tensor entry": lambda env, x, y: env.tensor([4.0, 5.0, 6.0])[env.ordinal(0, 2, 2)],
    "user term": lambda env, x, y: env.user_defined_term([x, y], Total()),
    "random data": lambda env, x, y: env.normal(0.0, 1.0),
    "scenario aggregate": lambda env, x, y: env.aggregate_mean(env.normal(0.0, 1.0) + x),
}


def readable(env, term):
    env.evaluate()
    return term.get_value() if term.is_deterministic() else term.get_values()


# Random data exist in stochastic environments only.
RANDOM = {"random data", "scenario aggregate"}
CASES = [(name, stochastic) for name in DERIVED for stochastic in (False, True) if stochastic or name not in RANDOM]


@pytest.mark.parametrize("value, evaluate", [(1.0, True), (100, False)])
@pytest.mark.parametrize("name, stochastic", CASES)
def test_a_term_the_model_computes_refuses_a_value_and_nothing_changes(name, stochastic, value, evaluate):
    env = make_env(stochastic)
    x, y = env.continuous(0.0, 10.0, 2.0), env.continuous(0.0, 10.0, 4.0)
    term = DERIVED[name](env, x, y)
    above = term * 2 + x
    before = (readable(env, term), readable(env, above))
    with pytest.raises(k.PyExp) as raised:
        term.set_value(value, evaluate)
    assert str(raised.value) == NOT_A_VARIABLE
    assert (readable(env, term), readable(env, above)) == before
    env.end()


@pytest.mark.parametrize("value", [1.0, 100])
def test_a_search_over_a_permutation_whose_inverse_was_offered_a_value(env, capfd, value):
    perm = env.permutation(4)
    inverse = perm.get_permutation_inverse()
    with pytest.raises(k.PyExp):
        inverse[1].set_value(value)
    order = perm.get_permutation()
    env.enforce_leq(inverse[0], inverse[3])
    cost = env.sum([order[p] * p for p in range(4)])
    env.minimize_det(cost, 500)
    capfd.readouterr()
    found = [int(v) for v in values(order)]
    assert sorted(found) == [0, 1, 2, 3]
    assert values(inverse) == [float(found.index(e)) for e in range(4)]
    assert found.index(0) <= found.index(3)


def test_decision_variables_and_structure_members_still_take_values(env):
    x = env.ordinal(0, 5, 1)
    perm = env.permutation(3)
    mix = env.convex_combination([0.2, 0.3, 0.5])
    part = env.partition(2, 3, [0, 1, 0])
    load = env.sum_if(env.convert([1, 10, 100]), part, 1)
    x.set_value(4)
    perm.get_variable(0).set_value(2, False)
    perm.get_variable(2).set_value(0, False)
    mix.get_variable(0).set_value(0.6, False)
    part.get_variable(0).set_value(1, False)
    env.evaluate()
    assert x.get_value() == 4
    assert values(perm.get_permutation()) == [2.0, 1.0, 0.0]
    assert values(mix.get_combination()) == pytest.approx([0.6 / 1.4, 0.3 / 1.4, 0.5 / 1.4])
    assert load.get_value() == 11


class Fuse(k.UserEvalTerm):
    """Its first `limit` calls return the first feature; every later call raises."""

    def __init__(self, limit, error=None):
        super().__init__()
        self.limit = limit
        self.error = error or RuntimeError("fuse")
        self.calls = 0

    def evaluate(self, args):
        self.calls += 1
        if self.calls > self.limit:
            raise self.error
        return args[0]

    def incremental(self):
        return False


def fuse_model(env, fuse, user_weight):
    xs = [env.ordinal(0, 3, 3) for _ in range(6)]
    weight = env.sum([x * (i + 1) for i, x in enumerate(xs)])
    env.enforce_leq(weight, 20, "cap")
    user = env.user_defined_term([xs[0] * 1.0], fuse)
    return xs, weight, user, env.sum(xs) + user * user_weight


def test_a_callback_that_keeps_failing_leaves_every_term_at_the_kept_assignment_on_every_limit(capfd):
    # The way back to the kept assignment must not rest on the callback: it fails there too.
    outcomes = set()
    for limit in range(1, 101):
        env = k.Env()
        env.set_report(1e12)
        xs, weight, user, objective = fuse_model(env, Fuse(limit), 0.0)
        try:
            env.maximize_det(objective, 2000)
            outcomes.add("finished")
        except RuntimeError as raised:
            assert str(raised) == "fuse"
            outcomes.add("raised")
        held = values(xs)
        expected_weight = sum(v * (i + 1) for i, v in enumerate(held))
        assert weight.get_value() == expected_weight, limit
        assert objective.get_value() == sum(held), limit
        expected_status = k.StatusType.infeasibleSolution if expected_weight > 20 else k.StatusType.timeout
        assert env.get_status() == expected_status, limit
        # A user term whose callback failed on the way back reads undefined; one that did not reads its value.
        assert not user.status_ok() or user.get_value() == held[0], limit
        env.end()
    capfd.readouterr()
    assert outcomes == {"raised"}


def test_in_a_stochastic_model_a_callback_that_keeps_failing_leaves_every_term_at_the_kept_assignment(capfd):
    # Every scenario has its copy of the user term: the way back recomputes both sides.
    raises = 0
    for limit in range(45, 400, 25):
        env = make_env(True)
        env.set_report(1e12)
        xs, weight, user, objective = fuse_model(env, Fuse(limit), 0.0)
        noisy = env.aggregate_mean(objective + env.normal(0, 1) * 0.001)
        try:
            env.maximize_det(noisy, 1000)
        except RuntimeError as raised:
            assert str(raised) == "fuse"
            raises += 1
        held = values(xs)
        expected_weight = sum(v * (i + 1) for i, v in enumerate(held))
        assert weight.get_value() == expected_weight, limit
        expected_status = k.StatusType.infeasibleSolution if expected_weight > 20 else k.StatusType.timeout
        assert env.get_status() == expected_status, limit
        env.end()
    capfd.readouterr()
    assert raises > 10


@pytest.mark.parametrize("error", [RuntimeError("fuse"), KeyboardInterrupt()], ids=["error", "keyboard interrupt"])
def test_an_objective_over_a_callback_that_keeps_failing_ends_malformed(env, capfd, error):
    xs, weight, user, objective = fuse_model(env, Fuse(30, error), 1.0)
    with pytest.raises(type(error)):
        env.maximize_det(objective, 2000)
    capfd.readouterr()
    held = values(xs)
    assert weight.get_value() == sum(v * (i + 1) for i, v in enumerate(held))
    assert not user.status_ok() and not objective.status_ok()
    assert env.get_status() == k.StatusType.malformed


# ---------------------------------------------------------------- the inverse of a permutation


def inverse_of(order):
    return [float(order.index(e)) for e in range(len(order))]


@pytest.mark.parametrize("evaluate", [False, True])
def test_the_inverse_follows_members_set_by_hand(any_env, evaluate):
    env = any_env
    perm = env.permutation([0, 1, 2])
    members, inverse = perm.get_variables(), perm.get_permutation_inverse()
    weighted = env.sum([inverse[e] * (e + 1) for e in range(3)])
    members[0].set_value(2, evaluate)
    members[2].set_value(0, evaluate)
    env.evaluate()
    fresh = env.permutation([2, 1, 0]).get_permutation_inverse()
    assert values(perm.get_permutation()) == [2.0, 1.0, 0.0]
    assert values(inverse) == values(fresh) == [2.0, 1.0, 0.0]
    assert weighted.get_value() == 2 * 1 + 1 * 2 + 0 * 3


def test_the_inverse_stays_a_permutation_while_the_members_are_none(env):
    perm = env.permutation(4)
    members, inverse = perm.get_variables(), perm.get_permutation_inverse()
    for member, element in zip(members, [0, 0, 1, 1]):
        member.set_value(element)
    # Each element held at its first position; the elements no member holds take the positions left over.
    assert values(inverse) == [0.0, 2.0, 1.0, 3.0]
    members[1].set_value(3)
    members[3].set_value(2)
    assert values(inverse) == inverse_of([0, 3, 1, 2])


@pytest.mark.parametrize("seed", range(6))
def test_random_hand_sets_then_a_search_agree_with_a_fresh_permutation(any_env, capfd, tmp_path, seed):
    env = any_env
    rng = random.Random(seed)
    n = 5
    perm = env.permutation(n)
    members, inverse, order = perm.get_variables(), perm.get_permutation_inverse(), perm.get_permutation()
    # Position weights read through the inverse, so the objective depends on it alone.
    cost = env.sum([inverse[e] * ((3 * e) % n + 1) for e in range(n)])

    def check(label, whole=False):
        held = [int(v) for v in values(order)]
        found = values(inverse)
        if sorted(held) != list(range(n)):
            assert not whole, f"seed {seed}, {label}: {held}"
            assert sorted(found) == [float(p) for p in range(n)], f"seed {seed}, {label}"
            assert all(found[e] == held.index(e) for e in set(held)), f"seed {seed}, {label}"
            return
        assert found == inverse_of(held), f"seed {seed}, {label}"
        expected = sum(held.index(e) * ((3 * e) % n + 1) for e in range(n))
        assert cost.get_value() == expected, f"seed {seed}, {label}"

    for step in range(25):
        members[rng.randrange(n)].set_value(rng.randrange(n), rng.random() < 0.5)
        if rng.random() < 0.4:
            env.evaluate()
            check(f"step {step}")
    for member, element in zip(members, rng.sample(range(n), n)):
        member.set_value(element, False)
    env.evaluate()
    check("completed", whole=True)
    # Some searches start from a solution file, some clean their solution up at the end.
    if seed % 2 == 0:
        start = str(tmp_path / "start.bin")
        env.write_solution(start)
        for member, element in zip(members, range(n)):
            member.set_value(element, False)
        env.initialize_solution(start)
    if seed % 3 == 0:
        env.clean_solution(5)
    env.minimize_det(cost, 400)
    capfd.readouterr()
    check("after the search", whole=True)


# ---------------------------------------------------------------- a search that raises


def assignment_model(env, i_start, j_start):
    """Index terms i and j write 7 and 8 into a canvas of three cells; i == j is refused."""
    i, j = env.ordinal(0, 2, i_start), env.ordinal(0, 2, j_start)
    cells = env.assignment(env.canvas([0, 0, 0]), [[i], [j]], [env.convert(7), env.convert(8)]).to_1d()
    return i, j, cells, env.sum(cells) + i


def test_a_search_refused_by_an_assignment_keeps_its_best_solution(any_env, capfd):
    env = any_env
    i, j, cells, total = assignment_model(env, 0, 2)
    with pytest.raises(k.PyExp) as raised:
        env.minimize_det(total, 300)
    capfd.readouterr()
    assert str(raised.value) == SAME_INDEX_TWICE
    held = (int(i.get_value()), int(j.get_value()))
    assert held[0] != held[1]
    fresh_env = k.Env()
    _, _, fresh_cells, fresh_total = assignment_model(fresh_env, *held)
    expected = (values(fresh_cells), fresh_total.get_value())
    fresh_env.end()
    assert (values(cells), total.get_value()) == expected
    assert env.get_status() == k.StatusType.timeout
    env.evaluate()
    assert (int(i.get_value()), int(j.get_value())) == held
    assert (values(cells), total.get_value()) == expected


class FailingTotal(k.UserEvalTerm):
    """The sum of its features; once armed, its `failing_call`-th call raises `error`."""

    def __init__(self, error, failing_call):
        super().__init__()
        self.error = error
        self.failing_call = failing_call
        self.armed = False
        self.calls = 0

    def evaluate(self, args):
        if self.armed:
            self.calls += 1
            if self.calls == self.failing_call:
                raise self.error
        return sum(args)

    def incremental(self):
        return False


def callback_model(env, error, failing_call):
    xs = [env.continuous(0.0, 10.0, 5.0) for _ in range(4)]
    user = FailingTotal(error, failing_call)
    total = env.user_defined_term(xs, user)
    spread = env.sum([(x - 2.5 * index) * (x - 2.5 * index) for index, x in enumerate(xs)])
    objective = (total - 7.0) * (total - 7.0) + spread
    return xs, user, total, objective


def fresh_objective(held):
    total = sum(held)
    return (total - 7.0) ** 2 + sum((x - 2.5 * index) ** 2 for index, x in enumerate(held))


@pytest.mark.parametrize("error", [ZeroDivisionError("in the callback"), KeyboardInterrupt()],
                         ids=["error", "keyboard interrupt"])
@pytest.mark.parametrize("constrained", [False, True])
def test_a_callback_that_raises_during_a_search_leaves_the_best_solution_in_every_term(env, capfd, error,
                                                                                       constrained):
    xs, user, total, objective = callback_model(env, error, 40)
    if constrained:
        env.enforce_leq(xs[0] + xs[1], 12.0)
    start = objective.get_value()
    user.armed = True
    with pytest.raises(type(error)):
        env.minimize_det(objective, 2000)
    capfd.readouterr()
    held = values(xs)
    assert total.get_value() == pytest.approx(sum(held), rel=1e-12)
    assert objective.get_value() == pytest.approx(fresh_objective(held), rel=1e-12)
    assert objective.get_value() <= start
    assert env.get_status() == k.StatusType.timeout
    # The model goes on from there.
    assert env.minimize_det(objective, 300) == pytest.approx(fresh_objective(values(xs)), rel=1e-12)
    capfd.readouterr()


def test_a_search_whose_start_raises_goes_back_to_the_assignment_before_the_call(env, tmp_path, capfd):
    xs, user, total, objective = callback_model(env, RuntimeError("cannot start there"), 1)
    start_file = str(tmp_path / "start.bin")
    with open(start_file, "wb") as file:
        file.write(struct.pack("4d", 1.0, 2.0, 3.0, 4.0))
    env.initialize_solution(start_file)
    before = values(xs)
    user.armed = True
    with pytest.raises(RuntimeError, match="cannot start there"):
        env.minimize_det(objective, 300)
    capfd.readouterr()
    assert values(xs) == before
    assert total.get_value() == sum(before)
    assert objective.get_value() == fresh_objective(before)
    # The status describes the assignment kept, as that of a finished search would.
    assert env.get_status() == k.StatusType.timeout
