/*
 * Creates the Python class Env and fixes the order in which its methods are registered. bindEnv
 * makes the class object and hands it by reference to one group function after another, each
 * adding its methods; a few small groups are defined here. pybind11 chains methods of the same
 * name and tries them in registration order, first without implicit conversions and then with
 * them, so moving a call can change which overload a Python call reaches.
 */
#include "python/BindEnv.hpp"

#include <memory>
#include <vector>

#include <pybind11/stl.h>

#include "api/Env.hpp"
#include "python/BindApi.hpp"
#include "python/BindContainers.hpp"
#include "python/StdoutRedirect.hpp"

namespace py = pybind11;

namespace Binding {

namespace {

using Redirect = py::call_guard<StdoutRedirect>;

}  // namespace

void bindConstructionAndSettings(EnvClass& env) {
    // The Python object owns the handle only; the implementation environment lives until `end()`, whatever
    // happens to the Python object.
    env.def(py::init([](bool stochastic) { return Nevora::Env::create(-1, 0, stochastic); }),
            py::arg("stochastic") = false);
    // Both leading arguments are required here, so Env(2, 7) reaches this form, while Env() takes
    // the one above and creates with -1, 0 and false. A lone number also ends there: Env(3)
    // converts 3 to a truth value and means stochastic = true, not a processID.
    env.def(py::init([](int processID, int runID, bool stochastic) {
                return Nevora::Env::create(processID, runID, stochastic);
            }),
            py::arg("processID"), py::arg("runID"), py::arg("stochastic") = false);
    env.def("set_parallel_coordination_parameters", &Nevora::Env::set_parallel_coordination_parameters,
            "Set coordination and (optional) the initial coordination time in seconds",
            py::arg("coordinationInterval"), py::arg("initialCoordinationAfter"));
    env.def("set_stochastic_parameters", &Nevora::Env::set_stochastic_parameters,
            "Set stochastic resolution and how fast/not thorough the solver is to treat the stochastic data");
    env.def("freeze_term", &Nevora::Env::freeze_term, "Permanently exclude Term from further updates");
    env.def("freeze_terms", &Nevora::Env::freeze_terms, "Permanently exclude list of Terms from further updates");
    env.def("unfreeze_term", &Nevora::Env::unfreeze_term, "Include Term for updates again");
    env.def("unfreeze_terms", &Nevora::Env::unfreeze_terms, "Include Terms for updates again");
    env.def("version", &Nevora::Env::version, "Solver Version");
}

// Kept apart from the settings group because bindCategoricalRemoval registers its methods between
// the two.
void bindSeedAndEvaluation(EnvClass& env) {
    env.def("seed", &Nevora::Env::seed, "Set solver seed");
    // The guard object lives for the duration of the C++ call and is destroyed on return or
    // exception; the other methods bound in these groups run without it.
    env.def("evaluate", &Nevora::Env::evaluate, "Eval All Terms", Redirect());
}

void bindStatusAndCounters(EnvClass& env) {
    // The default must be given here: a member function pointer carries no default arguments, so
    // one in the C++ declaration would not reach Python.
    env.def("clean_solution", &Nevora::Env::clean_solution, py::arg("maxIter") = 10);
    env.def("get_status", &Nevora::Env::get_status);
    env.def("prune_seeds", &Nevora::Env::prune_seeds);
    env.def("do_not_prune_seeds", &Nevora::Env::do_not_prune_seeds);
    env.def("get_number_variables", &Nevora::Env::get_number_variables);
    env.def("get_number_constraints", &Nevora::Env::get_number_constraints);
}

// A group of its own because it is registered long after the other counters; merging it with them
// would change the registration order.
void bindEvaluationCount(EnvClass& env) {
    env.def("get_number_evaluations", &Nevora::Env::get_number_evaluations);
}

void bindEnd(EnvClass& env) { env.def("end", &Nevora::Env::end); }

// The registration order of the methods of Env. The groups not called here are registered by their own
// translation units at the places marked.
void bindEnv(py::module_& module) {
    // The local object is only a reference to the Python type, which the module keeps after this
    // function returns.
    EnvClass env(module, "Env");
    bindConstructionAndSettings(env);
    bindCategoricalRemoval(env);
    bindSeedAndEvaluation(env);
    bindUniformDistributionsAndScenarioAggregates(env);
    bindConstants(env);
    bindSearchParametersAndSolutionFiles(env);
    bindScalarVariables(env);
    bindConstraintsAndFunctions(env);
    bindPartitionsAndConditions(env);
    bindTensorsCanvasesAndAssignment(env);
    bindPermutations(env);
    bindSubModels(env);
    bindSortings(env);
    bindCombinations(env);
    bindOrderStatistics(env);
    bindBooleanIndicators(env);
    bindConditionalTerms(env);
    bindStatusAndCounters(env);
    bindHintsAndOptimisation(env);
    bindIndex(env);
    bindExtremeAggregates(env);
    bindViolationTerms(env);
    bindComparisons(env);
    // Must follow bindExtremeAggregates: both add overloads of and_ and or_, and an empty list
    // fits constraints and terms alike, so and_([]) goes to the form registered first.
    bindStatisticalAggregates(env);
    bindUserDefinedTerms(env);
    bindDistributions(env);
    bindUserDefinedStochasticTerms(env);
    bindEvaluationCount(env);
    bindReport(env);
    bindEnd(env);
}

}  // namespace Binding
