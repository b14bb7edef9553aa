"""Differential check of incremental evaluation: random models over every term family, random sequences of
changes, and after each evaluation every term compared with a fresh build of the same model at the same
assignment (same seed and creation order, hence the same random data).

A model is data: a list of nodes, each rendered as one line of Python. Building runs those lines; a fresh
build runs them again with every decision variable started at its current value; a reproduction is the
same lines printed with the changes and the terms that disagree.

    python3 tests/differential/differential.py --seed S --cases N [--jobs J] [--families F,G,...]
    python3 tests/differential/differential.py --replay SEED:CASE [--shrink]

Draw groups (`--families`): the default set FAMILIES, or any of them together with the groups of HELD_BACK,
which are drawn only when named (`--families all` names every group).
"""

import argparse
import math
import os
import random
import subprocess
import sys
import time

import kalnevora as k

REL = 1e-9
ABS = 1e-9  # below the 1e-8 at which the system calls two values equal: a difference here is an error
UNDEF = "undefined"


# ------------------------------------------------------------------------------------------ user terms

class Weighted(k.UserEvalTerm):
    """sum((i + 1) * a_i) + a_0 * a_last, kept from the changed slots; records old values that it did not
    hold, which would mean a change the model lost on the way."""

    def __init__(self):
        super().__init__()
        self.args = []
        self.protocol = []

    def value(self):
        return sum((i + 1) * a for i, a in enumerate(self.args)) + self.args[0] * self.args[-1]

    def evaluate(self, args):
        self.args = list(args)
        return self.value()

    def inc_evaluate(self, changed, old, new):
        for slot, before, after in zip(changed, old, new):
            if self.args[slot] != before:
                self.protocol.append(f"slot {slot} reported old {before!r}, held {self.args[slot]!r}")
            self.args[slot] = after
        return self.value()

    def incremental(self):
        return True


class Mixer(k.UserEvalVector):
    """Output j is a_j' * (j + 1) - sum(a) with j' = j mod n; answers only the outputs that moved."""

    def __init__(self, dimension):
        super().__init__()
        self.dimension = dimension
        self.args = []
        self.out = []
        self.protocol = []

    def values(self):
        total = sum(self.args)
        return [self.args[j % len(self.args)] * (j + 1) - total for j in range(self.dimension)]

    def recompute(self, args):
        self.args = list(args)
        self.out = self.values()
        return list(self.out)

    def inc_recompute(self, changed, old, new):
        for slot, before, after in zip(changed, old, new):
            if self.args[slot] != before:
                self.protocol.append(f"slot {slot} reported old {before!r}, held {self.args[slot]!r}")
            self.args[slot] = after
        out = self.values()
        moved = [j for j in range(self.dimension) if out[j] != self.out[j]]
        self.out = out
        return moved, [out[j] for j in moved]

    def incremental(self):
        return True


class Fuse(k.UserEvalTerm):
    """Its first feature, until call `after`: that call raises, and with `repeat` every later one too."""

    def __init__(self, after, repeat):
        super().__init__()
        self.after, self.repeat, self.calls = after, repeat, 0

    def evaluate(self, args):
        self.calls += 1
        if self.calls == self.after or (self.repeat and self.calls > self.after):
            raise RuntimeError("fuse")
        return args[0]

    def incremental(self):
        return False


def namespace():
    return {"k": k, "Weighted": Weighted, "Mixer": Mixer, "Fuse": Fuse}


# ------------------------------------------------------------------------------------------ model

def fmt(v):
    return repr(float(v)) if isinstance(v, float) else repr(v)


def names(ids):
    return "[" + ", ".join(f"n{i}" for i in ids) + "]"


class Node:
    """One line of a model. `kind` selects the rendering; `deps` are the nodes it reads; `var` says how its
    decision variables are moved ("plain", "members", or None); `init` is what a fresh build starts from."""

    def __init__(self, nid, kind, deps=(), var=None, init=None, **params):
        self.id, self.kind, self.deps, self.var, self.init, self.p = nid, kind, list(deps), var, init, params

    def line(self, init=None):
        init = self.init if init is None else init
        p, n = self.p, f"n{self.id}"
        d = [f"n{i}" for i in self.deps]
        kind = self.kind
        if kind == "cont":
            return f"{n} = env.continuous({fmt(p['lo'])}, {fmt(p['hi'])}, {fmt(init)})"
        if kind == "ord":
            return f"{n} = env.ordinal({p['lo']}, {p['hi']}, {int(init)})"
        if kind == "const":
            return f"{n} = env.convert({fmt(p['v'])})"
        if kind == "random":
            return f"{n} = env.{p['f']}({', '.join(fmt(a) for a in p['a'])})"
        if kind == "op":
            return f"{n} = {d[0]} {p['op']} {d[1]}"
        if kind == "opc":
            return f"{n} = {d[0]} {p['op']} {fmt(p['c'])}" if p["left"] else f"{n} = {fmt(p['c'])} {p['op']} {d[0]}"
        if kind == "fn2":
            return f"{n} = env.{p['f']}({d[0]}, {d[1]})"
        if kind == "fn1":
            return f"{n} = {d[0]}.not_()" if p["f"] == "not_" else f"{n} = env.{p['f']}({d[0]})"
        if kind == "if":
            return f"{n} = env.if_({d[0]}, {d[1]}, {d[2]})"
        if kind == "agg":
            return f"{n} = env.{p['f']}({names(self.deps)})"
        if kind == "sp":
            h = len(self.deps) // 2
            return f"{n} = env.scalar_product({names(self.deps[:h])}, {names(self.deps[h:])})"
        if kind == "part":
            return f"{n} = env.partition({p['parts']}, {len(init)}, {[int(v) for v in init]})"
        if kind == "sw":
            return f"{n} = env.switch_condition({d[0]}, {names(self.deps[1:])})"
        if kind == "ic":
            return f"{n} = env.interval_condition({d[0]})"
        if kind == "aggif":
            items = names(self.deps[1:])
            count = len(self.deps) - 1
            c = d[0]
            if p["how"] == "part":
                return f"{n} = env.{p['f']}_if({items}, {c}, {p['k']})"
            if p["how"] == "sw":
                return f"{n} = env.{p['f']}_if({items}, [{c}] * {count}, {p['cases']})"
            if p["how"] == "sw1":
                return f"{n} = env.{p['f']}_if({items}, [{c}] * {count}, {p['cases']})"
            if p["how"] == "ic":
                return f"{n} = env.{p['f']}_if({items}, [{c}] * {count}, {p['lo']}, {p['hi']})"
        if kind == "bool":
            if p["how"] == "part":
                return f"{n} = env.bool({d[0]}, {p['item']}, {p['k']})"
            if p["how"] == "sw":
                return f"{n} = env.bool({d[0]}, {p['k']})"
            return f"{n} = env.bool({d[0]}, {fmt(p['lo'])}, {fmt(p['hi'])})"
        if kind == "sort":
            if p["f"] == "partial_sorting":
                return f"{n} = env.partial_sorting({names(self.deps)}, {p['top']}, {p['max']})"
            return f"{n} = env.{p['f']}({names(self.deps)})"
        if kind == "ith":
            index = d[0] if p["byterm"] else str(p["index"])
            rest = self.deps[1:] if p["byterm"] else self.deps
            return f"{n} = env.{p['f']}({index}, {names(rest)})"
        if kind == "tensor":
            return f"{n} = env.tensor({p['data']!r})"
        if kind == "ttensor":
            r = p["rows"]
            rows = [names(self.deps[i * r[1]:(i + 1) * r[1]]) for i in range(r[0])]
            return f"{n} = env.tensor([{', '.join(rows)}])"
        if kind == "tget":
            return f"{n} = {d[0]}.get({names(self.deps[1:])})"
        if kind == "index":
            return f"{n} = env.index({names(self.deps[1:])}, {d[0]})"
        if kind == "canvas":
            return f"{n} = env.canvas({p['data']!r})"
        if kind == "asg":
            # entry e writes row e at the column its index term picks: two entries never meet
            entries = ", ".join(f"[env.convert({e}), {d[1 + e]}]" for e in range(p["entries"]))
            return f"{n} = env.assignment({d[0]}, [{entries}], {names(self.deps[1 + p['entries']:])})"
        if kind == "mm":
            a, b = p["a"], p["b"]
            ma = [names(self.deps[i * a[1]:(i + 1) * a[1]]) for i in range(a[0])]
            off = a[0] * a[1]
            mb = [names(self.deps[off + i * b[1]:off + (i + 1) * b[1]]) for i in range(b[0])]
            return f"{n} = env.matrix_multiplication([{', '.join(ma)}], [{', '.join(mb)}])"
        if kind == "lp":
            c, m = p["n"], p["m"]
            ds = self.deps
            obj, vb, rb = ds[:c], ds[c:3 * c], ds[3 * c:3 * c + 2 * m]
            mat = ds[3 * c + 2 * m:3 * c + 2 * m + m * c]
            rows = ", ".join(names(mat[i * c:(i + 1) * c]) for i in range(m))
            cond = f", n{ds[-1]}" if p["cond"] else ""
            return f"{n} = env.lp({names(obj)}, {names(vb)}, {names(rb)}, [{rows}], {p['max']}{cond})"
        if kind == "eq":
            size, nrhs = p["size"], p["nrhs"]
            ds = self.deps
            cond = f", n{ds[-1]}" if p["cond"] else ""
            if p["sparse"]:
                nz = len(p["rows"])
                rhs = ", ".join(names(ds[nz + r * size:nz + (r + 1) * size]) for r in range(nrhs))
                return f"{n} = env.equation_system({names(ds[:nz])}, {p['rows']}, {p['cols']}, [{rhs}]{cond})"
            mat = ", ".join(names(ds[i * size:(i + 1) * size]) for i in range(size))
            off = size * size
            rhs = ", ".join(names(ds[off + r * size:off + (r + 1) * size]) for r in range(nrhs))
            return f"{n} = env.equation_system([{mat}], [{rhs}]{cond})"
        if kind == "user":
            return f"{n} = env.user_defined_term({names(self.deps)}, Weighted())"
        if kind == "fuse":
            return f"{n} = env.user_defined_term({names(self.deps)}, Fuse({p['after']}, {p['repeat']}))"
        if kind == "sget":
            return f"{n} = {d[0]}.get({p['i']})"
        if kind == "constraint":
            return f"{n} = env.enforce_leq({d[0]}, {fmt(p['cap'])}, \"cap\")"
        if kind == "uvec":
            return f"{n} = env.user_defined_vector({names(self.deps)}, Mixer({p['dim']}), {p['dim']})"
        if kind == "perm":
            return f"{n} = env.permutation({[int(v) for v in init]})"
        if kind == "cc":
            return f"{n} = env.convex_combination({[float(v) for v in init]!r})"
        if kind == "split":
            return f"{n} = env.split_total({[int(v) for v in init]}, {p['total']})"
        if kind == "sagg":
            extra = "".join(", " + fmt(a) for a in p["a"])
            return f"{n} = env.{p['f']}({d[0]}{extra})"
        raise ValueError(kind)


