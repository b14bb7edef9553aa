import glob
import os
import subprocess
import sys
import sysconfig

import pytest

import kalnevora

TYPES_IN_ORDER = [
    "Constraint", "Term", "StatusType", "Permutation", "ConvexCombination", "Partition",
    "SwitchCondition", "IntervalCondition", "Tensor", "Canvas", "LP", "EQSystem", "Sorting",
    "AggregatorType", "Env", "UserStochVector", "UserStochTerm", "UserVectorDistribution",
    "UserDistribution", "UserTermFactory", "UserEvalTerm", "UserEvalVector",
]

STATUS_MEMBERS = [
    ("optimal", 6), ("unoptimized", 0), ("infeasibleProblem", 2), ("infeasibleSolution", 3),
    ("malformed", 1), ("bounded", 5), ("timeout", 4),
]

AGGREGATOR_MEMBERS = [
    ("And", 0), ("Max", 1), ("Mean", 2), ("Min", 3), ("Norm_1", 4), ("Average_Absolute_Value", 5),
    ("Norm_2", 6), ("RMSV", 7), ("Or", 8), ("Product", 9), ("Sample_Variance", 10),
    ("Geometric_Mean", 11), ("STDEV", 12), ("Sum", 13), ("Variance", 14), ("ArgMax", 15), ("ArgMin", 16),
]

RESULT_CLASSES_WITHOUT_CONSTRUCTOR = [
    "Constraint", "Permutation", "ConvexCombination", "Partition", "SwitchCondition",
    "IntervalCondition", "Tensor", "Canvas", "LP", "EQSystem", "Sorting",
]


def test_docstring():
    assert kalnevora.__doc__ == "Brantovix Nevora Optimization System"


def test_pyexp_is_a_plain_exception_of_the_module():
    assert kalnevora.PyExp.__bases__ == (Exception,)
    assert kalnevora.PyExp.__name__ == "PyExp"
    assert kalnevora.PyExp.__module__ == "kalnevora"
    assert kalnevora.PyExp.__qualname__ == "PyExp"
    with pytest.raises(Exception) as raised:
        raise kalnevora.PyExp("message\n")
    assert str(raised.value) == "message\n"


def test_types_are_registered_in_order():
    # The module's namespace keeps insertion order; PyExp is created before the registration body runs.
    types = [name for name, value in vars(kalnevora).items() if isinstance(value, type)]
    assert types == ["PyExp"] + TYPES_IN_ORDER


@pytest.mark.parametrize(
    "enum_name, members",
    [("StatusType", STATUS_MEMBERS), ("AggregatorType", AGGREGATOR_MEMBERS)],
)
def test_enumeration_members_values_and_exports(enum_name, members):
    enum = getattr(kalnevora, enum_name)
    assert [(name, int(value)) for name, value in enum.__members__.items()] == members
    for name, number in members:
        member = getattr(enum, name)
        assert getattr(kalnevora, name) is member
        assert member.name == name
        assert enum(number) == member


def test_enumerations_have_no_arithmetic_or_ordering():
    with pytest.raises(TypeError):
        kalnevora.optimal + kalnevora.timeout
    with pytest.raises(TypeError):
        kalnevora.Sum < kalnevora.ArgMin


@pytest.mark.parametrize("name", RESULT_CLASSES_WITHOUT_CONSTRUCTOR)
def test_result_classes_cannot_be_constructed(name):
    with pytest.raises(TypeError):
        getattr(kalnevora, name)()


def test_constraint_is_not_a_term():
    assert not issubclass(kalnevora.Constraint, kalnevora.Term)


def _run_python(code):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))


def test_import_without_sys_stdout_fails_with_the_cause():
    result = _run_python(
        "import sys\n"
        "sys.stdout = None\n"
        "try:\n"
        "    import kalnevora\n"
        "except ImportError as error:\n"
        "    sys.stderr.write(f'{error}|{type(error.__cause__).__name__}')\n"
    )
    assert result.stderr == "initialization failed|AttributeError"


def _other_version_builds():
    own = sysconfig.get_config_var("EXT_SUFFIX")
    folder = os.path.dirname(kalnevora.__file__)
    return sorted(path for path in glob.glob(os.path.join(folder, "kalnevora.cpython-3*.so"))
                  if not path.endswith(own))


@pytest.mark.parametrize("path", _other_version_builds() or [None])
def test_build_of_another_version_refuses_to_load(path):
    if path is None:
        pytest.skip("no build for another Python version next to this one")
    compiled = os.path.basename(path).split(".")[1]          # cpython-312-x86_64-linux-gnu
    compiled = "3." + compiled.split("-")[1][1:]               # 3.12
    # Lazy binding: the module's own version check must be what refuses, not a missing symbol.
    result = _run_python(
        "import importlib.util, os, sys\n"
        "sys.setdlopenflags(os.RTLD_LAZY)\n"
        f"spec = importlib.util.spec_from_file_location('kalnevora', {path!r})\n"
        "try:\n"
        "    importlib.util.module_from_spec(spec)\n"
        "except ImportError as error:\n"
        "    sys.stderr.write(str(error))\n"
        "else:\n"
        "    sys.stderr.write('loaded')\n"
    )
    assert result.stderr == (
        f"Python version mismatch: module was compiled for Python {compiled}, "
        f"but the interpreter version is incompatible: {sys.version}."
    )


OUT_OF_MEMORY = '''
import resource
import kalnevora
data = [0.5] * (3 * 10**7)
env = kalnevora.Env()
x = env.continuous(0, 1)
used = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (used + 64 * 2**20, resource.RLIM_INFINITY))
try:
    env.tensor(data)
except MemoryError as error:
    print(repr(str(error)))
x.set_value(0.25)
print(x.get_value())
'''


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's shadow memory rules out an address-space limit")
def test_a_failed_allocation_is_a_memory_error_with_the_system_message():
    # The tensor's data need more memory than the limit leaves; the failure names no C++ exception.
    result = _run_python(OUT_OF_MEMORY)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [repr("Not enough memory to complete this call!\n"), "0.25"]
