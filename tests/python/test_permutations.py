import itertools

import pytest

import kalnevora as k
from overloads import overloads


def values(terms):
    return [term.get_value() for term in terms]


def test_the_four_forms_of_permutation_in_their_order():
    assert overloads(k.Env, "permutation") == [
        "permutation(self: kalnevora.Env, numberOfPositions: int, transitionLevel: float = 0.7) "
        "-> kalnevora.Permutation",
        "permutation(self: kalnevora.Env, init: list[int], transitionLevel: float = 0.7) -> kalnevora.Permutation",
        "permutation(self: kalnevora.Env, numberOfPositions: int, precedences: list[list[int]], "
        "transitionLevel: float = 0.7) -> kalnevora.Permutation",
        "permutation(self: kalnevora.Env, init: list[int], precedences: list[list[int]], "
        "transitionLevel: float = 0.7) -> kalnevora.Permutation",
    ]


@pytest.mark.parametrize(
    "name, signatures",
    [
        ("get_permutation", ["get_permutation(self: kalnevora.Permutation) -> list[kalnevora.Term]",
                             "get_permutation(self: kalnevora.Permutation, arg0: int) -> kalnevora.Term"]),
        ("get_variables", ["get_variables(self: kalnevora.Permutation) -> list[kalnevora.Term]"]),
        ("get_variable", ["get_variable(self: kalnevora.Permutation, arg0: int) -> kalnevora.Term"]),
        ("get_permutation_inverse",
         ["get_permutation_inverse(self: kalnevora.Permutation) -> list[kalnevora.Term]",
          "get_permutation_inverse(self: kalnevora.Permutation, arg0: int) -> kalnevora.Term"]),
    ],
)
def test_permutation_getters(name, signatures):
    assert overloads(k.Permutation, name) == signatures


def test_an_initial_order_gives_the_element_at_each_position(env):
    perm = env.permutation([2, 0, 3, 1])
    assert values(perm.get_permutation()) == [2.0, 0.0, 3.0, 1.0]
    assert values(perm.get_permutation_inverse()) == [1.0, 3.0, 0.0, 2.0]
    assert values(perm.get_variables()) == [2.0, 0.0, 3.0, 1.0]
    assert perm.get_permutation(2).get_value() == 3.0
    assert perm.get_permutation_inverse(2).get_value() == 0.0
    assert perm.get_variable(0).get_value() == 2.0
    assert env.get_number_variables() == 4


@pytest.mark.parametrize("transition_level", [0.0, 1, 0.7])
def test_a_size_starts_at_the_identity(env, transition_level):
    perm = env.permutation(5, transition_level)
    assert values(perm.get_permutation()) == [0.0, 1.0, 2.0, 3.0, 4.0]
    assert values(perm.get_permutation_inverse()) == [0.0, 1.0, 2.0, 3.0, 4.0]
    assert env.get_number_variables() == 5


@pytest.mark.parametrize(
    "create",
    [lambda env: env.permutation(1), lambda env: env.permutation([0]), lambda env: env.permutation(1, [[0]])],
)
def test_one_element_is_the_constant_zero_without_a_variable(env, create):
    perm = create(env)
    assert values(perm.get_permutation()) == [0.0]
    assert values(perm.get_permutation_inverse()) == [0.0]
    assert perm.get_variables() == []
    assert env.get_number_variables() == 0


@pytest.mark.parametrize("size", [0, -4])
def test_no_element_is_nothing(env, size):
    perm = env.permutation(size)
    assert perm.get_permutation() == []
    assert perm.get_permutation_inverse() == []
    assert perm.get_variables() == []


@pytest.mark.parametrize(
    "arguments, message",
    [
        (([1, 0, 0],), "Permutation initialization fails!\nInitialization does nor define a permutation\n"),
        (([0, 3, 1],), "Permutation initialization fails!\nAll values must be between 0 and n-1\n"),
        (([-1, 0, 1],), "Permutation initialization fails!\nAll values must be between 0 and n-1\n"),
        (([1],), "Permutation initialization fails!\nInitialization does nor define a permutation\n"),
        (([1, 1, 0], [[2]]), "Permutation initialization fails!\nInitialization does nor define a permutation\n"),
        ((3, [[1], [2], [0], []]), "Permutation initialization fails!\nAt most n precedence lists can be given\n"),
        ((3, [[1], [3]]), "Permutation initialization fails!\nPrecedences must name elements between 0 and n-1\n"),
        (([2, 0, 1], [[-1]]), "Permutation initialization fails!\nPrecedences must name elements between 0 and n-1\n"),
    ],
)
def test_a_faulty_order_or_precedence_is_refused_before_anything_is_built(env, arguments, message):
    with pytest.raises(k.PyExp) as error:
        env.permutation(*arguments)
    assert str(error.value) == message
    assert env.get_number_variables() == 0


