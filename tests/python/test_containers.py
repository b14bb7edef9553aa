import gc
import itertools

import pytest

import kalnevora as k
from overloads import overloads


def values(terms):
    return [term.get_value() for term in terms]


def nested_values(terms):
    return [nested_values(t) if isinstance(t, list) else t.get_value() for t in terms]


# ------------------------------------------------------------------ registrations


@pytest.mark.parametrize("name, result", [("tensor", "Tensor"), ("canvas", "Canvas")])
def test_the_24_forms_data_by_depth_then_terms_by_depth(name, result):
    def nest(inner, depth):
        return "list[" * depth + inner + "]" * depth

    expected = [f"{name}(self: kalnevora.Env, data: {nest(t, d)}) -> kalnevora.{result}"
                for d in range(1, 7) for t in ("int", "float", "bool")]
    expected += [f"{name}(self: kalnevora.Env, terms: {nest('kalnevora.Term', d)}) -> kalnevora.{result}"
                 for d in range(1, 7)]
    assert overloads(k.Env, name) == expected


@pytest.mark.parametrize("cls, name", [(k.Tensor, "Tensor"), (k.Canvas, "Canvas")])
def test_subscript_forms_in_their_order(cls, name):
    assert overloads(cls, "__getitem__") == [
        f"__getitem__(self: kalnevora.{name}, arg0: kalnevora.Term) -> kalnevora.Term",
        f"__getitem__(self: kalnevora.{name}, arg0: list[kalnevora.Term]) -> kalnevora.Term",
        f"__getitem__(self: kalnevora.{name}, arg0: list) -> kalnevora.Term",
    ]


# ------------------------------------------------------------------ element access


def test_an_index_term_follows_its_index_by_the_index_rule(env):
    t = env.tensor([0.5, 1.5, 2.5])
    i = env.continuous(-5, 5, 1.6)
    x = env.index([i], t)
    assert x.get_value() == 2.5
    # 2.5 rounds to 3, outside: position 0; -0.6 rounds to -1: position 0.
    for index, expected in [(2.5, 0.5), (0.5, 1.5), (-0.6, 0.5), (2.4, 2.5)]:
        i.set_value(index)
        assert x.get_value() == expected
        assert x.status_ok()


@pytest.mark.parametrize(
    "data, index, expected, kind",
    [
        ([True, False], 0, 1.0, int),        # bools reach the integer form
        ([1, 2.5], 0, 1.0, float),           # mixed ints and floats: double data
        (((1, 2), (3, 4)), (1, 1), 4.0, int),  # tuples are lists too
        ([[1, 2, 3], [4, 5, 6]], (1, 2), 6.0, int),
        ([[[1, 2], [3, 4]], [[5, 6], [7, 8]]], (1, 0, 1), 6.0, int),
        ([2 ** 70, 1], 0, float(2 ** 70), float),  # beyond 64 bits: double data
    ],
)
def test_data_tensors_and_canvases_read_their_elements(env, data, index, expected, kind):
    indices = [env.convert(i) for i in (index if isinstance(index, tuple) else (index,))]
    for container in (env.tensor(data), env.canvas(data)):
        term = container.get(indices)
        assert term.get_value() == expected
        assert type(env.convert(0) + term).__name__ == "Term"
    # An exact integer stays exact: an integer element plus a huge integer.
    if kind is int:
        assert (env.tensor(data).get(indices) + env.convert(2 ** 60)).get_value() == expected + 2 ** 60


def test_subscripts_reach_the_same_element(env):
    t = env.tensor([[1, 2, 3], [4, 5, 6]])
    i, j = env.convert(1), env.convert(2)
    assert t[i, j].get_value() == 6
    assert t[[i, j]].get_value() == 6
    assert t[[[i, j]]].get_value() == 6
    assert env.tensor([7, 8])[env.convert(1)].get_value() == 8
    c = env.canvas([[1, 2, 3], [4, 5, 6]])
    assert c[i, j].get_value() == c[[[i, j]]].get_value() == c.get([i, j]).get_value() == 6


