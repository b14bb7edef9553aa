"""Travelling salesman: visit every city once and return, on the shortest tour.

Shows a tensor indexed by terms: the distances between the cities are constant data, and the tour is a
permutation. The length of the leg from position p to position p + 1 reads the distance tensor at the
cities that the permutation puts there, so when the search exchanges cities the legs that touch them
read new distances, and only those.

    bash scripts/run-example.sh examples/tsp.py [CITIES [STEPS]]
"""

import math
import random
import sys

import kalnevora


def random_cities(n, seed=7):
    rng = random.Random(seed)
    return [(rng.random(), rng.random()) for _ in range(n)]


def tour_length(env, distances, tour):
    """The length of the closed tour: one distance lookup per pair of consecutive positions."""
    n = len(tour)
    return env.sum([distances[tour[p], tour[(p + 1) % n]] for p in range(n)])


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 30
    steps = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
    cities = random_cities(n)
    env = kalnevora.Env()
    distances = env.tensor([[math.dist(a, b) for b in cities] for a in cities])
    tour = env.permutation(n).get_permutation()  # entry p: the city visited at position p
    length = tour_length(env, distances, tour)
    print(f"{n} cities, tour in the order given: length {length.get_value():.4f}")
    env.minimize_det(length, steps)
    order = [int(city.get_value()) for city in tour]
    print(f"after {steps} search steps: length {length.get_value():.4f}")
    print("tour:", " ".join(map(str, order)))
    env.end()


if __name__ == "__main__":
    main()
