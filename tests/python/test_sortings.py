"""Sorting terms from Python: full and partial sortings, their three views, and how they follow changes."""

import pytest

import kalnevora as k
from overloads import overloads


def values(terms):
    return [term.get_value() for term in terms]


def variables(env, start):
    return [env.continuous(-100.0, 100.0, float(v)) for v in start]


def test_registrations():
    assert overloads(k.Env, "int_sorting") == [
        "int_sorting(self: kalnevora.Env, arg0: list[kalnevora.Term]) -> kalnevora.Sorting"]
    assert overloads(k.Env, "float_sorting") == [
        "float_sorting(self: kalnevora.Env, arg0: list[kalnevora.Term]) -> kalnevora.Sorting"]
    assert overloads(k.Env, "partial_sorting") == [
        "partial_sorting(self: kalnevora.Env, terms: list[kalnevora.Term], topNumber: int, maximize: bool) "
        "-> kalnevora.Sorting"]
    assert overloads(k.Sorting, "get") == ["get(self: kalnevora.Sorting) -> list[kalnevora.Term]",
                                           "get(self: kalnevora.Sorting, arg0: int) -> kalnevora.Term"]


@pytest.mark.parametrize("start, sorted_values, permutation, inverse", [
    ([2.5, -2.5, 0.4], [-3, 0, 3], [1, 2, 0], [2, 0, 1]),
    ([-1, -1], [-1, -1], [1, 0], [1, 0]),
    ([1, 1], [1, 1], [0, 1], [0, 1]),
    ([5, 3, 9], [3, 5, 9], [1, 0, 2], [1, 0, 2]),
])
def test_int_sorting(env, start, sorted_values, permutation, inverse):
    s = env.int_sorting(variables(env, start))
    assert values(s.get()) == sorted_values
    assert values(s.get_permutation()) == permutation
    assert values(s.get_permutation_inverse()) == inverse


def test_views_agree(env):
    s = env.float_sorting(variables(env, [0.5, -3.25, 7.0, 2.0]))
    assert values(s.get()) == [-3.25, 0.5, 2.0, 7.0]
    for position in range(4):
        assert s.get(position).get_value() == s.get()[position].get_value()
        original = int(s.get_original_position(position).get_value())
        assert s.get_position(original).get_value() == position


@pytest.mark.parametrize("change, permutation", [
    ((2, 1), [2, 0, 1]),   # the changed element goes before the unchanged equal one
    ((0, 2), [0, 1, 2]),
])
def test_int_sorting_follows_one_change(env, change, permutation):
    items = variables(env, [1, 2, 3])
    s = env.int_sorting(items)
    assert values(s.get_permutation()) == [0, 1, 2]
    items[change[0]].set_value(change[1])
    assert values(s.get_permutation()) == permutation


def test_two_changes_of_three_sort_everything_again(env):
    items = variables(env, [1, 2, 3])
    s = env.int_sorting(items)
    items[2].set_value(1, False)
    items[1].set_value(5, False)
    env.evaluate()
    assert values(s.get()) == [1, 1, 5]
    assert values(s.get_permutation()) == [0, 2, 1]


def test_a_full_sorting_over_equal_values_keeps_the_list_order(env):
    s = env.int_sorting(variables(env, [1, 2, 1]))
    assert values(s.get_permutation()) == [0, 2, 1]


def test_partial_sorting_smallest_first(env):
    items = variables(env, [4, 1, 3])
    s = env.partial_sorting(items, 1, False)
    assert s.get(0).get_value() == 1
    assert s.get_original_position(0).get_value() == 1
    permutation = values(s.get_permutation())
    position = int(s.get_position(2).get_value())
    items[2].set_value(2)  # outside the top and not below 1: only its value moves
    assert s.get(position).get_value() == 2
    assert values(s.get_permutation()) == permutation
    items[2].set_value(0)
    assert s.get(0).get_value() == 0
    assert s.get_original_position(0).get_value() == 2


def test_partial_sorting_largest_first(env):
    s = env.partial_sorting(variables(env, [4, 1, 3, 2]), 2, True)
    assert values(s.get())[:2] == [4, 3]
    assert sorted(values(s.get())[2:]) == [1, 2]
    assert s.get_position(0).get_value() == 0


def test_partial_sorting_takes_none_for_false_but_no_float_count(env):
    s = env.partial_sorting(variables(env, [4, 1, 3]), 1, None)
    assert s.get(0).get_value() == 1
    with pytest.raises(TypeError):
        env.partial_sorting(variables(env, [4, 1, 3]), 2.0, False)


