"""Staffing a call centre: a queueing simulation written in Python, optimised by the search.

Shows a user-defined term: a Python class derived from `kalnevora.UserEvalTerm` computes the value of a
term from the values of other terms. Here it runs a small discrete-event simulation of one day at a call
centre (callers arrive, wait for a free agent, are served first come, first served) and returns the mean
waiting time for the staffing plan that the decision variables describe. The search then finds the
cheapest plan whose mean wait stays under a limit, calling the simulation once per evaluation.

    bash scripts/run-example.sh examples/simulation.py
"""

import math
import random

import kalnevora

HOURS = 8
MAX_AGENTS = 8
WAGE = 30.0  # per agent and hour
WAIT_LIMIT = 1.0  # minutes of mean waiting time
# Calls per hour over the day: a morning peak and an afternoon peak.
CALL_RATES = [20, 45, 60, 35, 25, 50, 40, 15]
MEAN_SERVICE = 6.0  # minutes


def simulate_calls(seed=2024):
    """One day of calls: (arrival minute, service minutes), in arrival order. Fixed by the seed, so that
    every staffing plan is judged on the same day."""
    draw = random.Random(seed)
    calls = []
    for hour, rate in enumerate(CALL_RATES):
        t = 60.0 * hour
        while True:
            t += draw.expovariate(rate / 60.0)
            if t >= 60.0 * (hour + 1):
                break
            calls.append((t, draw.expovariate(1.0 / MEAN_SERVICE)))
    return calls


class MeanWait(kalnevora.UserEvalTerm):
    """The mean waiting time of the day's calls when hour h has plan[h] agents on duty.

    Agent i works in hour h when i < plan[h]; a call goes to the agent who can start it first, and a
    started call is finished even when the agent's shift has ended."""

    def __init__(self, calls):
        super().__init__()
        self.calls = calls
        self.runs = 0

    def incremental(self):
        # A simulation has no cheap update from a changed input: every change reruns it.
        return False

    def evaluate(self, plan):
        self.runs += 1
        agents = [max(0, min(MAX_AGENTS, round(x))) for x in plan]
        free_at = [0.0] * MAX_AGENTS
        waited = 0.0
        for arrival, service in self.calls:
            best_start, best_agent = math.inf, -1
            for agent in range(MAX_AGENTS):
                start = self.first_start(agent, max(arrival, free_at[agent]), agents)
                if start < best_start:
                    best_start, best_agent = start, agent
            if best_agent < 0:  # nobody on duty for the rest of the day
                return 24 * 60.0
            free_at[best_agent] = best_start + service
            waited += best_start - arrival
        return waited / len(self.calls)

    @staticmethod
    def first_start(agent, t, agents):
        """The first moment from t on at which the agent is on duty (inf when never again today)."""
        hour = int(t // 60)
        while hour < HOURS and agent >= agents[hour]:
            hour += 1
            t = 60.0 * hour
        return t if hour < HOURS else math.inf


def main():
    calls = simulate_calls()
    env = kalnevora.Env()
    plan = [env.ordinal(1, MAX_AGENTS, MAX_AGENTS) for _ in range(HOURS)]
    simulation = MeanWait(calls)
    wait = env.user_defined_term(plan, simulation)
    cost = env.sum(plan) * WAGE
    env.enforce_leq(wait, WAIT_LIMIT, "service level")

    def show(title):
        agents = [int(p.get_value()) for p in plan]
        print(f"{title}: agents per hour {agents}, cost {cost.get_value():g}, "
              f"mean wait {wait.get_value():.2f} min")

    print(f"{len(calls)} calls in a day of {HOURS} hours")
    show("Everybody on duty")
    # A reproducible search of at most 600 steps; every step runs the simulation.
    env.minimize_det(cost, 600)
    show(f"Searched plan ({env.get_status().name})")
    print(f"The simulation ran {simulation.runs} times.")
    env.end()


if __name__ == "__main__":
    main()
