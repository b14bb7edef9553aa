#include "python/BindApi.hpp"

#include "api/Handles.hpp"
#include "python/QuickMethods.hpp"

namespace py = pybind11;

void bindApi(py::module_& module) {
    Binding::bindTermClasses(module);
    Binding::bindStatusType(module);
    Binding::bindResultClasses(module);
    Binding::bindAggregatorType(module);
    Binding::bindEnv(module);
    Binding::bindUserClasses(module);
    // After the last registration on either class.
    Binding::installQuickMethods(module.attr("Env"));
    Binding::installQuickMethods(module.attr("Term"));
}

namespace Binding {

// Members in the order that Python lists them (`__members__`), which is not the order of their values.
void bindStatusType(py::module_& module) {
    py::enum_<Nevora::StatusType>(module, "StatusType")
        .value("optimal", Nevora::optimal)
        .value("unoptimized", Nevora::unoptimized)
        .value("infeasibleProblem", Nevora::infeasibleProblem)
        .value("infeasibleSolution", Nevora::infeasibleSolution)
        .value("malformed", Nevora::malformed)
        .value("bounded", Nevora::bounded)
        .value("timeout", Nevora::timeout)
        .export_values();
}

// Members in the order of their codes.
void bindAggregatorType(py::module_& module) {
    py::enum_<Nevora::AggregatorType> type(module, "AggregatorType");
    for (const Nevora::AggregateKind& kind : Nevora::aggregateKinds) type.value(kind.name, kind.code);
    type.export_values();
}

}  // namespace Binding
