"""docs/reference.md keeps up with the module.

An entry of the reference is a heading, or the first cell of a table row, that names `Class` or
`Class.method` in backticks. Every class and method the module registers has an entry, and every entry
names something the module registers. Every message the page quotes in double quotes (newlines written
as \\n, the final one left out) is the message of a call in MESSAGES below, checked against the module
here, or a line that one of the page's examples prints (those are run by test_guide.py). Links into the
guide lead to one of its headings.
"""

import json
import re
import struct
from pathlib import Path

import pytest

import kalnevora

ROOT = Path(__file__).resolve().parents[2]
REFERENCE = ROOT / "docs" / "reference.md"
GUIDE = ROOT / "docs" / "guide.md"
API = Path(__file__).resolve().parent / "api_reference.json"

FENCE = re.compile(r"^```")
ENTRY_NAME = re.compile(r"`([A-Za-z_]\w*)(?:\.([A-Za-z_]\w*))?`")


def page_parts(path):
    """The prose lines of a page and the bodies of its text blocks."""
    prose, shown, inside, kind, body = [], [], False, "", []
    for line in path.read_text().splitlines():
        if FENCE.match(line):
            if inside:
                if kind == "text":
                    shown.extend(body)
                inside, body = False, []
            else:
                inside, kind = True, line[3:].strip()
            continue
        (body if inside else prose).append(line)
    return prose, shown


PROSE, SHOWN = page_parts(REFERENCE)
# The prose as one text: a quoted message may be wrapped over lines.
TEXT = " ".join(line.strip() for line in PROSE)


def entries():
    """(class, method or None) for every name that a heading or a first table cell gives."""
    found = set()
    for line in PROSE:
        if line.startswith("#"):
            place = line
        elif line.startswith("|"):
            place = line.split("|")[1]
        else:
            continue
        for class_name, method in ENTRY_NAME.findall(place):
            if method or class_name[0].isupper():  # lower-case single names are enumeration members
                found.add((class_name, method or None))
    return found


def registered():
    """(class, method or None) for every registered type and method: the module's and the API record's."""
    names = set()
    for class_name, methods in json.loads(API.read_text()).items():
        names.add((class_name, None))
        names.update((class_name, method) for method, _ in methods)
    for class_name, cls in vars(kalnevora).items():
        if not isinstance(cls, type) or issubclass(cls, BaseException):
            continue
        names.add((class_name, None))
        if hasattr(cls, "__members__"):
            continue  # an enumeration: its members are checked on their own
        for method, value in vars(cls).items():
            # Registered methods only: not the default constructor of a class that has none.
            if type(value).__name__ == "instancemethod" and not method.startswith("_pybind11"):
                names.add((class_name, method))
    return names


def enumerations():
    return {name: cls for name, cls in vars(kalnevora).items() if isinstance(cls, type) and hasattr(cls, "__members__")}


def quoted(message):
    return message.rstrip("\n").replace("\n", "\\n").replace("\t", "\\t")


def test_the_module_registers_the_types_the_page_introduces():
    # The count the page's introduction gives: the module's types besides its exception.
    types = {name for name, cls in vars(kalnevora).items()
             if isinstance(cls, type) and not issubclass(cls, BaseException)}
    assert len(types) == 22
    assert "22 types" in TEXT


def test_every_registered_name_has_an_entry():
    missing = sorted(f"{c}.{m}" if m else c for c, m in registered() - entries())
    assert not missing, f"docs/reference.md has no entry for: {', '.join(missing)}"


def test_every_entry_names_something_registered():
    unknown = sorted(f"{c}.{m}" if m else c for c, m in entries() - registered())
    assert not unknown, f"docs/reference.md describes what the module does not have: {', '.join(unknown)}"


def test_every_enumeration_member_is_listed():
    for name, cls in enumerations().items():
        for member in cls.__members__:
            assert f"`{member}`" in TEXT, f"{name}.{member}"
    # The status table gives each member's number.
    rows = [line.split("|")[1:3] for line in PROSE if re.match(r"\| `[a-zA-Z]+` \| \d+ \|", line)]
    assert {cell.strip(" `"): int(number) for cell, number in rows} == {
        name: int(member) for name, member in kalnevora.StatusType.__members__.items()}


