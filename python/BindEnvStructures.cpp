/*
 * Publishes Env's permutation, convex combination and split-total methods to Python, each name
 * carrying several C++ overloads. pybind11 tries them in registration order and takes the first
 * whose arguments all convert, so an int selects a form by size and a list one by initial values.
 */
#include <vector>

#include <pybind11/stl.h>

#include "api/Env.hpp"
#include "python/BindEnv.hpp"

namespace py = pybind11;

namespace Binding {

void bindPermutations(EnvClass& env) {
    using Nevora::Env;
    using Order = std::vector<int>;
    using Precedences = std::vector<std::vector<int>>;
    // A second positional list of lists selects the forms with precedences; a number there is the
    // transition level.
    env.def("permutation", py::overload_cast<int, double>(&Env::permutation), py::arg("numberOfPositions"),
            py::arg("transitionLevel") = 0.7);
    env.def("permutation", py::overload_cast<const Order&, double>(&Env::permutation), py::arg("init"),
            py::arg("transitionLevel") = 0.7);
    env.def("permutation", py::overload_cast<int, const Precedences&, double>(&Env::permutation),
            py::arg("numberOfPositions"), py::arg("precedences"), py::arg("transitionLevel") = 0.7);
    // For permutation([1, 0], [[0, 1]]) the first and third forms refuse the list as an int, the
    // second refuses the nested list as a transition level, and this one answers with level 0.7.
    env.def("permutation", py::overload_cast<const Order&, const Precedences&, double>(&Env::permutation),
            py::arg("init"), py::arg("precedences"), py::arg("transitionLevel") = 0.7);
}

void bindCombinations(EnvClass& env) {
    using Nevora::Env;
    env.def("convex_combination", py::overload_cast<int>(&Env::convex_combination), py::arg("size"));
    env.def("convex_combination", py::overload_cast<const std::vector<double>&>(&Env::convex_combination),
            py::arg("init"));
    env.def("split_total", py::overload_cast<int, long>(&Env::split_total), py::arg("size"), py::arg("total"));
    env.def("split_total", py::overload_cast<const std::vector<long>&, long>(&Env::split_total), py::arg("init"),
            py::arg("total"));
}

}  // namespace Binding
