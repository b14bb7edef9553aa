"""Reading the overload chains that the module registered, from the methods' documentation."""

import re


def overloads(cls, name):
    """Signatures of the overloads of a method, in the order in which the binding tries them."""
    doc = getattr(cls, name).__doc__
    numbered = re.findall(rf"^\d+\. ({re.escape(name)}\(.*)$", doc, flags=re.MULTILINE)
    return numbered or [doc.splitlines()[0]]


def parameters(signature):
    """(name, type) of each parameter after self."""
    inside = re.search(r"\((.*)\) ->", signature).group(1)
    return [tuple(part.split(": ", 1)) for part in inside.split(", ")[1:]]