# What may make a term undefined although its inputs are defined: a division, remainder or power (a divisor
# near 0), the functions outside their domains, an extreme, its position or a mean over nothing selected, a
# sub-model without a solution, a scenario statistic.
UNDEFINED_OPERATORS = {"/", "%", "^"}
DEFINED_FUNCTIONS = {"abs", "sqr", "sin", "cos", "floor", "ceil", "round", "trunc", "norm_cdf", "not_", "exp"}


def may_be_undefined(node):
    kind, p = node.kind, node.p
    if kind in ("op", "opc"):
        return p["op"] in UNDEFINED_OPERATORS
    if kind == "fn1":
        return p["f"] not in DEFINED_FUNCTIONS
    if kind == "agg":
        return p["f"] in ("max", "min", "argmax", "argmin", "geometric_mean")
    return kind in ("fn2", "aggif", "lp", "eq", "user", "uvec", "sagg", "ith", "fuse")


class Model:
    def __init__(self, stochastic, samples=0, live=0.0):
        self.stochastic, self.samples, self.live = stochastic, samples, live
        self.nodes = []
        self.steps = []

    def header(self):
        if self.stochastic:
            return ["env = k.Env(True)", f"env.set_stochastic_parameters({self.samples}, {fmt(self.live)})"]
        return ["env = k.Env()"]

    def lines(self, inits=None):
        inits = inits or {}
        return self.header() + [node.line(inits.get(node.id)) for node in self.nodes]

    def step_lines(self):
        return [step_line(self, s) for s in self.steps]

    def text(self):
        return "\n".join(self.lines() + ["# changes"] + self.step_lines())


def member(node, j):
    return f"n{node.id}" if node.var == "plain" else f"n{node.id}.get_variables()[{j}]"


def step_line(model, step):
    op = step[0]
    if op == "set":
        _, nid, j, value, now = step
        return f"{member(model_node(model, nid), j)}.set_value({fmt(value)}, {now})"
    if op == "swap":
        _, nid, a, b, va, vb = step
        node = model_node(model, nid)
        return (f"{member(node, a)}.set_value({fmt(vb)}, False); "
                f"{member(node, b)}.set_value({fmt(va)}, False)")
    if op == "eval":
        return "env.evaluate()"
    if op == "freeze":
        return f"env.freeze_term({step[1]})"
    if op == "unfreeze":
        return f"env.unfreeze_term({step[1]})"
    if op == "search":
        _, target, steps = step
        return f"env.set_report(1e12); env.maximize_det(n{target}, {steps})"
    raise ValueError(op)


def model_node(model, nid):
    for node in model.nodes:
        if node.id == nid:
            return node
    raise KeyError(nid)


# ------------------------------------------------------------------------------------------ generator

AGGREGATES = ["sum", "mean", "max", "min", "prod", "geometric_mean", "rmsv", "variance", "sample_variance",
              "standard_deviation", "average_absolute_value", "norm1", "norm2", "argmax", "argmin"]
IF_AGGREGATES = ["sum", "mean", "max", "min", "prod", "geometric_mean", "rmsv", "variance",
                 "sample_variance", "standard_deviation", "average_absolute_value", "norm1", "norm2",
                 "argmax", "argmin", "and", "or"]
OPERATORS = ["+", "-", "*", "/", "%", "^", "<", "<=", ">", ">=", "==", "!="]
FUNCTIONS2 = ["power", "div", "round_div", "round_mod", "eucl"]
FUNCTIONS1 = ["abs", "sqr", "sqrt", "exp", "log", "sin", "cos", "floor", "ceil", "round", "trunc", "norm_cdf",
              "probit", "not_"]
SCENARIO = ["aggregate_mean", "aggregate_min", "aggregate_max", "aggregate_variance",
            "aggregate_sample_variance", "aggregate_stdev", "aggregate_rmsv", "aggregate_aav",
            "aggregate_geometric_mean", "aggregate_quantile", "aggregate_cvar",
            "aggregate_relative_frequency_eq", "aggregate_relative_frequency_geq",
            "aggregate_relative_frequency_leq"]
FAMILIES = ["operators", "aggregates", "conditional", "sortings", "tensors", "canvases", "lp", "equations",
            "user", "structures", "boundaries", "edges", "spreads", "undefined", "undefined_inputs", "searches",
            "stochastic"]
# Groups drawn only when named; none at present.
HELD_BACK = []
# Families a model may take a second family from, or a stochastic model its inner one: a search is the whole
# change sequence of its model, so it stands alone.
INNER = [f for f in FAMILIES if f not in ("stochastic", "searches")]
HUGE = 1e30
# Offsets around a bound or match value: on it, within the 1e-7 of the tolerant comparisons, at it, beyond.
NEAR = [0.0, 1e-9, -1e-9, 3e-8, -3e-8, 9e-8, -9e-8, 1e-7, -1e-7, 1.1e-7, -1.1e-7, 2e-7, -2e-7, 5e-7, -1e-6, 1e-6]
# Values at and beyond the ends of the 64-bit integers, and some small ones.
EDGES = [1e30, -1e30, 9.3e18, -9.3e18, 2.0 ** 63, -(2.0 ** 63), 9.2e18, -9.2e18, 4.6e18, 2.0 ** 53 + 2, 1e16, 2.0,
         -3.0, 0.0, 0.5]
# Large moves among small values: spreads lose digits to a huge item that comes and goes.
LARGE = [1e8, -1e8, 1e16, -1e16, 78709.0, 2.466, -16.75, -1.861, 0.25, 3.0, 1e-3, -7.5]


