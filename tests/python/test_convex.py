import random

import pytest

import kalnevora as k
from overloads import overloads


def values(terms):
    return [term.get_value() for term in terms]


@pytest.mark.parametrize(
    "cls, name, signatures",
    [
        (k.Env, "convex_combination",
         ["convex_combination(self: kalnevora.Env, size: int) -> kalnevora.ConvexCombination",
          "convex_combination(self: kalnevora.Env, init: list[float]) -> kalnevora.ConvexCombination"]),
        (k.Env, "split_total",
         ["split_total(self: kalnevora.Env, size: int, total: int) -> kalnevora.ConvexCombination",
          "split_total(self: kalnevora.Env, init: list[int], total: int) -> kalnevora.ConvexCombination"]),
        (k.ConvexCombination, "get_combination",
         ["get_combination(self: kalnevora.ConvexCombination) -> list[kalnevora.Term]",
          "get_combination(self: kalnevora.ConvexCombination, arg0: int) -> kalnevora.Term"]),
        (k.ConvexCombination, "get_variables",
         ["get_variables(self: kalnevora.ConvexCombination) -> list[kalnevora.Term]"]),
        (k.ConvexCombination, "get_variable",
         ["get_variable(self: kalnevora.ConvexCombination, arg0: int) -> kalnevora.Term"]),
    ],
)
def test_forms_in_their_order(cls, name, signatures):
    assert overloads(cls, name) == signatures


def test_components_start_at_the_initial_vector(env):
    mix = env.convex_combination([0.2, 0.3, 0.5])
    assert values(mix.get_variables()) == [0.2, 0.3, 0.5]
    assert values(mix.get_combination()) == pytest.approx([0.2, 0.3, 0.5], abs=1e-15)
    assert mix.get_variable(1).get_value() == 0.3
    assert mix.get_combination(2).get_value() == pytest.approx(0.5, abs=1e-15)
    assert env.get_number_variables() == 3


@pytest.mark.parametrize(
    "settings, shares",
    [
        ([0.5, 0.25, 0.25], [0.5, 0.25, 0.25]),
        ([0.5, 0.5, 0.0], [0.5, 0.5, 0.0]),
        # Below 0.00001 a variable counts as 0.
        ([5e-6, 0.5, 0.5], [0.0, 0.5, 0.5]),
        ([0.75, 0.75, 0.5], [0.375, 0.375, 0.25]),
        # Without any mass every component is 1/n.
        ([0.0, 5e-6, 0.0], [1 / 3, 1 / 3, 1 / 3]),
    ],
)
def test_components_normalise_the_variables(env, settings, shares):
    mix = env.convex_combination([0.2, 0.3, 0.5])
    for variable, value in zip(mix.get_variables(), settings):
        variable.set_value(value, False)
    env.evaluate()
    assert values(mix.get_combination()) == shares


def rebuilt(shares):
    """The components of a fresh combination started at `shares`."""
    environment = k.Env()
    try:
        return values(environment.convex_combination(shares).get_combination())
    finally:
        environment.end()


def test_a_component_holding_all_the_mass_is_one(env):
    mix = env.convex_combination([0.3, 0.3, 0.4])
    variables = mix.get_variables()
    variables[1].set_value(0.0)
    variables[0].set_value(0.0)
    assert values(mix.get_combination()) == [0.0, 0.0, 1.0]
    assert rebuilt([0.0, 0.0, 1.0]) == [0.0, 0.0, 1.0]


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_every_state_reached_by_changes_is_a_combination_a_fresh_build_accepts(env, seed):
    rng = random.Random(seed)
    mix = env.convex_combination([0.3, 0.3, 0.2, 0.2])
    variables = mix.get_variables()
    for step in range(400):
        variables[rng.randrange(4)].set_value(rng.choice([0.0, 0.0, 0.1, 0.3, 0.7, rng.random()]))
        shares = values(mix.get_combination())
        assert all(0.0 <= share <= 1.0 for share in shares), (step, shares)
        assert rebuilt(shares) == pytest.approx(shares, abs=1e-12), (step, shares)


def test_two_components_share_one_variable(env):
    mix = env.convex_combination(2)
    (x,) = mix.get_variables()
    x.set_value(0.625)
    assert values(mix.get_combination()) == [0.625, 0.375]
    with pytest.raises(k.PyExp) as error:
        mix.get_variable(1)
    assert str(error.value) == "Convex combination index out of range!\n"