def test_sizes_are_32_bit(env):
    with pytest.raises(TypeError):
        env.permutation(2**40)


@pytest.mark.parametrize(
    "init, precedences, order",
    [
        # Element 2 comes first in the plain order, but 0 must precede it.
        ([2, 0, 1], [[2]], [0.0, 2.0, 1.0]),
        ([3, 1, 4, 0, 2], [], [3.0, 1.0, 4.0, 0.0, 2.0]),
        # 3 before 0: 0 waits until 3 is placed, the others keep their places.
        ([0, 1, 2, 3], [[], [], [], [0]], [1.0, 2.0, 3.0, 0.0]),
        ([2, 1, 0, 3], [[], [2], [], [0, 1]], [3.0, 1.0, 2.0, 0.0]),
    ],
)
def test_precedences_repair_the_plain_order(env, init, precedences, order):
    perm = env.permutation(init, precedences)
    assert values(perm.get_permutation()) == order
    inverse = values(perm.get_permutation_inverse())
    assert [inverse[int(element)] for element in order] == [float(p) for p in range(len(order))]
    # The search moves the plain permutation underneath.
    assert values(perm.get_variables()) == [float(e) for e in init]


def test_the_repair_follows_the_plain_permutation(env):
    perm = env.permutation(3, [[2]])
    assert values(perm.get_permutation()) == [0.0, 1.0, 2.0]
    for variable, element in zip(perm.get_variables(), [2, 1, 0]):
        variable.set_value(element, False)
    env.evaluate()
    assert values(perm.get_permutation()) == [1.0, 0.0, 2.0]
    assert values(perm.get_permutation_inverse()) == [1.0, 0.0, 2.0]


@pytest.mark.parametrize("precedences", [[[1], [0]], [[1], [2], [0]], [[], [1]]])
def test_precedences_on_a_cycle_are_refused(env, precedences):
    with pytest.raises(k.PyExp) as error:
        env.permutation(3, precedences)
    assert str(error.value) == "Permutation initialization fails!\nPrecedences must not form a cycle\n"
    assert env.get_number_variables() == 0


@pytest.mark.parametrize(
    "read",
    [
        lambda perm: perm.get_permutation(3),
        lambda perm: perm.get_permutation(-1),
        lambda perm: perm.get_permutation_inverse(3),
        lambda perm: perm.get_variable(3),
        lambda perm: perm.get_variable(-1),
    ],
)
def test_an_index_outside_the_permutation_is_refused(env, read):
    with pytest.raises(k.PyExp) as error:
        read(env.permutation(3))
    assert str(error.value) == "Permutation index out of range!\n"


def test_a_single_element_has_no_variable_to_read(env):
    with pytest.raises(k.PyExp) as error:
        env.permutation(1).get_variable(0)
    assert str(error.value) == "Permutation index out of range!\n"


def test_a_permutation_of_an_ended_environment_is_refused():
    env = k.Env()
    perm = env.permutation(3)
    env.end()
    for read in (perm.get_permutation, perm.get_variables, perm.get_permutation_inverse, lambda: perm.get_variable(0)):
        with pytest.raises(k.PyExp) as error:
            read()
        assert str(error.value) == "This permutation belongs to an environment that has ended.\n"
    with pytest.raises(k.PyExp) as error:
        env.permutation(3)
    assert str(error.value) == "This environment has ended.\n"


WEIGHTS = [3, 1, 4, 1, 5]
DURATIONS = [2, 7, 1, 8, 3]


def weighted_completion(env, perm):
    """Sum of weight times completion time; a job completes after every job placed up to its position."""
    position = perm.get_permutation_inverse()
    n = len(position)
    completion = [env.sum([(position[i] <= position[j]) * DURATIONS[i] for i in range(n)]) for j in range(n)]
    return env.scalar_product(completion, env.convert(WEIGHTS))


def best_order(admissible):
    def cost(order):
        return sum(WEIGHTS[j] * sum(DURATIONS[i] for i in order[: order.index(j) + 1]) for j in order)

    return min((cost(list(order)), list(order)) for order in itertools.permutations(range(5)) if admissible(order))


def test_a_search_over_a_permutation_finds_the_best_schedule(env, capfd):
    perm = env.permutation(5)
    cost = weighted_completion(env, perm)
    expected_cost, expected_order = best_order(lambda order: True)
    assert env.minimize_det(cost, 3000) == expected_cost
    capfd.readouterr()
    assert cost.get_value() == expected_cost
    assert values(perm.get_permutation()) == [float(j) for j in expected_order]


