/*
 * Registers the Python classes for the structured objects that Env methods hand out, with their
 * read methods. pybind11 can return such an object only once its class is registered; otherwise
 * the Env call itself ends in a TypeError. Registering the same class twice throws at import, so
 * this function must run once.
 */
#include "python/BindApi.hpp"

#include <pybind11/stl.h>

#include "api/Handles.hpp"
#include "python/BindContainers.hpp"

namespace py = pybind11;

namespace Binding {

// None of these classes has a constructor: instances come only from Env methods (and Canvas.slice).
void bindResultClasses(py::module_& module) {
    using Nevora::ConvexCombination;
    using Nevora::Permutation;
    // The overloads differ by argument count: no argument selects the first form, an int the
    // second. The const_ tag makes overload_cast match const member functions; without it these
    // lines would not compile.
    py::class_<Permutation>(module, "Permutation")
        .def("get_permutation", py::overload_cast<>(&Permutation::get_permutation, py::const_))
        .def("get_permutation", py::overload_cast<int>(&Permutation::get_permutation, py::const_))
        .def("get_variables", &Permutation::get_variables)
        .def("get_variable", &Permutation::get_variable)
        .def("get_permutation_inverse", py::overload_cast<>(&Permutation::get_permutation_inverse, py::const_))
        .def("get_permutation_inverse", py::overload_cast<int>(&Permutation::get_permutation_inverse, py::const_));
    py::class_<ConvexCombination>(module, "ConvexCombination")
        .def("get_combination", py::overload_cast<>(&ConvexCombination::get_combination, py::const_))
        .def("get_combination", py::overload_cast<int>(&ConvexCombination::get_combination, py::const_))
        .def("get_variables", &ConvexCombination::get_variables)
        .def("get_variable", &ConvexCombination::get_variable);
    py::class_<Nevora::Partition>(module, "Partition")
        .def("get_variables", &Nevora::Partition::get_variables)
        .def("get_variable", &Nevora::Partition::get_variable);
    // This class and the next have no methods, so Python can just hold their objects and pass them
    // on to other bound calls.
    py::class_<Nevora::SwitchCondition>(module, "SwitchCondition");
    py::class_<Nevora::IntervalCondition>(module, "IntervalCondition");
    // Tensor and Canvas get named variables because their methods are added by separate functions.
    // The variables are mere handles: the module keeps the types alive after this function
    // returns.
    py::class_<Nevora::Tensor> tensor(module, "Tensor");
    bindTensorMethods(tensor);
    py::class_<Nevora::Canvas> canvas(module, "Canvas");
    bindCanvasMethods(canvas);
    using Nevora::EQSystem;
    using Nevora::LP;
    using Nevora::Sorting;
    // These getters are bound by plain member pointers, which works while each has one signature.
    py::class_<LP>(module, "LP")
        .def("get_solution", &LP::get_solution)
        .def("get_solution_status", &LP::get_solution_status)
        .def("get_dual_status", &LP::get_dual_status)
        .def("get_objective", &LP::get_objective)
        .def("get_row_duals", &LP::get_row_duals)
        .def("get_column_duals", &LP::get_column_duals)
        .def("get_row_sums", &LP::get_row_sums);
    py::class_<EQSystem>(module, "EQSystem")
        .def("get_solutions", &EQSystem::get_solutions)
        .def("get_solution", &EQSystem::get_solution)
        .def("get_solution_status", &EQSystem::get_solution_status);
    // Just get is overloaded here: get() selects the form without arguments and get(0) the one
    // taking an int. A float index such as 0.0 is refused.
    py::class_<Sorting>(module, "Sorting")
        .def("get", py::overload_cast<>(&Sorting::get, py::const_))
        .def("get", py::overload_cast<int>(&Sorting::get, py::const_))
        .def("get_permutation", &Sorting::get_permutation)
        .def("get_permutation_inverse", &Sorting::get_permutation_inverse)
        .def("get_position", &Sorting::get_position)
        .def("get_original_position", &Sorting::get_original_position);
}

}  // namespace Binding
