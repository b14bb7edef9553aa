#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "api/Env.hpp"
#include "python/BindEnv.hpp"
#include "python/Forms.hpp"
#include "python/StdoutRedirect.hpp"
#include "python/UserObjectHolds.hpp"

namespace py = pybind11;

namespace Binding {

namespace {

using Nevora::Term;
using ScenarioFunction = std::function<double(std::vector<double>)>;

// The threshold of a relative frequency: a Term, then the number forms, 64-bit before 32-bit and double
// before single precision, so that an int reaches the long form and a float the double form.
using ThresholdForms = FormList<Form<Term, Term>, Form<Term, long>,
                                Form<Term, double>, Form<Term, int>, Form<Term, float>>;

// The weight and value kinds of a categorical distribution. The float forms come before the integer ones
// and the bool forms last, so that a list of True and False builds integer data.
using CategoricalForms = FormList<Form<std::vector<double>, std::vector<double>>,
                                  Form<std::vector<double>, std::vector<long>>,
                                  Form<std::vector<long>, std::vector<double>>,
                                  Form<std::vector<long>, std::vector<long>>,
                                  Form<std::vector<double>, std::vector<bool>>,
                                  Form<std::vector<long>, std::vector<bool>>>;

// The Python function of aggregate_user_defined, called as pybind11's conversion would call it, with a
// result that is not a number refused in the function's own terms. Empty and native functions pass as
// they are.
ScenarioFunction checkedAggregate(ScenarioFunction aggregate) {
    using PythonFunction =
        py::detail::type_caster_std_function_specializations::func_wrapper<double, std::vector<double>>;
    const auto* python = aggregate.target<PythonFunction>();
    if (python == nullptr) return aggregate;
    auto function = std::make_shared<PythonObjects>();
    function->objects.push_back(python->hfunc.f);
    return [function](std::vector<double> values) {
        static constexpr Nevora::TrampolineSupport::Operation operation{"",
                                                                         "The function of aggregate_user_defined"};
        py::gil_scoped_acquire lock;
        return Nevora::TrampolineSupport::convertResult<double>(operation, function->objects.front()(values));
    };
}

// The scenario statistics of the aggregate kinds from rank `first` on, up to the rank `end` excluded.
void defScenarioStatistics(EnvClass& env, int first, int end) {
    for (int rank = first; rank < end; ++rank) {
        const Nevora::AggregateKind* kind = Nevora::scenarioKindAt(rank);
        if (kind == nullptr) return;
        const Nevora::AggregatorType type = kind->code;
        env.def(
            kind->scenarioMethod,
            [type](Nevora::Env& self, const Term& term) {
                return self.aggregate_scenarios(type, term);
            },
            kind->scenarioDoc);
    }
}

}  // namespace

void bindUniformDistributionsAndScenarioAggregates(EnvClass& env) {
    env.def(
        "discrete_uniform", [](Nevora::Env& self, long low, long high) { return self.discrete_uniform(low, high); },
        "Chooses every integer in [low,high] with equal probability");
    env.def(
        "continuous_uniform",
        [](Nevora::Env& self, double low, double high) { return self.continuous_uniform(low, high); },
        "Chooses every double in [low,high] with equal probability");

    defForms(
        env, "aggregate_relative_frequency_geq", ThresholdForms{},
        [](Nevora::Env& self, const Term& term, const auto& threshold) {
            return self.aggregate_relative_frequency_geq(term, threshold);
        },
        "Computes the relative frequency of values greater or equal the given threshold over the random term");
    defForms(
        env, "aggregate_relative_frequency_leq", ThresholdForms{},
        [](Nevora::Env& self, const Term& term, const auto& threshold) {
            return self.aggregate_relative_frequency_leq(term, threshold);
        },
        "Computes the relative frequency of values lower or equal the given threshold over the random term");
    defForms(
        env, "aggregate_relative_frequency_eq", ThresholdForms{},
        [](Nevora::Env& self, const Term& term, const auto& threshold) {
            return self.aggregate_relative_frequency_eq(term, threshold);
        },
        "Computes the relative frequency of values equal to the given threshold over the random term");

    env.def(
        "aggregate_quantile",
        [](Nevora::Env& self, const Term& term, double ratio, bool largest) {
            return self.aggregate_quantile(term, ratio, largest);
        },
        "Computes the quantile over the random term that corresponds to the given ratio. When the Boolean "
        "parameter is true, the largest quantile is determined, otherwise the smallest.");
    env.def(
        "aggregate_cvar",
        [](Nevora::Env& self, const Term& term, double ratio, bool largest) {
            return self.aggregate_cvar(term, ratio, largest);
        },
        "Computes the conditional value at risk over the random term that corresponds to the given ratio. When "
        "the Boolean parameter is true, the largest quantile is determined, otherwise the smallest.");
    // The first scenario statistic, the mean, comes before the user-defined aggregate; the others after it.
    defScenarioStatistics(env, 0, 1);
    // The callable lives on in the function object that the model keeps; the evaluator, which the scenario
    // environment calls during the search, is held until the environment ends.
    env.def(
        "aggregate_user_defined",
        [](Nevora::Env& self, const Term& term, ScenarioFunction aggregate,
           Nevora::UserEvalTerm* evaluator) {
            return self.aggregate_user_defined(term, checkedAggregate(std::move(aggregate)), evaluator,
                                              holdOf(evaluator));
        },
        "Computes the user-defined function over the uncertainty in the data", py::keep_alive<1, 4>());
    defScenarioStatistics(env, 1, std::numeric_limits<int>::max());
}

void bindDistributions(EnvClass& env) {
    env.def("continuous_exponential", [](Nevora::Env& self, double lambda, double low, double high) {
        return self.continuous_exponential(lambda, low, high);
    });
    env.def("discrete_exponential", [](Nevora::Env& self, double lambda, double low, double high) {
        return self.discrete_exponential(lambda, low, high);
    });
    env.def("bernoulli", [](Nevora::Env& self, double p) { return self.bernoulli(p); });
    env.def("binomial", [](Nevora::Env& self, double p, long n) { return self.binomial(p, n); });
    defForms(
        env, "categorical_distribution", CategoricalForms{},
        [](Nevora::Env& self, const auto& weights, const auto& values) {
            return self.categorical_distribution(weights, values);
        },
        py::arg("weights"), py::arg("values"));
    env.def("poisson", [](Nevora::Env& self, double mean, double cap) { return self.poisson(mean, cap); });
    // The two-number form prints to sys.stdout.
    env.def(
        "normal", [](Nevora::Env& self, double mean, double stdev) { return self.normal(mean, stdev); },
        py::call_guard<StdoutRedirect>());
    env.def(
        "normal",
        [](Nevora::Env& self, double mean, double stdev, double low, double high) {
            return self.normal(mean, stdev, low, high);
        },
        py::arg("mean"), py::arg("stdev"), py::arg("low"), py::arg("high"));
    env.def("gamma", [](Nevora::Env& self, double shape, double scale, double cap) {
        return self.gamma(shape, scale, cap);
    });
    env.def("chi2", [](Nevora::Env& self, double df) { return self.chi2(df); });
    env.def("triangular", [](Nevora::Env& self, double a, double b, double mode) { return self.triangular(a, b, mode); });
    // The distribution objects are asked for their samples during the call only; the Env keeps nothing.
    env.def("user_distribution", [](Nevora::Env& self, Nevora::UserDistribution* distribution) {
        return self.user_distribution(distribution);
    });
    env.def("user_vector_distribution", [](Nevora::Env& self, Nevora::UserVectorDistribution* distribution) {
        return self.user_vector_distribution(distribution);
    });
}

}  // namespace Binding
