"""Single-machine scheduling: put jobs in the order that minimises the weighted sum of completion times.

Shows a permutation variable: the search reorders the jobs, and the model reads each job's position from
the permutation's inverse. A job completes once every job up to and including its position is done, so
its completion time is a sum over comparisons of positions. A second run adds precedences (some jobs must
wait for others), which the permutation repairs on its own: every order the search tries respects them.

    bash scripts/run-example.sh examples/scheduling.py
"""

import kalnevora

# Per job: how long it takes, and how much each hour until it is done costs.
DURATIONS = [4, 2, 6, 3, 5, 1, 7, 2]
WEIGHTS = [2, 3, 4, 1, 5, 1, 3, 2]
JOBS = range(len(DURATIONS))


def weighted_completion(env, schedule):
    """The weighted sum of completion times of the order `schedule` stands for."""
    position = schedule.get_permutation_inverse()  # entry j: the position of job j
    completion = [env.sum([(position[i] <= position[j]) * DURATIONS[i] for i in JOBS]) for j in JOBS]
    return env.scalar_product(completion, env.convert(WEIGHTS))


def cost_of(order):
    done, total = 0, 0
    for job in order:
        done += DURATIONS[job]
        total += WEIGHTS[job] * done
    return total


def solve(title, precedences=None):
    env = kalnevora.Env()
    schedule = env.permutation(len(DURATIONS)) if precedences is None else env.permutation(
        len(DURATIONS), precedences)
    cost = weighted_completion(env, schedule)
    print(f"{title}: start with the order {order_of(schedule)}, cost {cost.get_value():g}")
    # A reproducible search of at most 3000 steps.
    env.minimize_det(cost, 3000)
    order = order_of(schedule)
    print(f"{title}: searched order {order}, cost {cost.get_value():g} (status {env.get_status().name})")
    env.end()
    return order


def order_of(schedule):
    return [int(term.get_value()) for term in schedule.get_permutation()]


solve("Free order")

# Without precedences the best order is known: shortest duration per unit of weight first.
smith = sorted(JOBS, key=lambda job: DURATIONS[job] / WEIGHTS[job])
print(f"Shortest weighted duration first: {smith}, cost {cost_of(smith)}")

# Entry i lists the jobs that must come after job i: job 0 before jobs 4 and 5, job 6 before job 1.
precedences = [[4, 5], [], [], [], [], [], [1]]
order = solve("With precedences", precedences)
for before, afters in enumerate(precedences):
    for after in afters:
        assert order.index(before) < order.index(after)
print("Every precedence holds.")