def test_every_guide_link_leads_to_a_heading():
    anchors = set()
    for line in GUIDE.read_text().splitlines():
        if line.startswith(("## ", "### ")):
            title = line.lstrip("#").strip().lower()
            anchors.add(re.sub(r"[^\w\- ]", "", title).replace(" ", "-"))
    links = set(re.findall(r"\(guide\.md#([^)]+)\)", TEXT))
    assert links, "the reference links to no guide section"
    assert not links - anchors, sorted(links - anchors)


class Samples(kalnevora.UserDistribution):
    def __init__(self, samples):
        super().__init__()
        self.samples = samples

    def sample_n(self, n):
        return self.samples


class Outputs(kalnevora.UserEvalVector):
    """A vector evaluator that answers every full call with `full` and every incremental one with `changes`."""

    def __init__(self, full, changes=None):
        super().__init__()
        self.full, self.changes = full, changes

    def incremental(self):
        return self.changes is not None

    def recompute(self, features):
        return self.full

    def inc_recompute(self, changed, old, new):
        return self.changes


# Calls that are refused, each with the message the reference quotes for it. `env` is a deterministic
# environment, `senv` a stochastic one of 1000 samples, both new for every call; `tmp` is an empty directory.
MESSAGES = [
    ('env.continuous(3.0, 2.0)',
     'Error creating continuous variable: Specified interval is empty!\n'),
    ('env.continuous(0.0, 1.0, 1.5)',
     'Error creating continuous variable: Intialization value is not in the given interval!\n'),
    ('env.continuous(0.0, float("inf"))',
     'Error creating continuous variable: Interval bounds must be finite numbers!\n'),
    ('env.ordinal(0.2, 0.8)',
     'Error creating ordinal variable: No integer values in interval!\n'),
    ('env.ordinal(0, 10, float("nan"))',
     'Error creating ordinal variable: Initialization value must be a number!\n'),
    ('env.ordinal(0, 1e12)',
     'Error creating ordinal variable: Interval bounds must lie within the range of 32-bit integers!\n'),
    ('env.categorical(0, 10, 12)',
     'Error creating categorical variable: Intialization value is not feasible!\n'),
    ('env.categorical(0, 10, [20])',
     'Error creating categorical variable: Each decision variable must have at least one allowed value!\n'),
    ('env.categorical(0, 10, [3, 7], 4)',
     'Error creating categorical variable: Initialization value is not integer feasible in the allowed vector!\n'),
    ('env.categorical(0.2, 0.8)',
     'Error creating categorical variable: No integer values in interval!\n'),
    ('env.categorical(0, 1e12)',
     'Error creating categorical variable: Interval bounds must lie within the range of 32-bit integers!\n'),
    ('env.permutation(3, [[1], [2], [0]])',
     'Permutation initialization fails!\nPrecedences must not form a cycle\n'),
    ('env.permutation([0, 0, 1])',
     'Permutation initialization fails!\nInitialization does nor define a permutation\n'),
    ('env.permutation([0, 5, 1])',
     'Permutation initialization fails!\nAll values must be between 0 and n-1\n'),
    ('env.permutation(2, [[5]])',
     'Permutation initialization fails!\nPrecedences must name elements between 0 and n-1\n'),
    ('env.permutation(2, [[], [], []])',
     'Permutation initialization fails!\nAt most n precedence lists can be given\n'),
    ('env.permutation(3).get_permutation(5)',
     'Permutation index out of range!\n'),
    ('env.partition(1, 3)',
     'A partition needs at least two parts!\n'),
    ('env.partition(2, 3, [0, 2, 1])',
     'Error in Partition Initialization!\nInitial values must be in [0,numberPartitions-1] or [0,numberPackings]\n'),
    ('env.partition(2, 3, [0, 1])',
     'Error in Partition Initialization!\nNumber of initial values must match number of items\n'),
    ('env.partition(3, 2).get_variable(4)',
     'Partition index out of range!\n'),
    ('env.packing(0, 3)',
     'A packing needs at least one set!\n'),
    ('env.convex_combination([0.5, 0.6])',
     'Initialization of convex combination fails as initialization vector does not sum to 1!\n'),
    ('env.convex_combination([1.5, -0.5])',
     'Initialization of convex combination fails as initialization vector contains values outisde of [0,1]!\n'),
    ('env.convex_combination(3).get_variable(4)',
     'Convex combination index out of range!\n'),
    ('env.split_total([1, 2], 4)',
     'Initialization to Split Distribution fails. Sum if init values must sum to given total!'),
    ('env.split_total([5, -1], 4)',
     'Initialization of convex combination fails as initialization vector contains values outisde of [0,total]!\n'),
    ('env.convert(3).set_value(1)',
     'Cannot set the value of this term!\nOnly decision variables can be set; the model computes every other term from them\n'),
    ('env.ordinal(0, 3).set_value(5)',
     'VariableTerm initialized with value outside of range!\n value=5 (long_64) range is [0,3]\n'),
    ('env.ordinal(0, 3).set_value(2.5)',
     'VariableTerm set to a value that is not an integer!\n value=2.500000 (double) range is [0,3]\n'),
    ('env.categorical(0, 10, [3, 7]).set_value(5)',
     'VariableTerm set to a value that is not one of its allowed values!\n value=5 (long_64) range is [0,10]\n'),
    ('env.permutation(3).get_permutation(0).set_value(7)',
     'Cannot set a member of a permutation, convex combination or partition to a value outside its domain!\n'),
    ('env.freeze_term(env.permutation(3).get_permutation(0))',
     'Cannot freeze a member of a permutation, convex combination or partition!\n'),
    ('x = env.ordinal(0, 3); env.freeze_term(x); env.freeze_term(x)',
     'You cannot freeze the same variable multiple times!'),
    ('x = env.ordinal(0, 3); env.unfreeze_term(x)',
     'Cannot reinstall variable that is currently installed!'),
    ('x = env.ordinal(0, 3); env.end(); x.get_value()',
     'This term belongs to an environment that has ended.\n'),
    ('env.end(); env.ordinal(0, 3)',
     'This environment has ended.\n'),
    ('env.sqrt(env.convert(-1.0)).get_value()',
     'Cannot return the value of this term at the current setting of decision variables!\nTerm value is undefined\n'),
    ('senv.normal(0, 1).get_value()',
     'Cannot return single value for a non-deterministic term which represents a distribution!\nPlease use Term::get_values() instead\n'),
    ('env.convert(1).get_values()',
     'Cannot return distribution for a deterministic term!\n'),
    ('senv.set_stochastic_parameters(0, 0.0)',
     'The stochastic resolution must be at least 1.\n'),
    ('senv.normal(0, 1); senv.set_stochastic_parameters(100, 0.0)',
     'The stochastic parameters cannot change once the environment holds random data.\n'),
    ('env.normal(0, 1)',
     'Creating random data for non-stochastic environment!\n'),
    ('env.set_parameters([1.0] * 179)',
     'Error in Parameter Structure!\n'),
    ('env.set_parameters([float("nan")] * 180)',
     'Error in Parameter Structure!\nParameters must be finite numbers\n'),
    ('env.set_default_parameters([0.5] * 3)',
     'set_default_parameters needs one likelihood for each of the 15 move models!\n'),
    ('env.set_report(10, [env.convert(1)], [])',
     'Error in set_report! The vectors of terms and their associated IDs must have the same length!\n'),
    ('senv.set_report(10, [senv.normal(0, 1)], ["n"])',
     'Error in set_report! Cannot report values of terms that represent distributions!\n'),
    ('env.minimize(env.ordinal(0, 3), float("nan"))',
     'Optimization limit must be a number!\n'),
    ('env.minimize(env.ordinal(0, 3), 1.0, float("nan"))',
     'Optimization bound must be a number!\n'),
    ('senv.minimize_det(senv.normal(0, 1), 10)',
     'Optimization target fluctuates with each setting of stochastic data.\nPlease use a scenario aggregator\n'),
    ('senv.multi_objective_det([senv.normal(0, 1)], [0.0], [1.0], [False], 10)',
     'Multi-objective optimization target fluctuates with each detting of stochastic data.\nPlease use a scenario aggregator\n'),
    ('env.multi_objective_det([env.ordinal(0, 3)], [0.0, 1.0], [1.0], [False], 10)',
     'Multi-objective optimization input vectors differ in size.\nPlease make sure all vectors are of the same size\n'),
    ('env.multi_objective_det([env.ordinal(0, 3)], [0.0], [0.0], [False], 10)',
     "Multi-objective optimization quality range is inverted or too small.\nPlease make sure that your targets for 'fair' and 'excellent' performance are correct\n"),
    ('env.multi_objective_det([env.ordinal(0, 3)], [0.0], [1.0], [False], [-1.0], 10)',
     'Multi-Objective optimization requires positive scaling factors!'),
    ("path = f'{tmp}/start.bin'; open(path, 'wb').write(struct.pack('d', 9.0)); env.ordinal(0, 3); env.initialize_solution(path)",
     'Initial solution does not fit the model!\nEach value must lie in the domain of its variable, and the members of a permutation must hold distinct elements\n'),
    ('x = env.ordinal(0, 3); env.write_solution("/nonexistent/dir/solution.bin")',
     'Cannot write the solution file /nonexistent/dir/solution.bin!\n'),
    ('env.variable_priority(env.convert(1), env.convert(1))',
     'Must provide a variable to set variable priority!'),
    ('env.leq(senv.normal(0, 1), 1)',
     'This term belongs to another environment.\n'),
    ('senv.leq(senv.normal(0, 1), 1)',
     'Constraint arguments must be deterministic! Please aggregate first.'),
    ('env.matrix_transpose([[env.convert(1), env.convert(2)], [env.convert(3)]])',
     'Input to transpose is not a matrix!\n'),
    ('env.matrix_multiplication([[env.convert(1)] * 3] * 2, [[env.convert(1)] * 3] * 2)',
     'Incompatible matrices for multiplication!\n'),
    ('env.matrix_multiplication([[env.convert(1)] * 2, [env.convert(1)]], [[env.convert(1)]] * 2)',
     'Matrix A is not a valid matrix for multiplication!\n'),
    ('env.matrix_multiplication([[env.convert(1)] * 2] * 2, [[env.convert(1)] * 2, [env.convert(1)]])',
     'Matrix B is not a valid matrix for multiplication!\n'),
    ('env.scalar_product([env.convert(1)], [env.convert(1), env.convert(2)])',
     'ScalProd operator on vectors that do not match in size!\n'),
    ('env.lp(env.convert([1.0]), env.convert([0.0]), [], [], False)',
     'Error when creating LP Term\nYou must specify lower and upper bound for each variable!\n'),
    ('env.lp(env.convert([1.0]), env.convert([0.0, 1.0]), env.convert([0.0, 1.0]), [], False)',
     'Error when creating LP Term\nMatrix does not have the same number of rows as there are upper and lower bounds on them!\n'),
    ('env.lp(env.convert([1.0]), env.convert([0.0, 1.0]), env.convert([0.0, 1.0]), [env.convert([1.0, 2.0])], False)',
     'Error when creating LP Term\nMatrix does not have the same number of columns as the objective!\n'),
    ('env.equation_system([env.convert([1.0, 2.0])], [env.convert([1.0])])',
     'Error when creating EQSystem Term\nMatrix is not square!\n'),
    ('env.equation_system([env.convert([1.0])], [env.convert([1.0, 2.0])])',
     'Error when creating EQSystem Term\nRight hand side vectors must match matrix size!\n'),
    ('env.equation_system([env.convert([1.0])], [env.convert([1.0])], env.convert(1))',
     'Error when creating EQSystem Term\nThe condition must be a Boolean term!\n'),
    ('env.equation_system([], [0], [0], [env.convert([1.0])])',
     'Error when creating EQSystem Term\nMust specify row and column indices for each non-zero marix entry!\n'),
    ('env.equation_system([env.convert(1.0)], [3], [0], [env.convert([1.0])])',
     'Error when creating EQSystem Term\nRow and column indices must lie between 0 and the matrix dimension minus 1!\n'),
    ('env.equation_system([env.convert([1.0])], [env.convert([1.0])]).get_solution(3)',
     'Equation system index out of range!\n'),
    ('env.tensor([])',
     'Attempting to create Tensor with no elements!\n'),
    ('env.tensor([[[[[[[1]]]]]]])',
     'Attempting to create Tensor from a list nested deeper than six levels!\n'),
    ('env.tensor([[1, 2], [3]])',
     'Tensor creation requires the tensor to be an orthotope!\n'),
    ('env.canvas([])',
     'Attempting to create Canvas with no elements!\n'),
    ('env.canvas([[[[[[[1]]]]]]])',
     'Attempting to create Canvas from a list nested deeper than six levels!\n'),
    ('t = env.tensor([[1, 2], [3, 4]]); t.get([env.convert(0)]).get_value()',
     'Indexing Error: Number of indices does not match tensor dimensionality!\n'),
    ('t = env.tensor([1, 2]); t[[[1]]]',
     'Tensor[[idx1, idx2, ...]] takes a list of index terms, got int at position 0'),
    ('c = env.canvas([1, 2]); c.to_2d()',
     'Called to_2d on Canvas that is not 2-D!\n'),
    ('c = env.canvas([[1, 2], [3, 4]]); c.slice([0], [5])',
     'Tensor infeasible slice! Value out of bound\n'),
    ('c = env.canvas([[1, 2], [3, 4]]); c.slice([2], [0])',
     'Tensor infeasible slice! Index out of bound\n'),
    ('c = env.canvas([1, 2, 3]); x = env.ordinal(0, 2, 1); env.assignment(c, [[x], [x]], [env.convert(5), env.convert(6)])',
     'Assignment operator receives the same index twice!\n'),
    ('c = env.canvas([1, 2, 3]); env.assignment(c, [[env.convert(0)]], [])',
     'Assignment Error! number of indices must match number of values to be assigned!'),
    ('c = env.canvas([[1, 2]]); env.assignment(c, [[env.convert(0)]], [env.convert(1)])',
     'Assignment Error! Numbef of indexes does not match Canvas dimensionality!'),
    ('p = env.partition(2, 3); env.sum_if([env.convert(1)] * 3, p, 2)',
     'Conditional aggregator tied to a case of a switch condition that exceeds the number of cases for that condition!\n'),
    ('p = env.partition(2, 3); env.sum_if([env.convert(1)] * 3, p, -1)',
     'Conditional aggregator tied to a negative case of a switch condition!\n'),
    ('p = env.partition(2, 3); env.sum_if([env.convert(1)] * 2, p, 0)',
     'aggregate_if: Number of Terms must not be smaller than number of items of the Partition!\n'),
    ('s = env.switch_condition(env.ordinal(0, 2), 3); env.sum_if([env.convert(1)] * 2, [s], [0, 0])',
     'aggregate_if: Number of SwitchConditions must match number of Terms!\n'),
    ('s = env.switch_condition(env.ordinal(0, 2), 3); env.sum_if([env.convert(1)] * 2, [s, s], [0])',
     'aggregate_if: Number of Cases must match number of Terms!\n'),
    ('s = env.interval_condition(env.ordinal(0, 2)); env.sum_if([env.convert(1)] * 2, [s], [0.0, 1.0], [1.0, 2.0])',
     'aggregate_if: Number of IntervalConditions must match number of Terms!\n'),
    ('s = env.interval_condition(env.ordinal(0, 2)); env.sum_if([env.convert(1)] * 2, [s, s], [0.0], [1.0, 2.0])',
     'aggregate_if: Number of Lower Bounds must match number of Terms!\n'),
    ('s = env.interval_condition(env.ordinal(0, 2)); env.sum_if([env.convert(1)] * 2, [s, s], [0.0, 1.0], [1.0])',
     'aggregate_if: Number of Upper Bounds must match number of Terms!\n'),
    ('p = env.partition(2, 3); env.bool(p, 5, 0)',
     'Bool operator on an item that the partition does not have!\n'),
    ('env.ith_smallest_value(0, [])',
     'Order statistics need a non-empty list of terms.\n'),
    ('env.cvar([], env.convert(1), False)',
     'The conditional value at risk needs a non-empty list of terms.\n'),
    ('env.partial_sorting([env.convert(1)], 2, False)',
     'Partial sorting needs a number of leading positions between 1 and the number of terms!\n'),
    ('env.float_sorting([env.convert(1)]).get(3)',
     'Sorting index out of range!\n'),
    ('env.aggregate_mean(env.convert(1))',
     'Creating a Scenario Aggregator for a deterministic term!\n'),
    ('senv.aggregate_quantile(senv.convert(1), 0.5, False)',
     'Creating Scenario Aggregator for a term that is identical for all futures\n'),
    ('senv.aggregate_quantile(senv.normal(0, 1), 1.5, False)',
     'Aggregation ratio must be in [0,1]!\n'),
    ('senv.aggregate_relative_frequency_geq(senv.normal(0, 1), senv.normal(0, 1))',
     'Relative frequency for probabilistic variable cannot be assessed using a probabilistic threshold!\n'),
    ('senv.aggregate_user_defined(senv.normal(0, 1), None, kalnevora.UserEvalTerm())',
     'No function was given for the user-defined scenario aggregate.\n'),
    ('senv.aggregate_user_defined(senv.normal(0, 1), lambda v: 0.0, None)',
     'No evaluator was given for the user-defined scenario aggregate.\n'),
    ('senv.continuous_exponential(0.0, 0, 1)',
     'Creating continuous expnential distribution: Parameter lamba is too small\n'),
    ('senv.bernoulli(1.5)',
     'Creating Bernoulli distribution: Probability must be in [0,1]!\n'),
    ('senv.chi2(0)',
     'Error creating chi-square distribution. Be sure that degrees of freedom are positive\n'),
    ('senv.triangular(0, 1, 2)',
     'Error creating triangular distribution. Be sure that mode in [a,b]\n'),
    ('senv.categorical_distribution([], [])',
     'Creating categorical distribution: Vector of weights is empty!\n'),
    ('senv.categorical_distribution([1.0], [1.0, 2.0])',
     'Creating categorical distribution: Vectors of weights and values cannot be of different dimensions!\n'),
    ('senv.categorical_distribution([1.0, -1.0], [1.0, 2.0])',
     'All weights must be greater or equal zero when creating a categorical distribution!\n'),
    ('senv.categorical_distribution([0.0, 0.0], [1.0, 2.0])',
     'Weights too small when creating categorical distribution!\n'),
    ('senv.normal(float("nan"), 1)',
     'Error when creating normal distribution!\nmean and standard deviation must be numbers!\n'),
    ('senv.binomial(0.5, 10**10)',
     'Error when creating binomial distribution!\nnumber of trials must be in [0,2147483646]!\n'),
    ('senv.binomial(1.5, 10)',
     'Error when creating binomial distribution!\nprobability must be in [0,1]!\n'),
    ('senv.gamma(-1, 1, 10)',
     'Error when creating gamma distribution!\ngamma - shape and scale parameters must be positive!\n'),
    ('senv.continuous_uniform(0, float("inf"))',
     'Creating continuous uniform distribution: Bounds must be finite numbers!\n'),
    ('senv.discrete_uniform(0, 10**12)',
     'Creating discrete uniform distribution: Bounds must be in the range of 32-bit integers!\n'),
    ('senv.user_distribution(None)',
     'No distribution object was given.\n'),
    ('env.user_defined_term([env.convert(1)], None)',
     'No user object was given for the user-defined term.\n'),
    ('env.user_defined_vector([env.convert(1)], kalnevora.UserEvalVector(), -1)',
     'The number of outputs of a user-defined vector must not be negative.\n'),
    ('env.user_defined_vector([env.convert(1)], Outputs([1.0]), 2)',
     'UserEvalVector.recompute must return 2 numbers, one per output of the vector, got 1\n'),
    ('xs = [env.ordinal(0, 3) for _ in range(3)]; env.user_defined_vector(xs, Outputs([0.0, 0.0], ([0, 1], [1.0])), 2); xs[0].set_value(1)',
     'UserEvalVector.inc_recompute must return as many numbers as output indices, got 2 indices and 1 numbers\n'),
    ('xs = [env.ordinal(0, 3) for _ in range(3)]; env.user_defined_vector(xs, Outputs([0.0, 0.0], ([5], [1.0])), 2); xs[0].set_value(1)',
     "The user-defined vector evaluator returned an output index outside the vector's outputs.\n"),
    ('senv.user_defined_stochastic_term([senv.normal(0, 1)], kalnevora.UserStochTerm())',
     'Error when creating user defined stochastic term!\nInput term is not unique for all futures\n'),
    ('kalnevora.UserEvalTerm().evaluate([1.0])',
     'Tried to call pure virtual function "UserEvalTerm::evaluate"'),
    ('bool(env.ordinal(0, 3))',
     "You cannot use Nevora::Term in combination with 'and', 'or', and 'not'\n\t Please use the corresponding environment functions\nNOTE: This message may be the result of Python trying to convert a Term into a Boolean value implicitly, for example when using Env::convert on a list that contains Terms.\n"),
    ('x = env.categorical(0, 3); env.remove_categorical([env.convert(1)], [x, x], [1])',
     'Error in Env::Remove_categorical!\nVector sizes do not match\n'),
    ("z = env.ordinal(0, 3); env.variable_block(z, env.convert(1.0))",
     'The block of a variable must be a Boolean term!\n'),
    ("z = env.ordinal(0, 3); env.variable_assignment_preference(z, env.convert(1), env.convert(2.0))",
     'The condition of a variable assignment preference must be a Boolean term!\n'),
    ("senv.user_distribution(Samples([1.0] * 10))",
     'User distribution returned fewer samples than the stochastic resolution!\n'),
    ("senv.user_distribution(Samples([float('nan')] * 1000))",
     'User distribution returned a sample that is not a finite number!\n'),
]