def test_a_search_over_a_repaired_permutation_respects_the_precedences(env, capfd):
    # Job 3 (long, light) before job 0, and job 1 before job 2.
    perm = env.permutation(5, [[], [2], [], [0]])
    cost = weighted_completion(env, perm)
    expected_cost, expected_order = best_order(
        lambda order: order.index(3) < order.index(0) and order.index(1) < order.index(2)
    )
    assert env.minimize_det(cost, 3000) == expected_cost
    capfd.readouterr()
    assert values(perm.get_permutation()) == [float(j) for j in expected_order]
    plain = values(perm.get_variables())
    assert sorted(plain) == [0.0, 1.0, 2.0, 3.0, 4.0]


@pytest.mark.parametrize("precedences", [[[2]], [[2], [], []]])
def test_the_repaired_order_and_its_inverse(env, precedences):
    # Plain order 2, 0, 1; 0 must precede 2: 0 is placed first, which releases 2, then 1 follows.
    perm = env.permutation([2, 0, 1], precedences)
    assert values(perm.get_permutation()) == [0.0, 2.0, 1.0]
    assert values(perm.get_permutation_inverse()) == [0.0, 2.0, 1.0]
    assert [perm.get_permutation(p).get_value() for p in range(3)] == [0.0, 2.0, 1.0]
    assert [perm.get_permutation_inverse(e).get_value() for e in range(3)] == [0.0, 2.0, 1.0]
    assert values(perm.get_variables()) == [2.0, 0.0, 1.0]
    assert env.get_number_variables() == 3


@pytest.mark.parametrize(
    "members, order",
    [
        # Whole doubles read as the elements they stand for.
        ([2.0, 1.0, 0.0], [1.0, 0.0, 2.0]),
        # An element named twice takes the first position that names it; elements no member names come
        # last, in element order.
        ([0, 0, 1], [0.0, 1.0, 2.0]),
        ([2, 2, 2], [0.0, 2.0, 1.0]),
    ],
)
def test_members_set_by_hand_still_give_a_repaired_order(env, members, order):
    perm = env.permutation(3, [[2]])
    for variable, value in zip(perm.get_variables(), members):
        variable.set_value(value, False)
    env.evaluate()
    assert values(perm.get_permutation()) == order
    inverse = values(perm.get_permutation_inverse())
    assert [inverse[int(element)] for element in order] == [0.0, 1.0, 2.0]


@pytest.mark.parametrize("value", [7, -1, 3, 1.5, 2**31, float("nan")])
@pytest.mark.parametrize("precedences", [None, [[2]]])
def test_a_member_takes_only_an_element_of_its_permutation(env, value, precedences):
    perm = env.permutation(3) if precedences is None else env.permutation(3, precedences)
    member = perm.get_variables()[1]
    with pytest.raises(k.PyExp) as error:
        member.set_value(value)
    assert str(error.value) == (
        "Cannot set a member of a permutation, convex combination or partition to a value outside its domain!\n")
    assert member.get_value() == 1.0


def search_for_the_reversed_order(capsys, seed, transition_level, precedences):
    """Position j costs j times its element, so the order n-1, ..., 1, 0 is the only best one."""
    env = k.Env()
    env.seed(seed)
    n = 10
    perm = env.permutation(n, transition_level) if precedences is None else env.permutation(
        n, precedences, transition_level)
    order = perm.get_permutation()
    cost = env.sum([order[j] * j for j in range(n)])
    result = env.minimize_det(cost, 3000)
    outcome = (result, env.get_number_evaluations(), values(order), values(perm.get_permutation_inverse()),
               values(perm.get_variables()), env.get_status(), capsys.readouterr().out)
    env.end()
    return outcome


@pytest.mark.parametrize(
    "transition_level, precedences",
    [
        (0.0, None),  # insertions only
        (1.0, None),  # swaps only
        (0.7, None),
        # Precedences that the best order respects: 9 before 5, 4 before 0.
        (0.7, [[], [], [], [], [0], [], [], [], [], [5]]),
    ],
)
def test_a_step_limited_search_finds_the_reversed_order_reproducibly(capsys, transition_level, precedences):
    first = search_for_the_reversed_order(capsys, 29, transition_level, precedences)
    best = float(sum(j * (9 - j) for j in range(10)))
    reversed_order = [float(e) for e in range(9, -1, -1)]
    result, evaluations, order, inverse, plain, status, _ = first
    assert result == best
    assert order == reversed_order
    assert inverse == reversed_order
    assert sorted(plain) == [float(e) for e in range(10)]
    assert evaluations > 0
    assert status == k.timeout
    assert search_for_the_reversed_order(capsys, 29, transition_level, precedences) == first