class Generator:
    """Builds one model node by node in a live environment, dropping a node the environment refuses, then
    draws a sequence of changes for it."""

    def __init__(self, seed, case, families=None, exclude=()):
        self.rng = random.Random(seed * 1000003 + case)
        self.families = families or FAMILIES
        self.sources = []  # terms that are undefined at some assignments, for sub-model data
        self.undefined = set()  # nodes that may be undefined at some assignment
        self.search_target = None
        self.exclude = set(exclude)  # kinds of change left out, to look past a known fault

    # -- values: mostly quarters, so that sums are exact and any difference is an error, not a rounding
    def number(self, lo=-10.0, hi=10.0):
        if self.rng.random() < 0.8:
            return self.rng.randint(int(lo * 4), int(hi * 4)) / 4.0
        return round(self.rng.uniform(lo, hi), 3)

    def build(self):
        rng = self.rng
        family = rng.choice(self.families)
        stochastic = family == "stochastic"
        model = Model(stochastic, rng.choice([20, 50]), rng.choice([0.0, 0.5])) if stochastic else Model(False)
        self.model, self.env, self.ns = model, None, {}
        self.start()
        try:
            self.pool, self.ints, self.randoms, self.vars = [], [], [], []
            for _ in range(rng.randint(3, 6)):
                if rng.random() < 0.5:
                    self.add("cont", var="plain", init=self.number(), lo=-20.0 if rng.random() < 0.8 else -HUGE,
                             hi=20.0 if rng.random() < 0.8 else HUGE)
                else:
                    self.add("ord", var="plain", init=rng.randint(0, 4), lo=0, hi=4, integer=True)
            if stochastic:
                for _ in range(rng.randint(1, 3)):
                    f, a = rng.choice([("normal", (self.number(-5, 5), 1.5)), ("continuous_uniform", (-2.0, 3.0)),
                                       ("discrete_uniform", (0, 3))])
                    self.add("random", rnd=True, f=f, a=list(a))
                inner = rng.choice(INNER)
                getattr(self, "fam_" + inner)()
                self.fam_operators(random_only=True)
                self.fam_scenario()
            else:
                getattr(self, "fam_" + family)()
                if rng.random() < 0.3:
                    getattr(self, "fam_" + rng.choice(INNER))()
            self.changes()
        finally:
            self.env.end()
        return model

    def start(self):
        self.env = k.Env(True) if self.model.stochastic else k.Env()
        if self.model.stochastic:
            self.env.set_stochastic_parameters(self.model.samples, self.model.live)
        self.ns = dict(namespace(), env=self.env)

    def add(self, kind, deps=(), var=None, init=None, term=True, rnd=None, integer=False, **params):
        """Appends a node when the environment builds it; returns its id or None."""
        node = Node(len(self.model.nodes) and self.model.nodes[-1].id + 1, kind, deps, var, init, **params)
        try:
            exec(node.line(), self.ns)
        except k.PyExp:
            return None
        self.model.nodes.append(node)
        if may_be_undefined(node) or any(d in self.undefined for d in node.deps):
            self.undefined.add(node.id)
        if var == "members":
            node.p["width"] = len(self.ns[f"n{node.id}"].get_variables())
        if var:
            self.vars.append(node.id)
        if term:
            self.pool.append(node.id)
            if integer:
                self.ints.append(node.id)
            is_random = rnd if rnd is not None else any(d in self.randoms for d in deps)
            if is_random:
                self.randoms.append(node.id)
        return node.id

    def pick(self, count=1, pool=None):
        pool = pool or self.pool
        return [self.rng.choice(pool) for _ in range(count)]

    def const(self, v=None):
        return self.add("const", v=self.number() if v is None else v)

    def index_var(self, hi):
        # An ordinal over a single value is a constant, which cannot be set.
        return self.add("ord", var="plain" if hi > 0 else None, init=self.rng.randint(0, hi), lo=0, hi=hi,
                        integer=True)

    # -- families
    def fam_operators(self, random_only=False):
        rng = self.rng
        for _ in range(rng.randint(2, 6)):
            pool = self.randoms if random_only and self.randoms else self.pool
            r = rng.random()
            if r < 0.35:
                self.add("op", self.pick(1, pool) + self.pick(), op=rng.choice(OPERATORS))
            elif r < 0.5:
                self.add("opc", self.pick(1, pool), op=rng.choice(OPERATORS[:6] + OPERATORS[6:]), c=self.number(),
                         left=rng.random() < 0.5)
            elif r < 0.65:
                self.add("fn2", self.pick(1, pool) + self.pick(), f=rng.choice(FUNCTIONS2))
            elif r < 0.85:
                self.add("fn1", self.pick(1, pool), f=rng.choice(FUNCTIONS1))
            else:
                cond = self.add("op", self.pick(1, pool) + self.pick(), op=rng.choice(OPERATORS[6:]))
                if cond is not None:
                    self.add("if", [cond] + self.pick(2))

    def items(self, lo=2, hi=6):
        return self.pick(self.rng.randint(lo, hi))

    def keys(self, lo=2, hi=6):
        """Items for a sorting, an order statistic or a user term: terms that are always defined, unless the
        held-back group of undefined inputs is drawn."""
        if "undefined_inputs" in self.families:
            return self.items(lo, hi)
        defined = [n for n in self.pool if n not in self.undefined] or self.vars
        return self.pick(self.rng.randint(lo, hi), defined)

    def fam_aggregates(self):
        rng = self.rng
        for _ in range(rng.randint(1, 4)):
            f = rng.choice(AGGREGATES + ["and_", "or_", "scalar_product"])
            if f == "scalar_product":
                n = rng.randint(1, 4)
                self.add("sp", self.pick(2 * n))
            else:
                # an index of equal keys follows the order of changes: nothing is built on it
                self.add("agg", self.items(1, 6), f=f, term=f not in ("argmax", "argmin"))
        self.fam_operators()

    def fam_conditional(self):
        rng = self.rng
        for _ in range(rng.randint(1, 3)):
            how = rng.choice(["part", "sw", "sw1", "ic"])
            items = self.items(1, 6)
            f = rng.choice(IF_AGGREGATES)
            if how == "part":
                parts = rng.randint(1, 3)
                part = self.add("part", var="members", init=[rng.randrange(parts) for _ in items], parts=parts,
                                term=False)
                if part is None:
                    continue
                self.add("aggif", [part] + items, f=f, how="part", k=rng.randrange(parts), term=not f.startswith("arg"))
                self.add("bool", [part], how="part", item=rng.randrange(len(items)), k=rng.randrange(parts))
            elif how in ("sw", "sw1"):
                selector = self.index_var(3) if rng.random() < 0.7 else rng.choice(self.ints or self.pool)
                matches = [self.const(float(v)) for v in range(rng.randint(1, 3))]
                if rng.random() < 0.3:
                    matches.append(rng.choice(self.ints or self.pool))
                sw = self.add("sw", [selector] + matches, term=False)
                if sw is None:
                    continue
                cases = ([rng.randrange(len(matches)) for _ in items] if how == "sw"
                         else rng.randrange(len(matches)))
                self.add("aggif", [sw] + items, f=f, how=how, cases=cases, term=not f.startswith("arg"))
                self.add("bool", [sw], how="sw", k=rng.randrange(len(matches)))
            else:
                selector = rng.choice(self.pool)
                ic = self.add("ic", [selector], term=False)
                if ic is None:
                    continue
                if rng.random() < 0.5:
                    lo = [self.number(-10, 5) for _ in items]
                    hi = [a + rng.choice([0.0, 1.0, 5.0, 20.0]) for a in lo]
                else:
                    lo = self.number(-10, 5)
                    hi = lo + rng.choice([0.0, 1.0, 5.0])
                self.add("aggif", [ic] + items, f=f, how="ic", lo=lo, hi=hi, term=not f.startswith("arg"))
                a = self.number(-10, 5)
                self.add("bool", [ic], how="ic", lo=a, hi=a + 2.0)
        self.fam_operators()

    def fam_sortings(self):
        rng = self.rng
        for _ in range(rng.randint(1, 3)):
            r = rng.random()
            items = self.keys(2, 6)
            if r < 0.25:
                self.add("sort", items, term=False, f="int_sorting")
            elif r < 0.5:
                self.add("sort", items, term=False, f="float_sorting")
            elif r < 0.75:
                self.add("sort", items, term=False, f="partial_sorting", top=rng.randint(1, len(items)),
                         max=rng.random() < 0.5)
            else:
                f = rng.choice(["ith_smallest_value", "ith_largest_value"])
                if rng.random() < 0.5:
                    self.add("ith", [self.index_var(len(items) - 1)] + items, term=False, f=f, byterm=True)
                else:
                    self.add("ith", items, term=False, f=f, index=rng.randrange(len(items)), byterm=False)

    def fam_tensors(self):
        rng = self.rng
        r, c = rng.randint(1, 3), rng.randint(1, 3)
        if rng.random() < 0.5:
            t = self.add("tensor", term=False, data=[[self.number() for _ in range(c)] for _ in range(r)])
        else:
            t = self.add("ttensor", self.pick(r * c), term=False, rows=[r, c])
        if t is not None:
            for _ in range(rng.randint(1, 3)):
                idx = [self.index_var(r - 1 + (rng.random() < 0.15)), self.index_var(c - 1)]
                self.add(rng.choice(["tget", "index"]), [t] + idx)
        a = [rng.randint(1, 3), rng.randint(1, 3)]
        b = [a[1], rng.randint(1, 3)]
        self.add("mm", self.pick(a[0] * a[1] + b[0] * b[1]), term=False, a=a, b=b)
        self.fam_operators()

    def fam_canvases(self):
        rng = self.rng
        r, c = rng.randint(1, 3), rng.randint(2, 3)
        data = [[rng.randint(-3, 3) for _ in range(c)] for _ in range(r)]
        if rng.random() < 0.5:
            data = [[float(v) + 0.5 for v in row] for row in data]
        cv = self.add("canvas", term=False, data=data)
        if cv is None:
            return
        entries = rng.randint(1, r)
        cols = [self.index_var(c - 1) for _ in range(entries)]
        out = self.add("asg", [cv] + cols + self.pick(entries), term=False, entries=entries, shape=[r, c])
        if out is not None:
            idx = [self.index_var(r - 1), self.index_var(c - 1)]
            self.add("tget", [out] + idx)

    def lp_data(self, small):
        """A term for an LP datum: often a variable with a few values, so moves switch feasibility; now and
        then a term that is undefined at some assignments, when the model has such terms."""
        if self.sources and self.rng.random() < 0.2:
            return self.rng.choice(self.sources)
        if self.rng.random() < 0.4:
            return self.add("ord", var="plain", init=self.rng.randint(0, small), lo=0, hi=small, integer=True)
        return self.const(float(self.rng.randint(-2, 4)))

    def fam_lp(self):
        rng = self.rng
        n, m = rng.randint(1, 3), rng.randint(1, 3)
        obj = [self.lp_data(3) for _ in range(n)]
        vb = []
        for _ in range(n):
            lo = self.const(0.0 if rng.random() < 0.7 else -5.0)
            hi = self.lp_data(3) if rng.random() < 0.6 else self.const(rng.choice([10.0, 1e30]))
            vb += [lo, hi]
        rb = []
        for _ in range(m):
            kind = rng.random()
            if kind < 0.3:  # equality
                v = self.lp_data(6)
                rb += [v, v]
            elif kind < 0.65:
                rb += [self.const(-1e30), self.lp_data(6)]
            else:
                rb += [self.lp_data(4), self.const(1e30)]
        mat = [self.lp_data(2) if rng.random() < 0.3 else self.const(float(rng.randint(0, 3)))
               for _ in range(n * m)]
        deps = obj + vb + rb + mat
        if None in deps:
            return
        cond = rng.random() < 0.15
        if cond:
            deps.append(self.add("opc", [self.index_var(1)], op=">=", c=1.0, left=True))
        self.add("lp", deps, term=False, n=n, m=m, max=rng.random() < 0.5, cond=cond)
        self.fam_operators()

    def fam_equations(self):
        rng = self.rng
        size, nrhs = rng.randint(1, 3), rng.randint(1, 2)
        sparse = rng.random() < 0.5

        def entry():
            if self.sources and rng.random() < 0.2:
                return rng.choice(self.sources)
            if rng.random() < 0.45:
                return self.add("ord", var="plain", init=rng.randint(-2, 3), lo=-2, hi=3, integer=True)
            return self.const(float(rng.randint(-3, 3)))

        if sparse:
            cells = [(i, j) for i in range(size) for j in range(size) if i == j or rng.random() < 0.6]
            rng.shuffle(cells)
            deps = [entry() for _ in cells]
            rows, cols = [c[0] for c in cells], [c[1] for c in cells]
        else:
            deps = [entry() for _ in range(size * size)]
            rows = cols = None
        deps += [self.lp_data(4) for _ in range(size * nrhs)]
        if None in deps:
            return
        cond = rng.random() < 0.15
        if cond:
            deps.append(self.add("opc", [self.index_var(1)], op=">=", c=1.0, left=True))
        self.add("eq", deps, term=False, size=size, nrhs=nrhs, sparse=sparse, rows=rows, cols=cols, cond=cond)
        self.fam_operators()

    def fam_user(self):
        rng = self.rng
        for _ in range(rng.randint(1, 2)):
            if rng.random() < 0.5:
                self.add("user", self.keys(1, 6))
            else:
                self.add("uvec", self.keys(1, 6), term=False, dim=rng.randint(1, 4))
        self.fam_operators()

    def fam_structures(self):
        rng = self.rng
        for _ in range(rng.randint(1, 2)):
            r = rng.random()
            if r < 0.5:
                n = rng.randint(2, 5)
                init = list(range(n))
                rng.shuffle(init)
                self.add("perm", var="members", init=init, term=False)
            elif r < 0.8:
                w = [rng.randint(1, 8) for _ in range(rng.randint(2, 4))]
                self.add("cc", var="members", init=[v / sum(w) for v in w], term=False)
            else:
                n, total = rng.randint(2, 4), rng.randint(1, 12)
                cut = sorted(rng.randint(0, total) for _ in range(n - 1))
                init = [b - a for a, b in zip([0] + cut, cut + [total])]
                self.add("split", var="members", init=init, term=False, total=total)
        self.fam_operators()

    def drawn(self, values, lo=-HUGE, hi=HUGE):
        """A continuous variable whose changes mostly take the given values."""
        return self.add("cont", var="plain", init=self.rng.choice(values), lo=lo, hi=hi, draw=list(values))

    def cases_for(self, how, count, width):
        rng = self.rng
        return [rng.randrange(width) for _ in range(count)] if how == "sw" else rng.randrange(width)

    def fam_boundaries(self):
        """Selectors and match values within 1e-6 of the bounds and of each other."""
        rng = self.rng
        base = self.number(-5, 5)
        near = [base + d for d in NEAR] + [base + 1.0 + d for d in NEAR[:7]]
        x = self.drawn(near, -20.0, 20.0)
        if x is None:
            return
        for _ in range(rng.randint(1, 3)):
            items = self.items(1, 5)
            f = rng.choice(IF_AGGREGATES)
            kind = rng.random()
            if kind < 0.5:
                # a sum or the variable itself as selector: compared as doubles
                selector = x if rng.random() < 0.5 else self.add("opc", [x], op="+", c=0.0, left=True)
                matches = [self.const(rng.choice(near)) for _ in range(rng.randint(1, 3))]
                if rng.random() < 0.5:
                    matches.append(self.drawn(near, -20.0, 20.0))
                how = rng.choice(["sw", "sw1"])
            elif kind < 0.6:
                # match values within 1e-8 of whole numbers: compared as integers
                selector = self.index_var(3)
                matches = [self.const(float(v) + rng.choice([0.0, 5e-9, -5e-9])) for v in range(rng.randint(1, 3))]
                how = rng.choice(["sw", "sw1"])
            else:
                selector, matches, how = x, None, "ic"
            if None in [selector] + (matches or []):
                continue
            if how == "ic":
                ic = self.add("ic", [selector], term=False)
                if ic is None:
                    continue
                if rng.random() < 0.5:
                    lo = [rng.choice(near) for _ in items]
                    hi = [a + rng.choice([0.0, 1e-7, 1.0, 5.0]) for a in lo]
                else:
                    lo = rng.choice(near)
                    hi = lo + rng.choice([0.0, 2e-7, 1.0])
                self.add("aggif", [ic] + items, f=f, how="ic", lo=lo, hi=hi, term=not f.startswith("arg"))
                a = rng.choice(near)
                self.add("bool", [ic], how="ic", lo=a, hi=a + rng.choice([0.0, 1e-7, 1.0]))
            else:
                sw = self.add("sw", [selector] + matches, term=False)
                if sw is None:
                    continue
                self.add("aggif", [sw] + items, f=f, how=how, cases=self.cases_for(how, len(items), len(matches)),
                         term=not f.startswith("arg"))
                self.add("bool", [sw], how="sw", k=rng.randrange(len(matches)))

    def fam_edges(self):
        """Integer items at and beyond the ends of the 64-bit range: the sorted values of an integer sorting,
        and long constants at the ends, under sums, spreads, order statistics and conditions."""
        rng = self.rng
        xs = [self.drawn(EDGES) for _ in range(rng.randint(2, 4))]
        if None in xs:
            return
        sort = self.add("sort", xs, term=False, f="int_sorting")
        if sort is None:
            return
        edge = [self.add("sget", [sort], i=i, integer=True) for i in range(len(xs))]
        edge += [self.const(v) for v in rng.sample([9223372036854775807, -9223372036854775808,
                                                     4611686018427387904, 3], 2)]
        edge = [e for e in edge if e is not None]
        for _ in range(rng.randint(2, 4)):
            items = [rng.choice(edge) for _ in range(rng.randint(1, 5))]
            f = rng.choice(AGGREGATES)
            r = rng.random()
            if r < 0.4:
                self.add("agg", items, f=f, term=f not in ("argmax", "argmin"))
            elif r < 0.8:
                self.switched(items, f, not f.startswith("arg"))
            else:
                ic = self.add("ic", [rng.choice(xs)], term=False)
                if ic is not None:
                    self.add("aggif", [ic] + items, f=f, how="ic", lo=-1e19, hi=rng.choice([0.0, 1e19, 2e30]),
                             term=not f.startswith("arg"))
        if rng.random() < 0.5:
            items = [rng.choice(edge) for _ in range(rng.randint(2, 4))]
            self.add("ith", items, term=False, f=rng.choice(["ith_smallest_value", "ith_largest_value"]),
                     index=rng.randrange(len(items)), byterm=False)
        self.fam_operators()

    def fam_spreads(self):
        """Spreads and sums over items that make large moves and come back: powers of variables that jump
        between small values and 1e8 or 1e16."""
        rng = self.rng
        xs = [self.drawn(LARGE) for _ in range(rng.randint(1, 3))]
        if None in xs:
            return
        items = list(xs)
        for x in xs:
            items.append(self.add("opc", [x], op="^", c=rng.choice([2, 3, 4]), left=True))
        items += [self.const(v) for v in (0.0, self.number())]
        items = [i for i in items if i is not None]
        spreads = ["variance", "sample_variance", "standard_deviation", "rmsv", "norm2", "mean", "sum",
                   "average_absolute_value", "norm1"]
        for _ in range(rng.randint(2, 4)):
            chosen = [rng.choice(items) for _ in range(rng.randint(2, 6))]
            f = rng.choice(spreads)
            if rng.random() < 0.6:
                self.add("agg", chosen, f=f)
            else:
                self.switched(chosen, f)

    def undefined_source(self):
        """A term that is undefined at some assignments and defined at others."""
        rng = self.rng
        r = rng.random()
        gate = self.index_var(2)
        if gate is None:
            return None
        if r < 0.4:
            return self.add("op", self.pick() + [gate], op="/")  # a divisor of 0
        if r < 0.7:
            ic = self.add("ic", [gate], term=False)
            if ic is None:
                return None
            item = self.const()
            return None if item is None else self.add("aggif", [ic, item], f="max", how="ic", lo=1.0, hi=2.0)
        m = self.add("op", self.pick() + [gate], op="/")
        return m if m is None else self.add("op", [m, m], op="-")  # m - m with m undefined

    def undefined_sources(self):
        sources = [self.undefined_source() for _ in range(self.rng.randint(1, 3))]
        return [u for u in sources if u is not None]

    def switched(self, items, f, term=True, selector=None):
        """A conditional aggregate of the items under a switch over the matches 0 and 1, on the selector or
        on a new index variable over 0, 1, 2."""
        selector = self.index_var(2) if selector is None else selector
        sw = self.add("sw", [selector, self.const(0.0), self.const(1.0)], term=False)
        if sw is not None:
            how = self.rng.choice(["sw", "sw1"])
            self.add("aggif", [sw] + items, f=f, how=how, cases=self.cases_for(how, len(items), 2), term=term)

    def fam_undefined(self):
        """Undefined values reaching aggregates, conditional aggregates (as items and as selectors) and
        operators."""
        rng = self.rng
        sources = self.undefined_sources()
        if not sources:
            return
        for _ in range(rng.randint(2, 4)):
            items = [rng.choice(sources) if rng.random() < 0.5 else rng.choice(self.pool)
                     for _ in range(rng.randint(1, 5))]
            f = rng.choice(IF_AGGREGATES)
            r = rng.random()
            if r < 0.4 and f not in ("and", "or"):
                self.add("agg", items, f=f, term=f not in ("argmax", "argmin"))
            elif r < 0.7:
                self.switched(items, f, not f.startswith("arg"), rng.choice(sources))
            else:
                ic = self.add("ic", [rng.choice(sources)], term=False)
                if ic is not None:
                    self.add("aggif", [ic] + items, f=f, how="ic", lo=-5.0, hi=rng.choice([0.0, 5.0]),
                             term=not f.startswith("arg"))
        self.fam_operators()

    def fam_undefined_inputs(self):
        """Undefined values reaching LP and equation-system data, user-term features, sorting keys and order
        statistics."""
        rng = self.rng
        sources = self.undefined_sources()
        if not sources:
            return
        self.sources = sources
        self.pool.extend(sources * 3)  # the consumers below draw their inputs from the pool
        r = rng.random()
        if r < 0.25:
            self.fam_lp()
        elif r < 0.45:
            self.fam_equations()
        elif r < 0.7:
            self.fam_user()
        else:
            self.fam_sortings()

    def fam_searches(self):
        """A search ended by an exception: a user term whose callback raises once or at every call from some
        call on, or a target that becomes undefined; the state after it is compared with a fresh build."""
        rng = self.rng
        xs = [self.add("ord", var="plain", init=rng.randint(0, 3), lo=0, hi=3, integer=True)
              for _ in range(rng.randint(3, 6))]
        if None in xs:
            return
        weights = [self.add("opc", [x], op="*", c=i + 1, left=True) for i, x in enumerate(xs)]
        weight = self.add("agg", weights, f="sum")
        self.add("constraint", [weight], term=False, cap=float(rng.randint(5, 20)))
        mode = rng.choice(["once", "repeat", "undefined"])
        total = self.add("agg", list(xs), f="sum")
        if mode == "undefined":
            gate = self.add("opc", [xs[0]], op="-", c=float(rng.randint(1, 3)), left=True)
            extra = self.add("op", [total, gate], op="/")
        else:
            fuse = self.add("fuse", [xs[0]] + self.pick(rng.randint(0, 2)), after=rng.randint(3, 60),
                            repeat=mode == "repeat")
            extra = self.add("opc", [fuse], op="*", c=0.0, left=True) if fuse is not None else None
        target = self.add("op", [total, extra], op="+") if extra is not None else total
        self.fam_operators()
        self.search_target = target

    def fam_scenario(self):
        rng = self.rng
        for _ in range(rng.randint(1, 4)):
            if not self.randoms:
                return
            f = rng.choice(SCENARIO)
            a = []
            if f in ("aggregate_quantile", "aggregate_cvar"):
                a = [rng.choice([0.0, 0.1, 0.5, 0.9, 1.0]), rng.random() < 0.5]
            elif f.startswith("aggregate_relative"):
                a = [self.number(-3, 3)]
            self.add("sagg", [rng.choice(self.randoms)], f=f, a=a)
        # a term that is the same in every scenario, and spreads of it
        if self.randoms:
            base = rng.choice(self.randoms)
            zero = self.add("op", [base, base], op="-")
            if zero is not None:
                flat = self.add("op", [zero, rng.choice(self.pool)], op="+")
                for f in ("aggregate_variance", "aggregate_stdev", "aggregate_rmsv", "aggregate_sample_variance"):
                    self.add("sagg", [flat if flat is not None else zero], f=f, a=[])

    # -- changes
    def domain(self, nid, j):
        node = model_node(self.model, nid)
        if node.kind == "cont":
            lo, hi = node.p["lo"], node.p["hi"]
            r = self.rng.random()
            if node.p.get("draw") and r < 0.8:
                return max(lo, min(hi, self.rng.choice(node.p["draw"])))
            if hi >= HUGE and r < 0.2 and "huge" not in self.exclude:
                return max(lo, self.rng.choice([HUGE, -HUGE, 1e16, 0.0]))
            return max(lo, min(hi, self.number(-20.0, 20.0)))
        if node.kind == "ord":
            return self.rng.randint(node.p["lo"], node.p["hi"])
        if node.kind == "part":
            return self.rng.randrange(node.p["parts"])
        if node.kind in ("cc", "split"):
            return self.rng.randint(0, 8) / 8.0
        raise ValueError(node.kind)

    def changes(self):
        rng = self.rng
        steps = self.model.steps
        if self.search_target is not None:
            # the search is the change: a fuse counts every call from the build on
            steps += [("eval",), ("search", self.search_target, rng.choice([200, 2000]))]
            return
        movable = [nid for nid in self.vars]
        if not movable:
            return
        history = {}
        frozen = []
        derived = [n.id for n in self.model.nodes if n.kind not in ("cont", "ord", "const", "random") and
                   n.id in self.pool]
        for _ in range(rng.randint(3, 14)):
            nid = rng.choice(movable)
            node = model_node(self.model, nid)
            width = node.p["width"] if node.var == "members" else 1
            j = rng.randrange(width) if node.var == "members" else 0
            r = rng.random()
            if node.kind == "perm":
                if width < 2 or "swap" in self.exclude:
                    continue
                a, b = rng.sample(range(width), 2)
                cur = history.setdefault(nid, list(node.init))
                steps.append(("swap", nid, a, b, cur[a], cur[b]))
                cur[a], cur[b] = cur[b], cur[a]
                if rng.random() < 0.6:
                    steps.append(("eval",))
                continue
            if r < 0.15 and frozen:
                steps.append(("unfreeze", frozen.pop()))
                continue
            if r < 0.25 and derived and not frozen and "freeze" not in self.exclude:
                f = rng.choice(derived)
                frozen.append(f"n{f}")
                steps.append(("freeze", f"n{f}"))
                continue
            key = (nid, j)
            old = history.get(key, [])
            if r < 0.45 and old and "back" not in self.exclude:
                value = rng.choice(old)  # back to an earlier value
            else:
                value = self.domain(nid, j)
            now = rng.random() < 0.3
            repeat = rng.random() < 0.25 and "repeat" not in self.exclude
            steps.append(("set", nid, j, value, now and not repeat))
            if repeat:
                steps.append(("set", nid, j, value, now))
            history.setdefault(key, []).append(value)
            if not now and rng.random() < 0.5:
                steps.append(("eval",))
        while frozen:
            steps.append(("unfreeze", frozen.pop()))
        steps.append(("eval",))