@pytest.mark.parametrize("container, name", [("tensor", "Tensor"), ("canvas", "Canvas")])
def test_subscript_refusals(env, container, name):
    x = getattr(env, container)([[1, 2], [3, 4]])
    i = env.convert(1)
    with pytest.raises(k.PyExp) as err:
        x[[i, 2]]
    assert str(err.value) == (f"Expected a list with exactly one inner list for this indexing style "
                              f"(e.g., {name}[[idx1, idx2, ...]]).")
    with pytest.raises(k.PyExp) as err:
        x[[[i, 2]]]
    assert str(err.value) == f"{name}[[idx1, idx2, ...]] takes a list of index terms, got int at position 1"
    with pytest.raises(k.PyExp) as err:
        x[["i"]]
    assert str(err.value) == f"{name}[[idx1, idx2, ...]] takes a list of index terms, got str"
    with pytest.raises(TypeError):
        x[3]
    with pytest.raises(TypeError):
        x[i, 2]
    with pytest.raises(k.PyExp) as err:
        x[[]]
    assert str(err.value) == "Indexing Error: Number of indices does not match tensor dimensionality!\n"


def test_index_refusals(env):
    t = env.tensor([1, 2, 3])
    other = k.Env()
    try:
        for indices, message in [
            ([k.Term()], "Index vector is compromised\n"),
            ([other.convert(0)], "Index operator on terms that do not share the same environment!\n"),
            ([env.convert(0), env.convert(0)], "Indexing Error: Number of indices does not match tensor dimensionality!\n"),
        ]:
            with pytest.raises(k.PyExp) as err:
                env.index(indices, t)
            assert str(err.value) == message
        with pytest.raises(k.PyExp) as err:
            other.index([other.convert(0)], t)
        assert str(err.value) == "Index operator on a tensor of another environment!\n"
    finally:
        other.end()


def test_a_tensor_of_terms_without_elements_has_nothing_to_index(env):
    empty = env.tensor(terms=[[], []])
    with pytest.raises(k.PyExp) as err:
        empty[env.convert(0), env.convert(0)]
    assert str(err.value) == "Indexing Error: Tensor has no elements!\n"


def test_after_end_index_gives_an_empty_term():
    e = k.Env()
    t = e.tensor([1, 2])
    i = e.convert(0)
    e.end()
    with pytest.raises(k.PyExp):
        e.index([i], t).get_value()


def test_a_tensor_keeps_its_env_alive():
    def build():
        e = k.Env()
        return e.tensor([[1.5, 2.5], [3.5, 4.5]]), e.canvas([1, 2, 3]).slice([], []), e.convert(1)

    t, c, one = build()
    gc.collect()
    assert t[one, one].get_value() == 4.5
    assert c[one].get_value() == 2


def test_a_tensor_of_terms_follows_the_selected_term(env):
    xs = [env.continuous(0, 10, v) for v in (1, 2, 3, 4, 5, 6)]
    t = env.tensor([xs[:3], xs[3:]])
    i, j = env.continuous(0, 1, 1), env.continuous(0, 2, 2)
    x = t.get([i, j])
    assert x.get_value() == 6
    xs[5].set_value(9)
    assert x.get_value() == 9
    j.set_value(0)
    assert x.get_value() == 4
    xs[5].set_value(1)
    assert x.get_value() == 4