@pytest.mark.parametrize("top", [0, -1, 4])
def test_partial_sorting_count_outside_the_list_is_refused(env, top):
    with pytest.raises(k.PyExp) as raised:
        env.partial_sorting(variables(env, [4, 1, 3]), top, False)
    assert str(raised.value) == ("Partial sorting needs a number of leading positions between 1 and the number "
                                 "of terms!\n")


@pytest.mark.parametrize("getter", ["get", "get_position", "get_original_position"])
@pytest.mark.parametrize("index", [-1, 3])
def test_indexed_getters_check_the_index(env, getter, index):
    s = env.float_sorting(variables(env, [4, 1, 3]))
    with pytest.raises(k.PyExp) as raised:
        getattr(s, getter)(index)
    assert str(raised.value) == "Sorting index out of range!\n"


def test_empty_list_sorts_nothing(env):
    s = env.int_sorting([])
    assert s.get() == [] and s.get_permutation() == [] and s.get_permutation_inverse() == []


def test_sorted_values_inside_the_search(env):
    """Minimise the largest of three values whose sum is fixed: the search spreads them evenly."""
    items = [env.ordinal(0, 10, v) for v in (9, 0, 0)]
    env.enforce_eq(env.sum(items), 9)
    s = env.int_sorting(items)
    env.minimize_det(s.get(2), 2000)
    assert values(s.get()) == [3, 3, 3]


def undefined_keys_model(env, parts_at):
    """Keys 3, 2, -1, -4, where the second is undefined (a maximum over nothing) while its item is in part 1,
    and the fourth while its own item is. Returns the two items' variables and the keys."""
    c = env.convert
    items = [env.partition(2, 1, [part]) for part in parts_at]
    keys = [c(3.0), env.max_if([c(2.0)], items[0], 0), c(-1.0), env.max_if([c(-4.0)], items[1], 0)]
    return [item.get_variable(0) for item in items], keys


@pytest.mark.parametrize("kind", ["float", "int", "largest", "smallest"])
def test_undefined_keys_stand_last_in_item_order_and_read_undefined(kind):
    def sorting(env, keys):
        if kind == "float":
            return env.float_sorting(keys)
        if kind == "int":
            return env.int_sorting(keys)
        return env.partial_sorting(keys, 4, kind == "largest")

    def seen(s):
        return [(t.get_value() if t.status_ok() else None) for t in s.get()], values(s.get_permutation())

    # The items move one at a time so that a key goes undefined and comes back through incremental updates.
    steps = [(1, 0), (1, 1), (0, 1), (0, 0), (1, 1)]
    env = k.Env()
    items, keys = undefined_keys_model(env, (0, 0))
    followed = sorting(env, keys)
    for step in steps:
        for item, part in enumerate(step):
            items[item].set_value(part)
        fresh_env = k.Env()
        _, fresh_keys = undefined_keys_model(fresh_env, step)
        assert seen(followed) == seen(sorting(fresh_env, fresh_keys)), step
        fresh_env.end()
    # Both undefined: the defined keys in order, then items 1 and 3 in item order, reading undefined.
    expected_front = {"float": [-1.0, 3.0], "int": [-1.0, 3.0], "smallest": [-1.0, 3.0], "largest": [3.0, -1.0]}
    assert seen(followed) == (expected_front[kind] + [None, None],
                              ([2.0, 0.0] if kind != "largest" else [0.0, 2.0]) + [1.0, 3.0])
    env.end()


@pytest.mark.parametrize("largest", [False, True])
def test_an_order_statistic_over_undefined_elements(env, largest):
    parts = env.partition(2, 1, [0])
    gone = env.max_if([env.convert(2.0)], parts, 0)  # undefined while the item is in part 1
    elements = [env.convert(5.0), gone, env.convert(1.0)]
    pick = env.ith_largest_value if largest else env.ith_smallest_value
    ranks = [pick(rank, elements)[0] for rank in range(3)]
    assert values(ranks) == ([5.0, 2.0, 1.0] if largest else [1.0, 2.0, 5.0])
    parts.get_variable(0).set_value(1)
    # The undefined element ranks last whichever end is counted from.
    assert [r.status_ok() for r in ranks] == [True, True, False]
    assert values(ranks[:2]) == ([5.0, 1.0] if largest else [1.0, 5.0])
    parts.get_variable(0).set_value(0)
    assert values(ranks) == ([5.0, 2.0, 1.0] if largest else [1.0, 2.0, 5.0])
