"""The registered Python API, definition by definition, against api_reference.json.

The reference lists, per class and in registration order, every method name and, per name, its overloads in
chain order with the signature that `help()` shows (without `self`, class names unqualified, arguments
without registered names shown by type only) and the docstring (null where there is none). A registration
that moves, disappears, changes an argument name, a default or a docstring makes one of these tests fail with
the class, the method and what differs.
"""

import json
import pathlib
import re

import pytest

import kalnevora

HERE = pathlib.Path(__file__).resolve().parent
REFERENCE = json.loads((HERE / "api_reference.json").read_text())
INVENTORY = HERE.parents[2] / "shared" / "api-inventory.json"
ENUMERATIONS = ("StatusType", "AggregatorType")
REGISTERED = set(REFERENCE) | set(ENUMERATIONS)


def shown(signature):
    """A signature as the reference writes it."""
    signature = re.sub(r"self: kalnevora\.\w+(, )?", "", signature)
    signature = re.sub(r"\barg\d+: ", "", signature)
    signature = signature.replace("kalnevora.", "")
    # A class registered after the method that names it is shown by its native name.
    signature = re.sub(r"Nevora::(\w+)", lambda m: m.group(1) if m.group(1) in REGISTERED else m.group(0),
                       signature)
    return re.sub(r"\btuple\[", "Tuple[", re.sub(r"\blist\[", "List[", signature))


def registered_overloads(function, name):
    """(signature, docstring) of every overload of a bound method, in chain order."""
    lines = (function.__doc__ or "").split("\n")
    blocks = []
    if lines[0].startswith(f"{name}(*args, **kwargs)"):
        for line in lines[2:]:
            numbered = re.match(rf"^\d+\. ({re.escape(name)}\(.*)$", line)
            if numbered:
                blocks.append([numbered.group(1), []])
            elif blocks:
                blocks[-1][1].append(line)
    else:
        blocks.append([lines[0], lines[1:]])
    return [(shown(signature), "\n".join(doc).strip("\n") or None) for signature, doc in blocks]


def registered_methods(cls):
    """Method names in the order of their first registration (a class namespace keeps insertion order)."""
    return [name for name, value in vars(cls).items()
            if type(value).__name__ == "instancemethod" and not name.startswith("_pybind11")]


def test_reference_counts_the_specified_definitions():
    assert len(REFERENCE) + len(ENUMERATIONS) == 22
    assert sum(len(overloads) for members in REFERENCE.values() for _, overloads in members) == 727


@pytest.mark.skipif(not INVENTORY.exists(), reason="the shared API inventory is not beside this checkout")
def test_reference_agrees_with_the_inventory():
    inventory = json.loads(INVENTORY.read_text())
    counted = {cls: {name: len(overloads) for name, overloads in members} for cls, members in REFERENCE.items()}
    for enumeration in ENUMERATIONS:
        counted[enumeration] = {}
    assert counted == inventory


@pytest.mark.parametrize("class_name", list(REFERENCE))
def test_method_names_in_registration_order(class_name):
    expected = [name for name, _ in REFERENCE[class_name]]
    actual = registered_methods(getattr(kalnevora, class_name))
    missing = [name for name in expected if name not in actual]
    extra = [name for name in actual if name not in expected]
    assert not missing and not extra, f"{class_name}: missing {missing}, not in the reference {extra}"
    assert actual == expected, f"{class_name}: methods registered out of order"


@pytest.mark.parametrize("class_name, name, overloads",
                         [(cls, name, overloads) for cls, members in REFERENCE.items()
                          for name, overloads in members],
                         ids=[f"{cls}.{name}" for cls, members in REFERENCE.items() for name, _ in members])
def test_overloads_signatures_and_docstrings(class_name, name, overloads):
    cls = getattr(kalnevora, class_name)
    assert name in vars(cls), f"{class_name}.{name} is not registered"
    actual = registered_overloads(vars(cls)[name], name)
    expected = [tuple(entry) for entry in overloads]
    assert len(actual) == len(expected), (
        f"{class_name}.{name}: {len(actual)} overloads registered, {len(expected)} expected")
    for position, (got, want) in enumerate(zip(actual, expected), start=1):
        assert got[0] == want[0], f"{class_name}.{name} overload {position}: signature {got[0]!r}, expected {want[0]!r}"
        assert got[1] == want[1], f"{class_name}.{name} overload {position}: docstring {got[1]!r}, expected {want[1]!r}"


def test_a_changed_docstring_or_order_is_seen():
    # The comparison itself: the reference of one method, with one docstring changed or two overloads
    # swapped, no longer matches what is registered.
    actual = registered_overloads(vars(kalnevora.Term)["set_value"], "set_value")
    expected = [tuple(entry) for entry in dict(REFERENCE["Term"])["set_value"]]
    assert actual == expected
    assert actual != [(expected[0][0], "Assign value")] + expected[1:]
    assert actual != [expected[1], expected[0]] + expected[2:]
