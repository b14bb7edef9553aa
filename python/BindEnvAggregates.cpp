#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

#include "api/Env.hpp"
#include "python/BindEnv.hpp"
#include "python/Forms.hpp"

namespace py = pybind11;

namespace Binding {

namespace {

using Nevora::Constraint;
using Nevora::Env;
using Nevora::TermHandle;

using ListAggregate = TermHandle (Env::*)(const std::vector<TermHandle>&);
using ConstraintCombination = Constraint (Env::*)(const std::vector<Constraint>&);

// One aggregate over a list of terms and its conditional forms `<name>_if`; the phrase goes into their
// docstrings ("Compute " + phrase + " conditioned on ...").
struct AggregateFamily {
    const char* name;
    ListAggregate plain;
    const char* conditionalName;
    Nevora::AggregatorType type;
    const char* phrase;
};

// The aggregates up to argmax, registered before the constraint forms of and_ and or_.
const AggregateFamily extremeFamilies[] = {
    {"sum", &Env::sum, "sum_if", Nevora::Sum, "the 'sum'"},
    {"prod", &Env::prod, "prod_if", Nevora::Product, "the 'prod'"},
    {"min", &Env::min, "min_if", Nevora::Min, "the 'min'"},
    {"argmin", &Env::argmin, "argmin_if", Nevora::ArgMin, "the 'argmin'"},
    {"max", &Env::max, "max_if", Nevora::Max, "the 'max'"},
    {"argmax", &Env::argmax, "argmax_if", Nevora::ArgMax, "the 'argmax'"},
};

// The Boolean aggregates; both plain forms carry the docstring of and_.
const AggregateFamily booleanFamilies[] = {
    {"and_", &Env::and_, "and_if", Nevora::And, "Boolean 'and'"},
    {"or_", &Env::or_, "or_if", Nevora::Or, "Boolean 'or'"},
};
constexpr const char* booleanDocstring = "Compute Boolean 'and' conditioned on partition";

// The statistical aggregates, registered after the Boolean ones.
const AggregateFamily statisticalFamilies[] = {
    {"sample_variance", &Env::sample_variance, "sample_variance_if", Nevora::Sample_Variance,
     "the sample variance"},
    {"standard_deviation", &Env::standard_deviation, "standard_deviation_if", Nevora::STDEV,
     "the standard deviation"},
    {"variance", &Env::variance, "variance_if", Nevora::Variance, "the variance"},
    {"norm1", &Env::norm1, "norm1_if", Nevora::Norm_1, "the norm1"},
    {"norm2", &Env::norm2, "norm2_if", Nevora::Norm_2, "the norm2"},
    {"mean", &Env::mean, "mean_if", Nevora::Mean, "the mean"},
    {"geometric_mean", &Env::geometric_mean, "geometric_mean_if", Nevora::Geometric_Mean, "the geometric mean"},
    {"rmsv", &Env::rmsv, "rmsv_if", Nevora::RMSV, "the root mean square value"},
    {"average_absolute_value", &Env::average_absolute_value, "average_absolute_value_if",
     Nevora::Average_Absolute_Value, "the average absolute value"},
};

// Docstrings made from the phrases live as long as the module.
const char* keptDocstring(std::string text) {
    static std::deque<std::string> docstrings;
    return docstrings.emplace_back(std::move(text)).c_str();
}

// The five forms of `<name>_if`, in their order: over a partition, over switch conditions with a case per
// term and with one case, over interval conditions with bounds per term and with one pair.
void defConditionalForms(EnvClass& env, const AggregateFamily& family) {
    using Nevora::IntervalCondition;
    using Nevora::PartitionHandle;
    using Nevora::SwitchCondition;
    const Nevora::AggregatorType type = family.type;
    const std::string compute = std::string("Compute ") + family.phrase;
    const char* onPartition = keptDocstring(compute + " conditioned on partition");
    const char* onSwitches = keptDocstring(compute + " conditioned on switch conditions");
    const char* onIntervals = keptDocstring(compute + " conditioned on interval conditions");
    env.def(
        family.conditionalName,
        [type](Env& self, const std::vector<TermHandle>& terms, const PartitionHandle& partition, int part) {
            return self.aggregate_if(type, terms, partition, part);
        },
        onPartition);
    env.def(
        family.conditionalName,
        [type](Env& self, const std::vector<TermHandle>& terms,
               const std::vector<SwitchCondition>& conditions,
               const std::vector<int>& cases) { return self.aggregate_if(type, terms, conditions, cases); },
        onSwitches);
    env.def(
        family.conditionalName,
        [type](Env& self, const std::vector<TermHandle>& terms,
               const std::vector<SwitchCondition>& conditions,
               int caseIndex) { return self.aggregate_if(type, terms, conditions, caseIndex); },
        onSwitches);
    env.def(
        family.conditionalName,
        [type](Env& self, const std::vector<TermHandle>& terms,
               const std::vector<IntervalCondition>& conditions, const std::vector<double>& lowerBounds,
               const std::vector<double>& upperBounds) {
            return self.aggregate_if(type, terms, conditions, lowerBounds, upperBounds);
        },
        onIntervals);
    env.def(
        family.conditionalName,
        [type](Env& self, const std::vector<TermHandle>& terms,
               const std::vector<IntervalCondition>& conditions, double lowerBound, double upperBound) {
            return self.aggregate_if(type, terms, conditions, lowerBound, upperBound);
        },
        onIntervals);
}

// A Term index first; then the 64-bit form, which takes every Python int (and bool) before the 32-bit one.
using RankForms = FormList<Form<TermHandle, std::vector<TermHandle>>, Form<long, std::vector<TermHandle>>,
                           Form<int, std::vector<TermHandle>>>;

}  // namespace

void bindOrderStatistics(EnvClass& env) {
    defForms(env, "ith_smallest_value", RankForms{},
             [](Env& self, const auto& index, const std::vector<TermHandle>& terms) {
                 return self.ith_smallest_value(index, terms);
             },
             py::arg("index"), py::arg("terms"));
    defForms(env, "ith_largest_value", RankForms{},
             [](Env& self, const auto& index, const std::vector<TermHandle>& terms) {
                 return self.ith_largest_value(index, terms);
             },
             py::arg("index"), py::arg("terms"));
    env.def("cvar", &Env::cvar, py::arg("terms"), py::arg("percent"), py::arg("maximize"));
}

void bindExtremeAggregates(EnvClass& env) {
    for (const AggregateFamily& family : extremeFamilies) {
        env.def(family.name, family.plain);
        defConditionalForms(env, family);
    }

    // A list of constraints, an empty one included, reaches the constraint forms first.
    env.def("and_", static_cast<ConstraintCombination>(&Env::and_), "Create conjunctive constraint");
    env.def("or_", static_cast<ConstraintCombination>(&Env::or_), "Create disjunctive constraint");
}

void bindStatisticalAggregates(EnvClass& env) {
    for (const AggregateFamily& family : booleanFamilies) {
        env.def(family.name, family.plain, booleanDocstring);
        defConditionalForms(env, family);
    }

    for (const AggregateFamily& family : statisticalFamilies) {
        env.def(family.name, family.plain);
        defConditionalForms(env, family);
    }
}

}  // namespace Binding
