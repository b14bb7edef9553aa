#pragma once

#include <pybind11/pybind11.h>
#include "python/HandleCasters.hpp"

// The module body. `bindApi` fills the module with its whole Python API; the registration order is part
// of the interface (it decides which overload a call reaches and the order of the module's types), so each
// group below registers its types and methods exactly in the order in which bindApi calls it.

// Runs once per import, while standard output goes to sys.stdout: docstring, PyExp, error translation,
// then bindApi.
void initModule(pybind11::module_& module);

void bindApi(pybind11::module_& module);

namespace Binding {

// Constraint, then Term with its constructors, operators and methods.
void bindTermClasses(pybind11::module_& module);

void bindStatusType(pybind11::module_& module);

// Permutation, ConvexCombination, Partition, SwitchCondition, IntervalCondition, Tensor, Canvas, LP,
// EQSystem, Sorting.
void bindResultClasses(pybind11::module_& module);

void bindAggregatorType(pybind11::module_& module);

// The Env class and all its methods, group by group (python/BindEnv.hpp).
void bindEnv(pybind11::module_& module);

// UserStochVector, UserStochTerm, UserVectorDistribution, UserDistribution, UserTermFactory,
// UserEvalTerm, UserEvalVector, with their trampolines.
void bindUserClasses(pybind11::module_& module);

}  // namespace Binding
