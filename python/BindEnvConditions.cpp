/*
 * Registers the Env methods that create partitions, packings and conditions, and the bool
 * overloads that turn these objects into indicators. Overloads of one name are told apart by
 * argument count or type, and each overload_cast picks the matching C++ member.
 */
#include <vector>

#include <pybind11/stl.h>

#include "api/Env.hpp"
#include "python/BindEnv.hpp"

namespace py = pybind11;

namespace Binding {

void bindPartitionsAndConditions(EnvClass& env) {
    using Nevora::Env;
    using Nevora::Term;
    using Init = std::vector<int>;
    // No default is given for init, so a call with two arguments, such as partition(3, 10), fails
    // to match here and falls through to the shorter form.
    env.def("partition", py::overload_cast<int, int, const Init&>(&Env::partition), py::arg("numberOfPartitions"),
            py::arg("numberOfItems"), py::arg("init"));
    env.def("partition", py::overload_cast<int, int>(&Env::partition), py::arg("numberOfPartitions"),
            py::arg("numberOfItems"));
    env.def("packing", py::overload_cast<int, int, const Init&>(&Env::packing), py::arg("numberOfSets"),
            py::arg("numberOfItems"), py::arg("init"));
    env.def("packing", py::overload_cast<int, int>(&Env::packing), py::arg("numberOfSets"), py::arg("numberOfItems"));
    env.def("switch_condition",
            py::overload_cast<const Term&, const std::vector<Term>&>(&Env::switch_condition),
            py::arg("condition"), py::arg("matches"));
    env.def("switch_condition", py::overload_cast<const Term&, int>(&Env::switch_condition),
            py::arg("condition"), py::arg("match_index"));
    env.def("interval_condition", &Env::interval_condition);
}

void bindBooleanIndicators(EnvClass& env) {
    using Nevora::Env;
    // The C++ member is bool_ because bool is a keyword there. The type of the first argument
    // selects the form.
    env.def("bool", py::overload_cast<const Nevora::Partition&, int, int>(&Env::bool_),
            py::arg("partition"), py::arg("item"), py::arg("index"));
    env.def("bool", py::overload_cast<const Nevora::SwitchCondition&, int>(&Env::bool_), py::arg("switchCondition"),
            py::arg("index"));
    // Python ints are accepted as bounds, so 0 and 5 arrive as 0.0 and 5.0; the int index of the
    // forms above refuses a float.
    env.def("bool", py::overload_cast<const Nevora::IntervalCondition&, double, double>(&Env::bool_),
            py::arg("intervalCondition"), py::arg("low"), py::arg("high"));
}

}  // namespace Binding