@pytest.mark.parametrize("call, message", MESSAGES, ids=[quoted(message)[:60] for _, message in MESSAGES])
def test_a_refused_call_raises_the_message_the_page_quotes(call, message, tmp_path):
    env, senv = kalnevora.Env(), kalnevora.Env(True)
    senv.set_stochastic_parameters(1000, 0.0)
    try:
        with pytest.raises(kalnevora.PyExp) as refusal:
            exec(call, {"kalnevora": kalnevora, "struct": struct, "Samples": Samples, "Outputs": Outputs, "env": env, "senv": senv, "tmp": tmp_path})
        assert str(refusal.value) == message
        assert f'"{quoted(message)}"' in TEXT or f"`{quoted(message)}`" in TEXT, "the page does not quote it"
    finally:
        env.end()
        senv.end()


def test_every_quoted_message_comes_from_a_run():
    known = {quoted(message) for _, message in MESSAGES}
    quotes = set(re.findall(r'"([^"]+)"', re.sub(r"`[^`]*`", "", TEXT)))
    assert quotes
    # A quote that is no whole message must be part of a line that an example prints.
    unchecked = sorted(text for text in quotes - known if not any(text in line for line in SHOWN))
    assert not unchecked, f"quoted in docs/reference.md but produced by no checked call: {unchecked}"