# ------------------------------------------------------------------ building refusals


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda e: e.tensor([]), "Attempting to create Tensor with no elements!\n"),
        (lambda e: e.canvas([]), "Attempting to create Canvas with no elements!\n"),
        (lambda e: e.tensor(terms=[]), "Attempting to create Tensor with no elements!\n"),
        (lambda e: e.canvas(terms=[]), "Attempting to create Canvas with no elements!\n"),
        (lambda e: e.tensor([[], []]), "Attempting to create Tensor with no elements!\n"),
        (lambda e: e.canvas([[], []]), "Attempting to create Canvas with no elements!\n"),
        (lambda e: e.tensor([[1.0, 2.0], [3.0]]), "Tensor creation requires the tensor to be an orthotope!\n"),
        (lambda e: e.canvas([[1.0, 2.0], [3.0]]), "Tensor creation requires the tensor to be an orthotope!\n"),
        (lambda e: e.tensor([[], [1]]), "Tensor creation requires the tensor to be an orthotope!\n"),
        (lambda e: e.canvas([[e.convert(1)], [e.convert(2), e.convert(3)]]),
         "Tensor creation requires the tensor to be an orthotope!\n"),
        (lambda e: e.tensor([e.convert(1), k.Term()]), "Tensor contains Terms with no implementation!\n"),
        (lambda e: e.canvas([[e.convert(1), k.Term()], [e.convert(2)]]),
         "Canvas contains Terms with no implementation!\n"),
        (lambda e: e.tensor([[[[[[[1]]]]]]]), "Attempting to create Tensor from a list nested deeper than six levels!\n"),
        (lambda e: e.canvas(terms=[[[[[[[e.convert(1)]]]]]]]),
         "Attempting to create Canvas from a list nested deeper than six levels!\n"),
    ],
)
def test_containers_refuse_bad_lists(env, call, message):
    with pytest.raises(k.PyExp) as err:
        call(env)
    assert str(err.value) == message


@pytest.mark.parametrize("container, name", [("tensor", "Tensor"), ("canvas", "Canvas")])
def test_terms_of_another_environment_are_refused(env, container, name):
    other = k.Env()
    try:
        with pytest.raises(k.PyExp) as err:
            getattr(env, container)([env.convert(1), other.convert(2)])
        assert str(err.value) == f"{name} has terms that do not share the same environment!\n"
    finally:
        other.end()


# ------------------------------------------------------------------ canvas views


def test_to_nd_gives_element_terms_of_the_right_shape(env):
    c = env.canvas([[1, 2], [3, 4], [5, 6]])
    assert nested_values(c.to_2d()) == [[1, 2], [3, 4], [5, 6]]
    for depth in (1, 3, 4, 5, 6):
        with pytest.raises(k.PyExp) as err:
            getattr(c, f"to_{depth}d")()
        assert str(err.value) == f"Called to_{depth}d on Canvas that is not {depth}-D!\n"
    cube = env.canvas(terms=[[[env.convert(v) for v in (1, 2)]] * 2] * 3)
    assert nested_values(cube.to_3d()) == [[[1, 2], [1, 2]]] * 3


@pytest.mark.parametrize(
    "dimensions, positions, expected",
    [
        ([0], [1], [3, 4]),
        ([1], [0], [1, 3, 5]),
        ([], [], [[1, 2], [3, 4], [5, 6]]),
        ([1, 0], [0, 2], 5),
        ([0, 1], [2, 0], 5),
    ],
)
@pytest.mark.parametrize("of_terms", [False, True])
def test_slices(env, dimensions, positions, expected, of_terms):
    rows = [[1, 2], [3, 4], [5, 6]]
    c = env.canvas(terms=[[env.convert(v) for v in row] for row in rows]) if of_terms else env.canvas(rows)
    s = c.slice(dimensions, positions)
    if isinstance(expected, int):
        assert s.get([]).get_value() == expected
        for depth in range(1, 7):
            with pytest.raises(k.PyExp):
                getattr(s, f"to_{depth}d")()
    elif isinstance(expected[0], list):
        assert nested_values(s.to_2d()) == expected
    else:
        assert values(s.to_1d()) == expected


@pytest.mark.parametrize(
    "dimensions, positions, message",
    [
        ([0], [3], "Tensor infeasible slice! Value out of bound\n"),
        ([2], [0], "Tensor infeasible slice! Index out of bound\n"),
        ([0], [], "Tensor infeasible slice! Vector sizes do not match\n"),
        ([0, 5], [9, 0], "Tensor infeasible slice! Value out of bound\n"),
        ([0, 0], [1, 1], "Tensor infeasible slice! Dimension fixed twice\n"),
        ([0, 1, 0], [0, 0, 0], "Tensor infeasible slice! More dimensions fixed than the tensor has\n"),
    ],
)
@pytest.mark.parametrize("of_terms", [False, True])
def test_bad_slices(env, dimensions, positions, message, of_terms):
    rows = [[1, 2], [3, 4], [5, 6]]
    c = env.canvas(terms=[[env.convert(v) for v in row] for row in rows]) if of_terms else env.canvas(rows)
    with pytest.raises(k.PyExp) as err:
        c.slice(dimensions, positions)
    assert str(err.value) == message


