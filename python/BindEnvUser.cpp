#include <memory>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "api/Env.hpp"
#include "python/BindEnv.hpp"
#include "python/UserObjectHolds.hpp"

namespace py = pybind11;

namespace Binding {

// Every user object given here stays referenced until the environment ends, also after the Python Env
// object is gone (the hold travels with the call into the environment); the keep-alive ties it to the Env
// object as well.
void bindUserDefinedTerms(EnvClass& env) {
    using Nevora::Term;
    env.def(
        "user_defined_term",
        [](Nevora::Env& self, const std::vector<Term>& features, Nevora::UserEvalTerm* evaluator) {
            return self.user_defined_term(features, evaluator, holdOf(evaluator));
        },
        py::keep_alive<1, 3>());
    // The factory's evaluators are held too: the environment keeps calling them.
    env.def(
        "user_defined_term",
        [](Nevora::Env& self, const std::vector<Term>& features, Nevora::UserTermFactory* factory) {
            std::shared_ptr<PythonObjects> hold = holdOf(factory);
            if (factory == nullptr) return self.user_defined_term(features, factory, hold);
            HoldingTermFactory holding(factory, *hold);
            return self.user_defined_term(features, &holding, hold);
        },
        py::keep_alive<1, 3>());
    env.def(
        "user_defined_vector",
        [](Nevora::Env& self, const std::vector<Term>& features, Nevora::UserEvalVector* evaluator,
           int n) { return self.user_defined_vector(features, evaluator, n, holdOf(evaluator)); },
        py::keep_alive<1, 3>());
    // No Python class stands for the vector factory, so no Python value reaches this form.
    env.def(
        "user_defined_vector",
        [](Nevora::Env& self, const std::vector<Term>& features, Nevora::UserVectorFactory* factory,
           int n) { return self.user_defined_vector(features, factory, n); },
        py::keep_alive<1, 3>());
}

void bindUserDefinedStochasticTerms(EnvClass& env) {
    using Nevora::Term;
    env.def(
        "user_defined_stochastic_term",
        [](Nevora::Env& self, const std::vector<Term>& features, Nevora::UserStochTerm* model) {
            return self.user_defined_stochastic_term(features, model, holdOf(model));
        },
        py::keep_alive<1, 3>());
    env.def(
        "user_defined_stochastic_vector",
        [](Nevora::Env& self, const std::vector<Term>& features, Nevora::UserStochVector* model,
           int n) { return self.user_defined_stochastic_vector(features, model, n, holdOf(model)); },
        py::keep_alive<1, 3>());
}

}  // namespace Binding
