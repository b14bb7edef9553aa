#include "python/BindApi.hpp"

#include "api/Handles.hpp"

namespace py = pybind11;

namespace Binding {

void bindTermClasses(py::module_& module) {
    // No constructor and no methods: constraints come from Env methods and only go back into them.
    py::class_<Nevora::Constraint>(module, "Constraint");

    py::class_<Nevora::Term>(module, "Term");
}

}  // namespace Binding
