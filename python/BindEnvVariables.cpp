#include <vector>

#include <pybind11/stl.h>

#include "api/Env.hpp"
#include "python/BindEnv.hpp"
#include "python/Forms.hpp"
#include "python/StdoutRedirect.hpp"

namespace py = pybind11;

namespace Binding {

namespace {

using Nevora::NestedList;

// Per depth, the 64-bit and 32-bit integer forms and then the double and single-precision forms; an int
// therefore always reaches the 64-bit form and a float the double form.
template <int Depth>
using NestedNumberForms = FormList<Form<NestedList<long, Depth>>, Form<NestedList<int, Depth>>,
                                   Form<NestedList<double, Depth>>, Form<NestedList<float, Depth>>>;

// Single numbers first (a bool is an int to Python, so it reaches the integer form), then lists of one to
// six levels; only flat lists have a bool form.
using ConvertForms =
    Join<FormList<Form<long>, Form<double>, Form<int>, Form<float>, Form<bool>>, NestedNumberForms<1>,
         FormList<Form<std::vector<bool>>>, NestedNumberForms<2>, NestedNumberForms<3>, NestedNumberForms<4>,
         NestedNumberForms<5>, NestedNumberForms<6>>;

}  // namespace

void bindConstants(EnvClass& env) {
    defForms(env, "convert", ConvertForms{},
             [](Nevora::Env& self, const auto& values) { return self.convert(values); },
             "Convert data into Nevora Term");
}

void bindScalarVariables(EnvClass& env) {
    using Nevora::Env;
    using Allowed = std::vector<long>;
    env.def("continuous", py::overload_cast<double, double>(&Env::continuous), py::arg("low"), py::arg("high"));
    env.def("categorical", py::overload_cast<double, double>(&Env::categorical), py::arg("low"),
            py::arg("high"));
    env.def("categorical", py::overload_cast<double, double, const Allowed&, double>(&Env::categorical),
            py::arg("low"), py::arg("high"), py::arg("allowed"), py::arg("init"));
    // The same Python types as the form before it, which therefore always answers first.
    env.def(
        "categorical",
        [](Env& self, double low, double high, const Allowed& allowed, double init) {
            return self.categorical(low, high, allowed, init);
        },
        py::call_guard<StdoutRedirect>());
    env.def("categorical", py::overload_cast<double, double, const Allowed&>(&Env::categorical), py::arg("low"),
            py::arg("high"), py::arg("allowed"));
    env.def("ordinal", py::overload_cast<double, double>(&Env::ordinal), py::arg("low"), py::arg("high"));
    env.def("continuous", py::overload_cast<double, double, double>(&Env::continuous), py::arg("low"),
            py::arg("high"), py::arg("init"));
    env.def("categorical", py::overload_cast<double, double, double>(&Env::categorical), py::arg("low"),
            py::arg("high"), py::arg("init"));
    env.def("ordinal", py::overload_cast<double, double, double>(&Env::ordinal), py::arg("low"), py::arg("high"),
            py::arg("init"));
}

}  // namespace Binding