def test_one_component_is_the_constant_one(env):
    mix = env.convex_combination([1.0])
    assert values(mix.get_combination()) == [1.0]
    assert mix.get_variables() == []
    assert env.convex_combination(0).get_combination() == []


def test_random_starts_form_a_combination(env):
    mix = env.convex_combination(5)
    starts = values(mix.get_variables())
    assert len(starts) == 5 and all(0 <= s < 1 for s in starts)
    shares = values(mix.get_combination())
    assert sum(shares) == pytest.approx(1.0, abs=1e-12)
    assert all(share >= 0 for share in shares)


def test_random_starts_follow_the_seed():
    def starts(seed):
        environment = k.Env()
        environment.seed(seed)
        drawn = values(environment.convex_combination(4).get_variables())
        environment.end()
        return drawn

    assert starts(17) == starts(17)
    assert starts(17) != starts(18)


@pytest.mark.parametrize(
    "init, output, message",
    [
        ([0.5, 0.6], "convex init sum -> 1.1\n",
         "Initialization of convex combination fails as initialization vector does not sum to 1!\n"),
        ([], "convex init sum -> 0\n",
         "Initialization of convex combination fails as initialization vector does not sum to 1!\n"),
        ([1.5, -0.5], "convex init val -> 1.5\n",
         "Initialization of convex combination fails as initialization vector contains values outisde of [0,1]!\n"),
        ([0.5, float("nan"), 0.5], "convex init val -> nan\n",
         "Initialization of convex combination fails as initialization vector contains values outisde of [0,1]!\n"),
    ],
)
def test_a_faulty_initial_vector_is_reported_and_refused(env, capfd, init, output, message):
    with pytest.raises(k.PyExp) as error:
        env.convex_combination(init)
    assert str(error.value) == message
    assert capfd.readouterr() == (output, "")
    assert env.get_number_variables() == 0


def test_a_sum_within_a_thousandth_of_one_passes(env):
    mix = env.convex_combination([0.3, 0.3, 0.4009])
    assert sum(values(mix.get_combination())) == pytest.approx(1.0, abs=1e-12)


def test_split_total_parts_are_rounded_shares_of_what_is_left(env):
    split = env.split_total([2, 3, 5], 10)
    assert values(split.get_combination()) == [2.0, 3.0, 5.0]
    for variable, value in zip(split.get_variables(), [0.75, 0.25, 0.0]):
        variable.set_value(value, False)
    env.evaluate()
    # 7.5 rounds to 8, 2.5 to 3 but only 2 are left, and the last part takes the rest.
    assert values(split.get_combination()) == [8.0, 2.0, 0.0]


def test_split_total_of_two_parts_rounds_halves_away_from_zero(env):
    split = env.split_total(2, 7)
    split.get_variable(0).set_value(0.5)
    assert values(split.get_combination()) == [4.0, 3.0]


@pytest.mark.parametrize("size", [3, 4, 7])
def test_split_total_parts_are_integers_that_sum_to_the_total(env, size):
    parts = values(env.split_total(size, 23).get_combination())
    assert len(parts) == size
    assert sum(parts) == 23
    assert all(part >= 0 and part == int(part) for part in parts)


@pytest.mark.parametrize(
    "init, total, message",
    [
        ([3, 4], 8, "Initialization to Split Distribution fails. Sum if init values must sum to given total!"),
        ([9, -1], 8,
         "Initialization of convex combination fails as initialization vector contains values outisde of [0,total]!\n"),
    ],
)
def test_a_faulty_split_is_refused(env, init, total, message):
    with pytest.raises(k.PyExp) as error:
        env.split_total(init, total)
    assert str(error.value) == message
    assert env.get_number_variables() == 0


def test_a_split_of_nothing_starts_at_zero(env):
    split = env.split_total([0, 0, 0], 0)
    assert values(split.get_variables()) == [0.0, 0.0, 0.0]
    assert values(split.get_combination()) == [0.0, 0.0, 0.0]


@pytest.mark.parametrize(
    "read",
    [
        lambda mix: mix.get_combination(3),
        lambda mix: mix.get_combination(-1),
        lambda mix: mix.get_variable(3),
    ],
)
def test_an_index_outside_the_combination_is_refused(env, read):
    with pytest.raises(k.PyExp) as error:
        read(env.convex_combination(3))
    assert str(error.value) == "Convex combination index out of range!\n"


