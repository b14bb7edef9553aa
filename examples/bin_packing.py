"""Bin packing: put items of given sizes into as few bins of one capacity as possible.

Shows a partition: every item has a decision variable for its bin, which the search moves. The load of bin
j is `sum_if(sizes, bins, j)`, the sum of the sizes of the items that lie in bin j now; it follows every
move incrementally. Each load is held to the capacity by a constraint. The objective counts the bins in
use and, to guide the search towards emptying bins, rewards full bins (the sum of the squared loads).

    bash scripts/run-example.sh examples/bin_packing.py
"""

import math
import random

import kalnevora


def first_fit(sizes, capacity, order=None):
    """The bin of every item when each item, in `order`, goes into the first bin with room."""
    loads, bin_of = [], [0] * len(sizes)
    for item in order if order is not None else range(len(sizes)):
        for j, load in enumerate(loads):
            if load + sizes[item] <= capacity:
                loads[j] += sizes[item]
                bin_of[item] = j
                break
        else:
            loads.append(sizes[item])
            bin_of[item] = len(loads) - 1
    return bin_of


def first_fit_decreasing(sizes, capacity):
    return first_fit(sizes, capacity, sorted(range(len(sizes)), key=lambda i: -sizes[i]))


def bins_used(bin_of):
    return len(set(bin_of))


def pack(sizes, capacity, steps, start=None):
    """Searches `steps` steps from `start` (a feasible bin per item; first fit when not given) and returns
    the bin of every item. The bins offered are those of the start, so the search can only save bins."""
    env = kalnevora.Env()
    start = start if start is not None else first_fit(sizes, capacity)
    bins = bins_used(start)
    size_terms = [env.convert(s) for s in sizes]
    # Every item goes into one of the bins, so the bins are the parts of a partition. (A packing of n sets
    # is a partition with one part more, for the items in none of the sets; here no item may be left
    # out.) A partition needs at least two parts: one bin needs no search.
    partition = env.partition(bins, len(sizes), start) if bins >= 2 else None
    if partition is None:
        env.end()
        return start
    loads = [env.sum_if(size_terms, partition, j) for j in range(bins)]
    for j, load in enumerate(loads):
        env.enforce_leq(load, capacity, f"bin {j}")
    one = env.convert(1)
    used = env.sum([env.min([load, one]) for load in loads])  # sizes are whole numbers >= 1
    fill = env.sum([env.sqr(load) for load in loads])
    objective = used * (capacity * capacity) - fill
    env.minimize_det(objective, steps)
    result = [int(v.get_value()) for v in partition.get_variables()]
    env.end()
    return result


def check(sizes, capacity, bin_of):
    loads = {}
    for item, j in enumerate(bin_of):
        loads[j] = loads.get(j, 0) + sizes[item]
    assert all(load <= capacity for load in loads.values()), "a bin is over capacity"


if __name__ == "__main__":
    rng = random.Random(7)
    capacity = 100
    sizes = [rng.randint(10, 70) for _ in range(30)]
    lower_bound = math.ceil(sum(sizes) / capacity)
    print(f"{len(sizes)} items, total size {sum(sizes)}, capacity {capacity}: at least {lower_bound} bins")
    print(f"first fit: {bins_used(first_fit(sizes, capacity))} bins, "
          f"first fit decreasing: {bins_used(first_fit_decreasing(sizes, capacity))} bins")
    packed = pack(sizes, capacity, steps=20000)
    check(sizes, capacity, packed)
    print(f"search: {bins_used(packed)} bins")
    for j in sorted(set(packed)):
        items = [sizes[i] for i in range(len(sizes)) if packed[i] == j]
        print(f"  bin {j}: {items} (load {sum(items)})")