# ------------------------------------------------------------------------------------------ observing

def read(term):
    try:
        if not term.is_deterministic():
            return tuple(term.get_values())
        return term.get_value()
    except k.PyExp:
        return UNDEF
    except Exception as error:  # a user callback failing again while a value is read
        return f"raised {error!r}"


def close(a, b):
    if isinstance(a, str) or isinstance(b, str):
        return a == b
    if isinstance(a, tuple) or isinstance(b, tuple):
        return isinstance(a, tuple) and isinstance(b, tuple) and len(a) == len(b) and all(
            close(x, y) for x, y in zip(a, b))
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    if math.isinf(a) or math.isinf(b):
        return a == b
    return abs(a - b) <= max(ABS, REL * max(abs(a), abs(b)))


def observe(model, ns):
    """Every output of every node, as {label: value}; structures give their parts under sub-labels."""
    out = {}
    for node in model.nodes:
        n, h = f"n{node.id}", ns[f"n{node.id}"]
        kind = node.kind
        if kind in ("part", "sw", "ic", "tensor", "ttensor", "canvas", "constraint"):
            continue
        if kind == "sort":
            out[n] = ("sort", [read(t) for t in h.get()], [read(t) for t in h.get_permutation()],
                      [read(t) for t in h.get_permutation_inverse()], node.p.get("top"), node.p.get("max"))
        elif kind == "ith":
            out[n] = ("ith", read(h[0]), read(h[1]), [read(ns[f"n{d}"]) for d in node.deps[int(node.p["byterm"]):]])
        elif kind == "agg" and node.p["f"] in ("argmax", "argmin") or (
                kind == "aggif" and node.p["f"] in ("argmax", "argmin")):
            items = node.deps if kind == "agg" else node.deps[1:]
            out[n] = ("arg", read(h), [read(ns[f"n{d}"]) for d in items])
        elif kind in ("asg",):
            out[n] = ("v", [read(t) for row in h.to_2d() for t in row])
        elif kind == "mm":
            out[n] = ("v", [read(t) for row in h for t in row])
        elif kind in ("uvec",):
            out[n] = ("v", [read(t) for t in h])
        elif kind == "lp":
            out[n] = ("lp", {"status": read(h.get_solution_status()), "dual": read(h.get_dual_status()),
                             "objective": read(h.get_objective()), "x": [read(t) for t in h.get_solution()],
                             "rows": [read(t) for t in h.get_row_sums()],
                             "row_duals": [read(t) for t in h.get_row_duals()],
                             "col_duals": [read(t) for t in h.get_column_duals()],
                             "data": [read(ns[f"n{d}"]) for d in node.deps]}, node.p)
        elif kind == "eq":
            out[n] = ("eq", read(h.get_solution_status()), [[read(t) for t in s] for s in h.get_solutions()],
                      read(ns[f"n{node.deps[-1]}"]) if node.p["cond"] else 1.0)
        elif kind == "perm":
            out[n] = ("v", [read(t) for t in h.get_permutation()] + [read(t) for t in h.get_permutation_inverse()])
        elif kind in ("cc", "split"):
            out[n] = ("v", [read(t) for t in h.get_combination()])
        else:
            out[n] = ("v", read(h))
    return out