def aggregate_rows():
    """(plain method or None, `_if` method, empty-list text, no-term-counts text) of the aggregate table."""
    rows = []
    for line in PROSE:
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        names = ENTRY_NAME.findall(cells[0]) if len(cells) == 4 else []
        if names and names[-1][1].endswith("_if"):
            plain = names[0][1] if len(names) == 2 else None
            rows.append((plain, names[-1][1], cells[2], cells[3]))
    return rows


def shown(term):
    if not term.status_ok():
        return "undefined"
    value = term.get_value()
    return f"{value:g}" if value != int(value) or abs(value) >= 1e16 else str(int(value))


def test_the_aggregate_table_gives_the_values_over_nothing(capfd):
    rows = aggregate_rows()
    assert len(rows) == 17
    env = kalnevora.Env()
    try:
        bins = env.partition(2, 2)  # both items in part 0, none in part 1
        for plain, conditional, empty, none_counting in rows:
            if plain is not None:
                assert shown(getattr(env, plain)([])) == empty, plain
            assert shown(getattr(env, conditional)([], bins, 0)) == empty, conditional
            assert shown(getattr(env, conditional)(env.convert([3, 4]), bins, 1)) == none_counting, conditional
    finally:
        env.end()
    capfd.readouterr()  # the warnings of the empty lists