def test_a_bool_canvas_gives_bool_constants(env):
    c = env.canvas([[True, False], [False, True]])
    row = c.slice([0], [1]).to_1d()
    assert values(row) == [0.0, 1.0]   # bools reach the integer form; the values keep their numbers


# ------------------------------------------------------------------ assignments


def test_an_assignment_over_five_cells_follows_its_index(env):
    cells = [env.convert(v) for v in (10, 11, 12, 13, 14)]
    c = env.canvas(cells)
    i = env.continuous(-2, 8, 2)
    v = env.convert(99)
    out = env.assignment(c, [[i]], [v])
    view = out.to_1d()
    read = out[i]
    assert values(view) == [10, 11, 99, 13, 14]
    for index, expected in [(4, [10, 11, 12, 13, 99]), (-1, [10, 11, 12, 13, 14]), (5, [10, 11, 12, 13, 14]),
                            (0.6, [10, 99, 12, 13, 14])]:
        i.set_value(index)
        assert values(view) == expected
        assert values(c.to_1d()) == [10, 11, 12, 13, 14]
    assert read.get_value() == 99


def test_assignments_over_a_data_canvas(env):
    x = env.continuous(0, 10, 7)
    k_ = env.continuous(0, 1, 1)
    out = env.assignment(env.canvas([1.5, 2.5]), [[k_]], [x])
    assert values(out.to_1d()) == [1.5, 7]
    bits = env.assignment(env.canvas([[True, False]]), [[env.convert(0), env.convert(0)]], [x])
    assert values(bits.to_2d()[0]) == [7, 0]


@pytest.mark.parametrize("n, assigned", [(5, 2), (6, 6)])
def test_assignments_driven_by_a_permutation_agree_with_the_permutation_after_a_search(env, n, assigned):
    # The search exchanges permutation members in one move, so assignments swap their cells in one step.
    perm = env.permutation(n)
    positions = perm.get_permutation()[:assigned]
    labels = [env.convert(100 + j) for j in range(assigned)]
    out = env.assignment(env.canvas([0] * n), [[p] for p in positions], labels)
    view = out.to_1d()
    weights = env.tensor([float(w) for w in range(1, n + 1)])
    cost = env.sum([view[j] * weights[env.convert(j)] for j in range(n)])
    env.minimize_det(cost, 300)
    expected = [0] * n
    for label, p in enumerate(positions):
        expected[int(p.get_value())] = 100 + label
    assert values(view) == expected
    assert cost.get_value() == sum(expected[j] * (j + 1) for j in range(n))
    assert sorted(expected, reverse=True) == expected  # the search put the largest labels first


@pytest.mark.parametrize(
    "indices, values_, message",
    [
        (lambda e: [[e.convert(0)], [e.convert(1)]], lambda e: [e.convert(5)],
         "Assignment Error! number of indices must match number of values to be assigned!"),
        (lambda e: [[e.convert(0), e.convert(1)]], lambda e: [e.convert(5)],
         "Assignment Error! Numbef of indexes does not match Canvas dimensionality!"),
        (lambda e: [[e.convert(1)], [e.convert(1.2)]], lambda e: [e.convert(5), e.convert(6)],
         "Assignment operator receives the same index twice!\n"),
        (lambda e: [[k.Term()]], lambda e: [e.convert(5)],
         "Assignment Error! An index or value term has no implementation!\n"),
    ],
)
def test_bad_assignments(env, indices, values_, message):
    c = env.canvas([1, 2, 3])
    with pytest.raises(k.PyExp) as err:
        env.assignment(c, indices(env), values_(env))
    assert str(err.value) == message


