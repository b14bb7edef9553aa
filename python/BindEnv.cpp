#include "python/BindApi.hpp"

#include "api/Handles.hpp"

namespace py = pybind11;

namespace Binding {

void bindEnv(py::module_& module) {
    py::class_<Nevora::Env>(module, "Env");
}

}  // namespace Binding