def assignment(model, ns):
    """The current value of every decision variable: what a fresh build starts from."""
    inits = {}
    for node in model.nodes:
        h = ns[f"n{node.id}"]
        if node.var == "plain":
            inits[node.id] = h.get_value()
        elif node.kind in ("part", "perm"):
            inits[node.id] = [int(round(v.get_value())) for v in h.get_variables()]
        elif node.kind == "cc":
            inits[node.id] = [t.get_value() for t in h.get_combination()]
        elif node.kind == "split":
            inits[node.id] = [int(round(t.get_value())) for t in h.get_combination()]
    return inits


def scenarios(*records):
    """The number of scenarios among the values of records (0 when all are plain numbers)."""
    sizes = {len(v) for r in records for v in (r if isinstance(r, list) else [r]) if isinstance(v, tuple)}
    return max(sizes) if sizes else 0


def scenario(record, s):
    """A record with every per-scenario tuple replaced by its value in scenario s."""
    if isinstance(record, tuple):
        return record[s] if s < len(record) else UNDEF
    if isinstance(record, list):
        return [scenario(v, s) for v in record]
    return record


def per_scenario(check, inc, fresh):
    """Runs a check on plain values, once per scenario when the records hold random terms."""
    count = scenarios(*inc, *fresh)
    if not count:
        return check(inc, fresh)
    for s in range(count):
        found = check([scenario(v, s) for v in inc], [scenario(v, s) for v in fresh])
        if found:
            return [f"scenario {s}: {text}" for text in found]
    return []


