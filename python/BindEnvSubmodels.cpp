/*
 * Publishes Env's linear programs, equation systems, matrix operations and sortings to Python.
 * Python lists are copied into C++ vectors for the duration of a call, and overloads sharing a
 * name are told apart by how many arguments arrive.
 */
#include <vector>

#include <pybind11/stl.h>

#include "api/Env.hpp"
#include "python/BindEnv.hpp"

namespace py = pybind11;

namespace Binding {

namespace {

using Nevora::Env;
using Nevora::Term;
using Terms = std::vector<Term>;
using Matrix = std::vector<std::vector<Term>>;
using Indices = std::vector<int>;

}  // namespace

// The forms with a condition come first within each name; the sparse row list is named `row` in its form
// with a condition and `rows` in the one without.
void bindSubModels(EnvClass& env) {
    // The condition has no default, so leaving it out selects the five-argument form. None is no
    // substitute: it cannot bind to a Term reference, and six arguments do not fit the other form.
    env.def(
        "lp",
        py::overload_cast<const Terms&, const Terms&, const Terms&, const Matrix&, bool, const Term&>(
            &Env::lp),
        py::arg("objective"), py::arg("varBounds"), py::arg("rowBounds"), py::arg("matrix"),
        py::arg("maximize"), py::arg("condition"));
    env.def("lp", py::overload_cast<const Terms&, const Terms&, const Terms&, const Matrix&, bool>(&Env::lp),
            py::arg("objective"), py::arg("varBounds"), py::arg("rowBounds"), py::arg("matrix"), py::arg("maximize"));

    // The four forms take 3, 2, 5 and 4 arguments in this order, so the count alone decides
    // between them. A new form with one of these counts would make the choice depend on types and
    // registration order.
    env.def("equation_system",
            py::overload_cast<const Matrix&, const Matrix&, const Term&>(&Env::equation_system),
            py::arg("matrix"), py::arg("rhs"), py::arg("condition"));
    env.def("equation_system", py::overload_cast<const Matrix&, const Matrix&>(&Env::equation_system),
            py::arg("matrix"), py::arg("rhs"));
    env.def("equation_system",
            py::overload_cast<const Terms&, const Indices&, const Indices&, const Matrix&, const Term&>(
                &Env::equation_system),
            py::arg("nonzeros"), py::arg("row"), py::arg("columns"), py::arg("rhs"), py::arg("condition"));
    env.def("equation_system",
            py::overload_cast<const Terms&, const Indices&, const Indices&, const Matrix&>(&Env::equation_system),
            py::arg("nonzeros"), py::arg("rows"), py::arg("columns"), py::arg("rhs"));

    // No argument names are given here, so both calls are positional only, as are int_sorting and
    // float_sorting below.
    env.def("matrix_transpose", &Env::matrix_transpose);
    env.def("matrix_multiplication", &Env::matrix_multiplication);
}

void bindSortings(EnvClass& env) {
    env.def("int_sorting", &Env::int_sorting);
    env.def("float_sorting", &Env::float_sorting);
    env.def("partial_sorting", &Env::partial_sorting, py::arg("terms"), py::arg("topNumber"), py::arg("maximize"));
}

}  // namespace Binding