def test_a_combination_of_an_ended_environment_is_refused():
    env = k.Env()
    mix = env.split_total(3, 9)
    env.end()
    with pytest.raises(k.PyExp) as error:
        mix.get_combination()
    assert str(error.value) == "This convex combination belongs to an environment that has ended.\n"
    with pytest.raises(k.PyExp) as error:
        env.convex_combination(3)
    assert str(error.value) == "This environment has ended.\n"


def test_a_search_keeps_a_valid_combination_and_finds_the_best_mix(env, capfd):
    mix = env.convex_combination([0.25, 0.25, 0.25, 0.25])
    shares = mix.get_combination()
    returns = [0.02, 0.05, 0.04, 0.03]
    # Linear return less a quadratic penalty: best at shares (0.1, 0.4, 0.3, 0.2).
    target = env.scalar_product(shares, env.convert(returns)) - 0.05 * env.sum([s * s for s in shares])
    best = env.maximize_det(target, 2000)
    capfd.readouterr()
    found = values(shares)
    assert sum(found) == pytest.approx(1.0, abs=1e-12)
    assert all(share >= 0 for share in found)
    assert found == pytest.approx([0.1, 0.4, 0.3, 0.2], abs=2e-3)
    assert best == pytest.approx(0.025, abs=1e-6)


def test_split_total_follows_the_shares_of_its_variables(env):
    split = env.split_total(3, 10)
    for settings in ([0.2, 0.3, 0.5], [0.4, 0.6, 1.0]):
        for variable, value in zip(split.get_variables(), settings):
            variable.set_value(value, False)
        env.evaluate()
        assert values(split.get_combination()) == [2.0, 3.0, 5.0]


def broken_combination(env, parts, total):
    """How far the parts are from non-negative numbers summing to `total`; 0 for a valid combination."""
    return env.abs(env.sum(parts) - total) + env.max_0(-env.min(parts))


@pytest.mark.parametrize("size", [2, 3, 6])
@pytest.mark.parametrize("steps", [30, 300, 3000])
def test_every_combination_the_search_tries_sums_to_one(env, capfd, size, steps):
    # The search is rewarded for breaking the combination, and never manages to.
    env.seed(7)
    mix = env.convex_combination(size)
    shares = mix.get_combination()
    returns = [0.01 * (i + 1) for i in range(size)]
    broken = broken_combination(env, shares, 1)
    target = env.scalar_product(shares, env.convert(returns)) - 0.05 * env.sum([s * s for s in shares]) + broken
    best = env.maximize_det(target, steps)
    capfd.readouterr()
    found = values(shares)
    assert sum(found) == pytest.approx(1.0, abs=1e-12)
    assert all(share >= 0 for share in found)
    # Changes below the tolerance 1e-8 are not passed on, so the model's own reading of the sum may lag the
    # shares by a few times that; a move that broke the combination would show far above it.
    assert broken.get_value() <= 1e-7
    assert best == pytest.approx(
        sum(r * s for r, s in zip(returns, found)) - 0.05 * sum(s * s for s in found), abs=1e-7)
    assert env.get_status() == k.timeout


@pytest.mark.parametrize("size", [2, 3, 6])
@pytest.mark.parametrize("steps", [30, 300, 3000])
def test_every_split_the_search_tries_is_whole_and_sums_to_the_total(env, capfd, size, steps):
    env.seed(7)
    parts = env.split_total(size, 17).get_combination()
    broken = broken_combination(env, parts, 17) + env.sum([env.abs(p - env.round(p)) for p in parts])
    target = env.sum([p * (i + 1) for i, p in enumerate(parts)]) - 0.1 * env.sum([p * p for p in parts])
    best = env.maximize_det(target + 1000 * broken, steps)
    capfd.readouterr()
    found = values(parts)
    assert broken.get_value() == 0
    assert sum(found) == 17
    assert all(part >= 0 and part == int(part) for part in found)
    assert best == pytest.approx(sum((i + 1) * p for i, p in enumerate(found)) - 0.1 * sum(p * p for p in found))


# A run looks at its budget every hundred visits, and a visit of a large combination costs some thirty
# evaluations that each touch every part. A search on a budget of one step or none ends soon after it is used.
@pytest.mark.parametrize("size", [300, 1000, 3000])
@pytest.mark.parametrize("search, budget, most", [("maximize_det", 1, 1500), ("maximize", 0.0, 200)])
def test_a_search_of_a_large_split_on_a_tiny_budget_ends_soon_after_it(env, size, search, budget, most):
    parts = env.split_total(size, 10 * size).get_combination()
    getattr(env, search)(parts[0], budget)
    assert env.get_number_evaluations() < most
    assert sum(values(parts)) == 10 * size