def ith_differences(b, a):
    if not close(b[0], a[0]) or not (close(b[1], a[1]) or same_keys(a[2], b[1], a[1])):
        return [f"incremental (value, position) {b[:2]!r}, fresh {a[:2]!r}"]
    return []


def arg_differences(b, a):
    if not (close(b[0], a[0]) or same_keys(a[1], b[0], a[0])):
        return [f"incremental {b[0]!r}, fresh {a[0]!r} over {a[1]!r}"]
    return []


def same_keys(keys, a, b):
    try:
        return keys[int(a)] == keys[int(b)]
    except (ValueError, IndexError, TypeError):
        return a == b


def differences(inc, fresh):
    """Labels and texts of the outputs where the incremental model and the fresh build disagree."""
    found = []
    for label, (kind, *a) in fresh.items():
        kind_i, *b = inc[label]
        if kind == "v":
            x, y = b[0], a[0]
            if isinstance(y, list):
                bad = len(x) != len(y) or not all(close(p, q) for p, q in zip(x, y))
            else:
                bad = not close(x, y)
            if bad:
                found.append((label, f"incremental {x!r}, fresh {y!r}"))
        elif kind == "sort":
            found += [(label, t) for t in per_scenario(sort_differences, b, a)]
        elif kind == "ith":
            found += [(label, t) for t in per_scenario(ith_differences, b, a)]
        elif kind == "arg":
            found += [(label, t) for t in per_scenario(arg_differences, b, a)]
        elif kind == "lp":
            found += [(label, t) for t in lp_differences(b[0], a[0], a[1])]
        elif kind == "eq":
            if a[2] != 1.0 or b[2] != 1.0:
                continue  # a false condition holds the solve by design
            if not close(b[0], a[0]) or any(not close(p, q) for s, t in zip(b[1], a[1]) for p, q in zip(s, t)):
                found.append((label, f"incremental status {b[0]!r} solutions {b[1]!r}, "
                                     f"fresh status {a[0]!r} solutions {a[1]!r}"))
    return found


