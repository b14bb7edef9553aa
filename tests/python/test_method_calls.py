import struct

import pytest

import kalnevora as k


class _Env(k.Env):
    """Calls on an instance of a subclass always go through the registered overload chain."""


class _Int(int):
    pass


class _Float(float):
    pass


class _Str(str):
    pass


def _observed(result):
    """A result as compared bit for bit: a term's value (None while undefined), or the plain value."""
    if isinstance(result, k.Term):
        return struct.pack("<d", result.get_value()) if result.status_ok() else None
    if result is None or isinstance(result, (bool, int, float)):
        return result
    return type(result).__name__


def _outcome(env_class, build):
    """What `build` gives in a fresh environment: its result under a few assignments, or its error."""
    env = env_class()
    try:
        x = env.continuous(-10.0, 10.0, 2.5)
        n = env.ordinal(-10, 10, 3)
        try:
            result = build(env, x, n)
        except Exception as error:  # noqa: BLE001 - the error itself is compared
            return type(error), str(error).splitlines()[0]
        seen = [_observed(result)]
        for real, whole in ((-4.75, -9), (0.0, 0), (9.5, 7)):
            x.set_value(real)
            n.set_value(whole)
            seen.append(_observed(result))
        return seen
    finally:
        env.end()


# Calls with plain Term, Env, int, float and str arguments take a direct way to the form the overload chain
# would run; everything else goes through the chain. Either way, the same form must answer: the long form
# for an int that fits (2**62 + 1 is exact only there), a conversion for an int beyond the form's range,
# the chain's own error for an argument no form takes.
_CASES = {
    "continuous floats": lambda e, x, n: e.continuous(-10.0, 10.0, -10.0),
    "continuous ints": lambda e, x, n: e.continuous(-10, 10, 3),
    "continuous bools": lambda e, x, n: e.continuous(False, True, True),
    "continuous subclasses": lambda e, x, n: e.continuous(_Float(-1.5), _Int(4), _Float(0.5)),
    "continuous huge int": lambda e, x, n: e.continuous(-(2**70), 2**70, 2**64 + 1),
    "continuous two arguments": lambda e, x, n: e.continuous(-1.0, 1.0),
    "continuous keywords": lambda e, x, n: e.continuous(-1.0, 1.0, init=0.25),
    "continuous too many": lambda e, x, n: e.continuous(-1.0, 1.0, 0.5, 0.5),
    "continuous string": lambda e, x, n: e.continuous("low", 1.0, 0.5),
    "continuous None": lambda e, x, n: e.continuous(None, 1.0, 0.5),
    "continuous empty range": lambda e, x, n: e.continuous(1.0, -1.0, 0.0),
    "ordinal ints": lambda e, x, n: e.ordinal(-3, 8, 5),
    "categorical list": lambda e, x, n: e.categorical(0, 5, [1, 2, 3]),
    "abs term": lambda e, x, n: e.abs(x),
    "sqrt term": lambda e, x, n: e.sqrt(n),
    "abs term term": lambda e, x, n: e.abs(x, n),
    "abs term long": lambda e, x, n: e.abs(n, 2**62 + 1),
    "abs long term": lambda e, x, n: e.abs(-(2**62) - 3, x),
    "abs term float": lambda e, x, n: e.abs(x, 2.5),
    "abs term bool": lambda e, x, n: e.abs(x, True),
    "abs term huge int": lambda e, x, n: e.abs(x, 2**64 + 1),
    "abs term str": lambda e, x, n: e.abs(x, "2"),
    "abs numbers": lambda e, x, n: e.abs(1.5, 2.5),
    "abs nothing": lambda e, x, n: e.abs(),
    "power int beyond 32 bits": lambda e, x, n: e.power(n, 2**40 + 1),
    "power float": lambda e, x, n: e.power(x, 2.0),
    "div by zero": lambda e, x, n: e.div(n, 0),
    "if_ mixed branches": lambda e, x, n: e.if_(e.leq(x, n), n, 2.5),
    "leq long": lambda e, x, n: e.leq(n, 2**62 + 1),
    "enforce_leq named": lambda e, x, n: e.enforce_leq(e.sum([x, n]), 3.0, "cap"),
    "enforce_leq str subclass": lambda e, x, n: e.enforce_leq(x, 4, _Str("cap")),
    "enforce_leq default name": lambda e, x, n: e.enforce_leq(3, x),
    "enforce_leq bytes name": lambda e, x, n: e.enforce_leq(x, 4, b"cap"),
    "enforce_leq int name": lambda e, x, n: e.enforce_leq(x, 4, 7),
    "unenforce wrong type": lambda e, x, n: e.unenforce(x),
}


@pytest.mark.parametrize("build", _CASES.values(), ids=_CASES.keys())
def test_direct_calls_give_what_the_overload_chain_gives(build):
    assert _outcome(k.Env, build) == _outcome(_Env, build)
