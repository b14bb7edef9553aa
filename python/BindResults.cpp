#include "python/BindApi.hpp"

#include <pybind11/stl.h>

#include "api/Handles.hpp"
#include "python/BindContainers.hpp"

namespace py = pybind11;

namespace Binding {

// None of these classes has a constructor: instances come only from Env methods (and Canvas.slice).
void bindResultClasses(py::module_& module) {
    using Nevora::ConvexCombinationHandle;
    using Nevora::Permutation;
    py::class_<Permutation>(module, "Permutation")
        .def("get_permutation", py::overload_cast<>(&Permutation::get_permutation, py::const_))
        .def("get_permutation", py::overload_cast<int>(&Permutation::get_permutation, py::const_))
        .def("get_variables", &Permutation::get_variables)
        .def("get_variable", &Permutation::get_variable)
        .def("get_permutation_inverse", py::overload_cast<>(&Permutation::get_permutation_inverse, py::const_))
        .def("get_permutation_inverse", py::overload_cast<int>(&Permutation::get_permutation_inverse, py::const_));
    py::class_<ConvexCombinationHandle>(module, "ConvexCombination")
        .def("get_combination", py::overload_cast<>(&ConvexCombinationHandle::get_combination, py::const_))
        .def("get_combination", py::overload_cast<int>(&ConvexCombinationHandle::get_combination, py::const_))
        .def("get_variables", &ConvexCombinationHandle::get_variables)
        .def("get_variable", &ConvexCombinationHandle::get_variable);
    py::class_<Nevora::PartitionHandle>(module, "Partition")
        .def("get_variables", &Nevora::PartitionHandle::get_variables)
        .def("get_variable", &Nevora::PartitionHandle::get_variable);
    py::class_<Nevora::SwitchCondition>(module, "SwitchCondition");
    py::class_<Nevora::IntervalCondition>(module, "IntervalCondition");
    py::class_<Nevora::Tensor> tensor(module, "Tensor");
    bindTensorMethods(tensor);
    py::class_<Nevora::Canvas> canvas(module, "Canvas");
    bindCanvasMethods(canvas);
    using Nevora::EQSystem;
    using Nevora::LPHandle;
    using Nevora::Sorting;
    py::class_<LPHandle>(module, "LP")
        .def("get_solution", &LPHandle::get_solution)
        .def("get_solution_status", &LPHandle::get_solution_status)
        .def("get_dual_status", &LPHandle::get_dual_status)
        .def("get_objective", &LPHandle::get_objective)
        .def("get_row_duals", &LPHandle::get_row_duals)
        .def("get_column_duals", &LPHandle::get_column_duals)
        .def("get_row_sums", &LPHandle::get_row_sums);
    py::class_<EQSystem>(module, "EQSystem")
        .def("get_solutions", &EQSystem::get_solutions)
        .def("get_solution", &EQSystem::get_solution)
        .def("get_solution_status", &EQSystem::get_solution_status);
    py::class_<Sorting>(module, "Sorting")
        .def("get", py::overload_cast<>(&Sorting::get, py::const_))
        .def("get", py::overload_cast<int>(&Sorting::get, py::const_))
        .def("get_permutation", &Sorting::get_permutation)
        .def("get_permutation_inverse", &Sorting::get_permutation_inverse)
        .def("get_position", &Sorting::get_position)
        .def("get_original_position", &Sorting::get_original_position);
}

}  // namespace Binding