def explained(model, inc, fresh):
    """The labels whose inputs already differ between the two builds: the one exempt class. Sums of inexact
    or huge values agree with a recount within the rounding the system allows (1e-9 relative), not bit for
    bit, and a consumer of such a sum may amplify that (a remainder or a rounding that jumps, a comparison
    that flips, the spread of values nearly equal against their size); a difference reported upstream
    explains those below it likewise. A node whose inputs are identical in both builds is never exempt, so
    every disagreement still shows where it arises."""
    differs, out = {}, set()
    for node in model.nodes:
        label = f"n{node.id}"
        upstream = any(differs.get(f"n{d}", False) for d in node.deps)
        if upstream:
            out.add(label)
        own = label in inc and label in fresh and repr(inc[label]) != repr(fresh[label])
        differs[label] = own or upstream
    return out


def sort_differences(inc, fresh):
    """Values everywhere; positions only where the keys differ, and for a partial sorting only within its
    leading positions (the order of equal keys and of the rest follows the order of changes)."""
    vals_i, perm_i, inv_i, top, _ = inc
    vals_f, perm_f, inv_f, _, _ = fresh
    n = len(vals_f)
    t = n if top is None else top
    if len(vals_i) != n or not all(close(p, q) for p, q in zip(vals_i[:t], vals_f[:t])):
        return [f"sorted values: incremental {vals_i!r}, fresh {vals_f!r}"]
    if UNDEF in vals_f or UNDEF in perm_i or UNDEF in inv_i:
        return [] if (perm_i, inv_i) == (perm_f, inv_f) else [
            f"positions: incremental {perm_i!r} / {inv_i!r}, fresh {perm_f!r} / {inv_f!r}"]
    key = {int(e): vals_f[int(inv_f[int(e)])] for e in range(n)}
    for pos in range(t):
        if key.get(int(perm_i[pos])) != vals_f[pos]:
            return [f"permutation: incremental {perm_i!r}, fresh {perm_f!r} for sorted values {vals_f!r}"]
    for e in range(n):
        pi, pf = int(inv_i[e]), int(inv_f[e])
        if pi >= t and pf >= t:
            continue
        if (pi >= t or pf >= t) and key[e] == vals_f[t - 1]:
            continue  # an equal key at the edge of the leading positions
        if pi >= n or vals_f[pi] != key[e]:
            return [f"inverse: incremental {inv_i!r}, fresh {inv_f!r} for sorted values {vals_f!r}"]
    return []


def lp_optimal_elsewhere(inc, fresh, p):
    """True when the incremental solution is another optimum of the fresh data (several optima)."""
    n, m = p["n"], p["m"]
    data = fresh["data"]
    if any(not isinstance(v, float) for v in data) or any(not isinstance(v, float) for v in inc["x"]):
        return False
    c, vb, rb = data[:n], data[n:3 * n], data[3 * n:3 * n + 2 * m]
    mat = data[3 * n + 2 * m:3 * n + 2 * m + m * n]
    x = inc["x"]
    tol = 1e-7
    for j in range(n):
        if x[j] < vb[2 * j] - tol or x[j] > vb[2 * j + 1] + tol:
            return False
    for i in range(m):
        s = sum(mat[i * n + j] * x[j] for j in range(n))
        if s < rb[2 * i] - tol or s > rb[2 * i + 1] + tol:
            return False
    return close(sum(c[j] * x[j] for j in range(n)), fresh["objective"]) or abs(
        sum(c[j] * x[j] for j in range(n)) - fresh["objective"]) < 1e-7


def lp_vertex_is_simple(fresh, p):
    """True when exactly n bounds and rows are tight at the optimum: then the duals are unique."""
    n, m = p["n"], p["m"]
    data, x = fresh["data"], fresh["x"]
    if any(not isinstance(v, float) for v in data + x + fresh["rows"]):
        return False
    tight = sum(1 for j in range(n) for b in data[n + 2 * j:n + 2 * j + 2] if abs(x[j] - b) < 1e-9)
    tight += sum(1 for i in range(m) for b in data[3 * n + 2 * i:3 * n + 2 * i + 2]
                 if abs(fresh["rows"][i] - b) < 1e-9)
    return tight == n


def lp_differences(inc, fresh, p):
    """Status and objective everywhere, and the solution, row sums and duals unless the incremental solution
    is another optimum of the same data; in a stochastic model scenario by scenario."""
    count = scenarios(*inc.values(), *fresh.values())
    if not count:
        return lp_scenario_differences(inc, fresh, p)
    for s in range(count):
        found = lp_scenario_differences({key: scenario(v, s) for key, v in inc.items()},
                                        {key: scenario(v, s) for key, v in fresh.items()}, p)
        if found:
            return [f"scenario {s}: {text}" for text in found]
    return []


def lp_scenario_differences(inc, fresh, p):
    if p["cond"] and inc["data"][-1] != 1.0:
        return []  # a false condition holds the solve by design
    out = []
    for key in ("status", "objective"):
        if not close(inc[key], fresh[key]):
            out.append(f"{key}: incremental {inc[key]!r}, fresh {fresh[key]!r}")
    if out:
        return out + [f"solution: incremental {inc['x']!r}, fresh {fresh['x']!r}"]
    same_x = all(close(a, b) for a, b in zip(inc["x"], fresh["x"]))
    if not same_x:
        # The exempt class of sub-models: a solve warm-started from an earlier vertex may stop at another
        # vertex that is optimal within the solver's 1e-7 tolerances; a fresh solve of the same data may
        # pick a different one. Such a solution is compared by what it must satisfy (the fresh data's
        # bounds and rows, the fresh optimal objective), not by the vertex; its row sums and duals belong
        # to that other vertex.
        if fresh["status"] == 1.0 and lp_optimal_elsewhere(inc, fresh, p):
            return []
        return [f"solution: incremental {inc['x']!r}, fresh {fresh['x']!r}"]
    if not all(close(a, b) for a, b in zip(inc["rows"], fresh["rows"])):
        out.append(f"row sums: incremental {inc['rows']!r}, fresh {fresh['rows']!r}")
    if fresh["status"] != 1.0 or lp_vertex_is_simple(fresh, p):
        for key in ("dual", "row_duals", "col_duals"):
            x, y = inc[key], fresh[key]
            if not (close(x, y) if not isinstance(y, list) else all(close(a, b) for a, b in zip(x, y))):
                out.append(f"{key}: incremental {x!r}, fresh {y!r}")
    return out


def invariants(model, obs):
    """Values that are wrong whatever the history: a negative variance or spread."""
    bad = []
    for node in model.nodes:
        label = f"n{node.id}"
        f = node.p.get("f", "")
        if f in ("aggregate_variance", "aggregate_sample_variance", "aggregate_stdev", "aggregate_rmsv",
                 "variance", "sample_variance", "standard_deviation", "rmsv") and node.kind in ("sagg", "agg"):
            v = obs[label][1]
            if isinstance(v, float) and v < 0.0:
                bad.append((label, f"negative spread {v!r}"))
    return bad