def test_assignments_across_environments_are_refused(env):
    other = k.Env()
    try:
        with pytest.raises(k.PyExp) as err:
            env.assignment(other.canvas([1, 2]), [[env.convert(0)]], [env.convert(1)])
        assert str(err.value) == ("Assignemnt constructor called on Canvas of Terms that do not share the same "
                                  "environment!\n")
        with pytest.raises(k.PyExp) as err:
            env.assignment(env.canvas([1, 2]), [[other.convert(0)]], [env.convert(1)])
        assert str(err.value) == "Assignemnt constructor called on terms that do not share the same environment!\n"
    finally:
        other.end()


def test_after_end_an_assignment_gives_a_canvas_without_content():
    e = k.Env()
    c = e.canvas([1, 2])
    i, v = e.convert(0), e.convert(1)
    e.end()
    out = e.assignment(c, [[i]], [v])
    with pytest.raises(k.PyExp) as err:
        out.to_1d()
    assert str(err.value) == "This canvas is empty.\n"


# ------------------------------------------------------------------ stochastic environments


def test_containers_indexed_by_a_random_index_in_a_stochastic_env():
    e = k.Env(True)
    try:
        data = [10.0, 20.0, 30.0]
        t = e.tensor(data)
        r = e.discrete_uniform(0, 2)
        x = t[r]
        d = t[e.convert(2)]
        c = e.canvas(terms=[e.convert(1), r])
        y = c[e.convert(1)]
        element = c.to_1d()[1]
        terms = e.tensor(terms=[e.convert(5), r])
        z = terms[e.convert(1)]
        mean = e.aggregate_mean(x)
        e.evaluate()
        draws = r.get_values()
        assert not x.is_deterministic()
        assert x.get_values() == [data[int(v)] for v in draws]
        assert mean.get_value() == pytest.approx(sum(data[int(v)] for v in draws) / len(draws))
        assert d.is_deterministic()
        assert d.get_value() == 30.0
        assert y.get_values() == draws
        assert element.get_values() == draws
        assert z.get_values() == draws
    finally:
        e.end()


def test_a_canvas_read_by_an_index_of_a_later_stage():
    e = k.Env(True)
    try:
        c = e.canvas(terms=[e.convert(10), e.convert(20), e.convert(30)])
        u = e.discrete_uniform(0, 2)
        mean, top = e.aggregate_mean(u), e.aggregate_max(u)
        by_mean, again, by_max = c[mean], e.index([mean], c), c[top]
        e.evaluate()
        assert [by_mean.get_value(), again.get_value(), by_max.get_value()] == [20, 20, 30]
        assert by_mean.is_deterministic()
        assert values(c.to_1d()) == [10, 20, 30]
    finally:
        e.end()


def test_a_canvas_of_random_terms_of_different_stages():
    # The first cell refers to random data of the first stage, the second to a term of the stage after a
    # scenario aggregate: the canvas lives at the later stage and reads the first cell's draws there.
    e = k.Env(True)
    try:
        e.set_stochastic_parameters(400, 0.0)
        d = e.normal(0, 1)
        r = e.round(e.normal(1, 2)) % 6.885
        flag = e.round(d) < e.aggregate_relative_frequency_geq(r, 2)
        c = e.canvas([r, flag])
        elements = c.to_1d()
        choice = e.ordinal(0, 1, 0)
        chosen = c[choice]
        through_canvas, direct = e.aggregate_mean(d * elements[0]), e.aggregate_mean(d * r)
        means = [e.aggregate_mean(r), e.aggregate_mean(flag)]
        e.evaluate()
        assert elements[0].get_values() == r.get_values()
        assert elements[1].get_values() == flag.get_values()
        assert chosen.get_values() == r.get_values()
        assert through_canvas.get_value() == direct.get_value() != 0.0
        choice.set_value(1)
        assert chosen.get_values() == flag.get_values()
        lower = min(m.get_value() for m in means)
        assert 0.0 < lower < max(m.get_value() for m in means)
        assert e.minimize_det(e.aggregate_mean(chosen), 20) == pytest.approx(lower)
    finally:
        e.end()
