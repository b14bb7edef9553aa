// The search side of Env: categorical removals, search parameters and solution files, variable hints, the
// optimisation calls and the report settings.

#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "api/Env.hpp"
#include "python/BindEnv.hpp"
#include "python/StdoutRedirect.hpp"

namespace py = pybind11;

namespace Binding {

namespace {

// Optimisation calls: output redirected, and stopped by Ctrl-C.
using Redirect = py::call_guard<SearchCall>;

using Terms = std::vector<Nevora::Term>;
using Doubles = std::vector<double>;
using Bools = std::vector<bool>;

}  // namespace

// Both forms share one Python name. A Term is not a Python sequence, so a call with single Terms
// fails to load in the list form and goes on to the second one.
void bindCategoricalRemoval(EnvClass& env) {
    using Nevora::Env;
    env.def("remove_categorical",
            py::overload_cast<const Terms&, const Terms&, const std::vector<long>&>(&Env::remove_categorical),
            "remove values from categorical variables when conditions are met upon best update");
    env.def("remove_categorical",
            py::overload_cast<const Nevora::Term&, const Nevora::Term&, long>(
                &Env::remove_categorical),
            "remove value from categorical variable when condition is met upon best update");
}

void bindSearchParametersAndSolutionFiles(EnvClass& env) {
    using Nevora::Env;
    // A plain member pointer like this compiles only while the method has a single C++ signature;
    // adding an overload to Env means naming the wanted one with overload_cast, as set_parameters
    // does below.
    env.def("set_default_parameters", &Env::set_default_parameters, "Set parameters by list of values");
    env.def("get_parameters", &Env::get_parameters, "Get parameter vector");
    // The argument's type alone picks the form: pybind11 never reads a str as a list, so a path
    // cannot land in the number form, whatever the registration order.
    env.def("set_parameters", py::overload_cast<const std::string&>(&Env::set_parameters),
            "Set parameters by reading a parameter file");
    env.def("set_parameters", py::overload_cast<const Doubles&>(&Env::set_parameters),
            "Set parameters by list of values");
    env.def("set_local_improvement_size", &Env::set_local_improvement_size);
    env.def("set_global_improvement_size", &Env::set_global_improvement_size);
    env.def("set_exploration_size", &Env::set_exploration_size);
    // Another name for the same operation.
    env.def("set_restart_size", &Env::set_exploration_size);
    env.def("set_restart_likelihood", &Env::set_restart_likelihood);
    env.def("initialize_solution", &Env::initialize_solution);
    env.def("write_solution", &Env::write_solution);
}

void bindHintsAndOptimisation(EnvClass& env) {
    using Nevora::Env;
    using Nevora::Term;
    // These three hints, like the setters above, have no py::arg names, so Python must pass their
    // arguments by position. They also run without the Redirect guard.
    env.def("variable_assignment_preference", &Env::variable_assignment_preference);
    env.def("variable_priority", &Env::variable_priority);
    env.def("variable_block", &Env::variable_block);

    // The guard object exists just for the C++ call: it is built after the arguments are converted
    // and destroyed when the call returns or throws. The default bound is a large finite number,
    // not infinity, and its sign follows the direction: -1e20 below when minimizing, 1e20 above
    // when maximizing.
    env.def("minimize", &Env::minimize, "Minimize target term", py::arg("target"), py::arg("timeLimit"),
            py::arg("lowerBound") = -1e20, Redirect());
    env.def("minimize_det", &Env::minimize_det, "Minimize target term deterministically", py::arg("target"),
            py::arg("stepLimit"), py::arg("lowerBound") = -1e20, Redirect());
    env.def("maximize", &Env::maximize, "Maximize target term", py::arg("target"), py::arg("timeLimit"),
            py::arg("upperBound") = 1e20, Redirect());
    env.def("maximize_det", &Env::maximize_det, "Maximize target term", py::arg("target"), py::arg("stepLimit"),
            py::arg("upperBound") = 1e20, Redirect());

    // The argument count separates this form from the weighted one: five values here, six there.
    // An int is accepted for timeLimit, and numbers in directionMax become flags by their truth
    // value, so [0, 1] arrives as false, true.
    env.def("multi_objective",
            py::overload_cast<const Terms&, const Doubles&, const Doubles&, const Bools&, double>(&Env::multi_objective),
            "Optimize target objectives", py::arg("objectives"), py::arg("fair"), py::arg("excellent"),
            py::arg("directionMax"), py::arg("timeLimit"), Redirect());
    // stepLimit is a C++ long, and pybind11 refuses a Python float for it: 1000 works, 1000.0
    // raises TypeError.
    env.def("multi_objective_det",
            py::overload_cast<const Terms&, const Doubles&, const Doubles&, const Bools&, long>(
                &Env::multi_objective_det),
            "Optimize target objectives", py::arg("objectives"), py::arg("fair"), py::arg("excellent"),
            py::arg("directionMax"), py::arg("stepLimit"), Redirect());
    // The factors go before the limit, so the limit stays last in a positional call.
    env.def("multi_objective",
            py::overload_cast<const Terms&, const Doubles&, const Doubles&, const Bools&, const Doubles&, double>(
                &Env::multi_objective),
            "Optimize weighted target objectives", py::arg("objectives"), py::arg("fair"), py::arg("excellent"),
            py::arg("directionMax"), py::arg("factors"), py::arg("timeLimit"), Redirect());
    env.def("multi_objective_det",
            py::overload_cast<const Terms&, const Doubles&, const Doubles&, const Bools&, const Doubles&, long>(
                &Env::multi_objective_det),
            "Optimize weighted target objectives", py::arg("objectives"), py::arg("fair"), py::arg("excellent"),
            py::arg("directionMax"), py::arg("factors"), py::arg("stepLimit"), Redirect());
}

void bindReport(EnvClass& env) {
    // The two empty defaults are converted to Python lists once, when this line runs, so
    // set_report(5) passes the interval with no terms and no names.
    env.def("set_report", &Nevora::Env::set_report,
            "Set reporting interval (in seconds), list of deterministic terms to report, and their names",
            py::arg("interval"), py::arg("terms") = Terms{}, py::arg("names") = std::vector<std::string>{});
}

}  // namespace Binding