# ------------------------------------------------------------------------------------------ running a case

def protocol_faults(ns):
    out = []
    for name, value in ns.items():
        if isinstance(value, (Weighted, Mixer)) and value.protocol:
            out.append((name, "user term: " + value.protocol[0]))
    return out


def fresh_observation(model, inits):
    ns = namespace()
    try:
        exec("\n".join(model.lines(inits)), ns)
    except k.PyExp as error:
        if "env" in ns:
            ns["env"].end()
        return None, f"fresh build raised: {error}"
    try:
        return observe(model, ns), None
    finally:
        ns["env"].end()


def run_case(model, stop_at_first=True):
    """Runs the model's changes; returns a list of (after step, label, text) disagreements."""
    ns = namespace()
    exec("\n".join(model.lines()), ns)
    found = []
    frozen = 0
    try:
        for index, step in enumerate(model.steps):
            line = step_line(model, step)
            raised = False
            try:
                exec(line, ns)
            except k.PyExp as error:
                if step[0] != "search":
                    found.append((index, "-", f"{line} raised: {error}"))
                    break
                raised = True
            except RuntimeError:
                if step[0] != "search":
                    raise
                raised = True
            if step[0] == "search" and str(ns["env"].get_status()).endswith("unoptimized"):
                found.append((index, "-", f"{line}: status unoptimized after the search"))
            if step[0] == "freeze":
                frozen += 1
            elif step[0] == "unfreeze":
                frozen -= 1
            evaluated = step[0] in ("eval", "search") or (step[0] == "set" and step[4])
            if not evaluated or frozen:
                continue
            inc = observe(model, ns)
            fresh, error = fresh_observation(model, assignment(model, ns))
            if error:
                found.append((index, "-", error))
            else:
                exempt = explained(model, inc, fresh)
                if raised:
                    # A callback that fails again while the search goes back to its kept assignment leaves
                    # its own term undefined until a feature changes; a fresh build calls it anew.
                    exempt |= {f"n{node.id}" for node in model.nodes
                               if node.kind == "fuse" and inc.get(f"n{node.id}") == ("v", UNDEF)}
                found += [(index, label, text) for label, text in differences(inc, fresh) if label not in exempt]
            found += [(index, label, text) for label, text in invariants(model, inc) + protocol_faults(ns)]
            if found and stop_at_first:
                break
    finally:
        ns["env"].end()
    return found


def kind_of(model, label):
    if label == "-":
        return "-"
    node = model_node(model, int(label[1:]))
    return node.kind + ":" + str(node.p.get("f", node.p.get("how", "")))


def shrink(model, seconds=120):
    """Drops changes and nodes while the same kind of disagreement stays; keeps ids, so lines stay readable."""
    found = run_case(model)
    if not found:
        return model
    target = kind_of(model, found[0][1])
    deadline = time.time() + seconds

    def still(candidate):
        try:
            result = run_case(candidate)
        except Exception:
            return False
        return bool(result) and kind_of(candidate, result[0][1]) == target

    changed = True
    while changed and time.time() < deadline:
        changed = False
        for i in range(len(model.steps) - 1, -1, -1):
            trial = clone(model)
            del trial.steps[i]
            if still(trial):
                model, changed = trial, True
        for node in list(reversed(model.nodes)):
            if time.time() > deadline:
                break
            trial = without(model, node.id)
            if trial is not None and still(trial):
                model, changed = trial, True
    return model


def clone(model):
    other = Model(model.stochastic, model.samples, model.live)
    other.nodes = list(model.nodes)
    other.steps = list(model.steps)
    return other


def without(model, nid):
    gone = {nid}
    for node in model.nodes:
        if any(d in gone for d in node.deps):
            gone.add(node.id)
    trial = clone(model)
    trial.nodes = [n for n in model.nodes if n.id not in gone]
    trial.steps = [s for s in model.steps if not (s[0] in ("set", "swap") and s[1] in gone) and not (
        s[0] in ("freeze", "unfreeze") and int(s[1][1:]) in gone)]
    return trial if trial.nodes else None


def reproduction(model, found):
    """A short program that shows the first disagreement."""
    index, label = found[0][0], found[0][1]
    lines = ["import kalnevora as k"]
    if any(node.kind in ("user", "uvec", "fuse") for node in model.nodes):
        lines.append("from differential import Weighted, Mixer, Fuse")
    lines += model.lines()
    lines += [step_line(model, s) for s in model.steps[:index + 1]]
    if label != "-":
        lines.append(f"# {label}: {found[0][2]}")
    return "\n".join(lines)


# ------------------------------------------------------------------------------------------ driver

def run_range(seed, first, count, families, out, exclude=()):
    failures = 0
    for case in range(first, first + count):
        print(f"case {seed}:{case}", file=sys.stderr, flush=True)
        model = Generator(seed, case, families, exclude).build()
        found = run_case(model)
        if found:
            failures += 1
            index, label, text = found[0]
            print(f"FAIL {seed}:{case} [{kind_of(model, label)}] after step {index}: {label}: {text}", file=out,
                  flush=True)
    return failures


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--cases", type=int, default=100)
    parser.add_argument("--first", type=int, default=0)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--families", default=",".join(FAMILIES))
    parser.add_argument("--exclude", default="", help="kinds of change to leave out: repeat,back,huge,freeze,swap")
    parser.add_argument("--replay", default=None, help="SEED:CASE")
    parser.add_argument("--shrink", action="store_true")
    args = parser.parse_args(argv)
    families = FAMILIES + HELD_BACK if args.families == "all" else args.families.split(",")
    unknown = [f for f in families if f not in FAMILIES + HELD_BACK]
    if unknown:
        parser.error(f"unknown draw groups {unknown}: choose from {FAMILIES + HELD_BACK} or all")
    exclude = [e for e in args.exclude.split(",") if e]
    if args.replay:
        seed, case = (int(v) for v in args.replay.split(":"))
        model = Generator(seed, case, families, exclude).build()
        print(f"# seed {seed} case {case}\n{model.text()}")
        found = run_case(model)
        if args.shrink and found:
            model = shrink(model)
            found = run_case(model)
            print("\n# shrunk\n" + model.text())
        if found:
            print("\n# reproduction\n" + reproduction(model, found))
            print("\n" + "\n".join(f"after step {i}: {lab}: {t}" for i, lab, t in found))
            return 1
        print("\n# incremental and fresh agree")
        return 0
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1, 10**9)
    print(f"seed {seed}, cases {args.first}..{args.first + args.cases - 1}", flush=True)
    start = time.time()
    if args.jobs <= 1:
        failures = run_range(seed, args.first, args.cases, families, sys.stdout, exclude)
        crashes = 0
    else:
        failures, crashes = parallel(seed, args, families, exclude)
    seconds = time.time() - start
    print(f"{args.cases} change sequences, {failures} disagreeing, {crashes} crashed, {seconds:.1f} s", flush=True)
    return 1 if failures or crashes else 0


def parallel(seed, args, families, exclude):
    """Runs chunks of cases in child processes, so that a crash ends one chunk and names its case."""
    chunk = 50
    pending = [(first, min(chunk, args.first + args.cases - first))
               for first in range(args.first, args.first + args.cases, chunk)]
    running, failures, crashes = [], 0, 0
    script = os.path.abspath(__file__)
    while pending or running:
        while pending and len(running) < args.jobs:
            first, count = pending.pop(0)
            argv = [sys.executable, script, "--seed", str(seed), "--first", str(first), "--cases", str(count),
                    "--families", ",".join(families), "--exclude", ",".join(exclude)]
            proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            running.append((proc, first, count))
        proc, first, count = running.pop(0)
        out, err = proc.communicate()
        for line in out.splitlines():
            if line.startswith("FAIL"):
                failures += 1
                print(line, flush=True)
        if proc.returncode not in (0, 1):
            last = [line for line in err.splitlines() if line.startswith("case ")]
            crashes += 1
            print(f"CRASH {last[-1][5:] if last else first} (exit {proc.returncode})", flush=True)
            done = int(last[-1].split(":")[1]) + 1 if last else first + 1
            if done < first + count:
                pending.append((done, first + count - done))
    return failures, crashes


if __name__ == "__main__":
    sys.exit(main())
