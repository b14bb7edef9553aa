#include "python/BindApi.hpp"

#include "api/Handles.hpp"

namespace py = pybind11;

namespace Binding {

// None of these classes has a constructor: instances come only from Env methods (and Canvas.slice).
void bindResultClasses(py::module_& module) {
    py::class_<Nevora::Permutation>(module, "Permutation");
    py::class_<Nevora::ConvexCombination>(module, "ConvexCombination");
    py::class_<Nevora::Partition>(module, "Partition");
    py::class_<Nevora::SwitchCondition>(module, "SwitchCondition");
    py::class_<Nevora::IntervalCondition>(module, "IntervalCondition");
    py::class_<Nevora::Tensor>(module, "Tensor");
    py::class_<Nevora::Canvas>(module, "Canvas");
    py::class_<Nevora::LP>(module, "LP");
    py::class_<Nevora::EQSystem>(module, "EQSystem");
    py::class_<Nevora::Sorting>(module, "Sorting");
}

}  // namespace Binding
