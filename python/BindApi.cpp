#include "python/BindApi.hpp"

#include "api/Handles.hpp"

namespace py = pybind11;

void bindApi(py::module_& module) {
    Binding::bindTermClasses(module);
    Binding::bindStatusType(module);
    Binding::bindResultClasses(module);
    Binding::bindAggregatorType(module);
    Binding::bindEnv(module);
    Binding::bindUserClasses(module);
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

void bindAggregatorType(py::module_& module) {
    py::enum_<Nevora::AggregatorType>(module, "AggregatorType")
        .value("And", Nevora::And)
        .value("Max", Nevora::Max)
        .value("Mean", Nevora::Mean)
        .value("Min", Nevora::Min)
        .value("Norm_1", Nevora::Norm_1)
        .value("Average_Absolute_Value", Nevora::Average_Absolute_Value)
        .value("Norm_2", Nevora::Norm_2)
        .value("RMSV", Nevora::RMSV)
        .value("Or", Nevora::Or)
        .value("Product", Nevora::Product)
        .value("Sample_Variance", Nevora::Sample_Variance)
        .value("Geometric_Mean", Nevora::Geometric_Mean)
        .value("STDEV", Nevora::STDEV)
        .value("Sum", Nevora::Sum)
        .value("Variance", Nevora::Variance)
        .value("ArgMax", Nevora::ArgMax)
        .value("ArgMin", Nevora::ArgMin)
        .export_values();
}

}  // namespace Binding
