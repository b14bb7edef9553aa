# Environments built and searched on several Python threads at once. The threads take turns inside the
# module (a search waits in its Python term while another thread runs), so each search must give exactly
# what it gives alone, and each call's output must reach sys.stdout whatever order the calls end in.
import ctypes
import sys
import threading

import pytest

import kalnevora as k


class Bowl(k.UserEvalTerm):
    """A Python term that the search calls at every evaluation; `hook` runs first at each call."""

    def __init__(self, centre, hook=None):
        super().__init__()
        self.centre = centre
        self.hook = hook

    def evaluate(self, args):
        if self.hook is not None:
            self.hook()
        return sum((a - self.centre - i) ** 2 for i, a in enumerate(args))

    def inc_evaluate(self, changed, old, new):
        raise AssertionError("the term says it is not incremental")

    def incremental(self):
        return False


def search(index, steps=2000, hook=None):
    """Builds and searches the model of `index` in an environment of its own; what the search gave."""
    env = k.Env()
    env.seed(100 + index)
    env.set_report(300)  # a progress line every 300 steps
    numbers = [env.continuous(-10, 10) for _ in range(3)] + [env.ordinal(0, 9)]
    # The shares start at random: the building draws from the generator too.
    shares = env.convex_combination(3).get_combination()
    target = env.user_defined_term(numbers, Bowl(index / 4, hook)) + numbers[3] + shares[0] * shares[0]
    value = env.minimize_det(target, steps)
    result = (value, [t.get_value() for t in numbers + shares], env.get_number_evaluations(), env.get_status())
    env.end()
    return result


@pytest.fixture
def quick_switches():
    """Python offers the interpreter lock to another thread at nearly every opportunity."""
    before = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(before)


def on_threads(jobs):
    """Runs the jobs on threads of their own; their results, after every thread ended."""
    results = [None] * len(jobs)
    errors = []

    def run(i):
        try:
            results[i] = jobs[i]()
        except BaseException as error:  # noqa: B036 - reported by the test
            errors.append(error)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(jobs))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(60)
    assert not any(thread.is_alive() for thread in threads)
    assert errors == []
    return results


@pytest.mark.parametrize("count", [2, 4])
def test_searches_on_threads_give_what_they_give_alone(count, capsys, quick_switches):
    alone = [search(i) for i in range(count)]
    lines_alone = sorted(capsys.readouterr().out.splitlines())
    assert len(lines_alone) >= count

    together = on_threads([lambda i=i: search(i) for i in range(count)])
    assert together == alone
    # Every progress line reached sys.stdout, whole.
    assert sorted(capsys.readouterr().out.splitlines()) == lines_alone


def test_calls_that_end_out_of_order_leave_standard_output_usable(capfd):
    # A's search begins, then B's; A's ends while B's still runs, then B's.
    a_inside, b_inside, a_done = threading.Event(), threading.Event(), threading.Event()

    def hook_of_a():
        a_inside.set()
        assert b_inside.wait(30)

    def hook_of_b():
        b_inside.set()
        assert a_done.wait(30)

    def job_of_a():
        try:
            return search(0, hook=hook_of_a)
        finally:
            a_done.set()

    def job_of_b():
        assert a_inside.wait(30)
        return search(1, hook=hook_of_b)

    assert on_threads([job_of_a, job_of_b]) == [search(0), search(1)]

    # Text that a call which redirects nothing writes goes to the process's own standard output again.
    env = k.Env()
    with pytest.raises(k.PyExp):
        env.convex_combination([1.5, -0.5])
    ctypes.CDLL(None).fflush(None)
    assert "convex init val -> 1.5\n" in capfd.readouterr().out
    env.end()
