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

using Nevora::AggregateGroup;
using Nevora::AggregateKind;
using Nevora::Constraint;
using Nevora::Env;
using Nevora::Term;

using ConstraintCombination = Constraint (Env::*)(const std::vector<Constraint>&);

// Both plain forms of the Boolean aggregates carry the docstring of and_.
constexpr const char* booleanDocstring = "Compute Boolean 'and' conditioned on partition";

// Docstrings made from the phrases live as long as the module.
const char* keptDocstring(std::string text) {
    static std::deque<std::string> docstrings;
    return docstrings.emplace_back(std::move(text)).c_str();
}

// The five forms of `<name>_if`, in their order: over a partition, over switch conditions with a case per
// term and with one case, over interval conditions with bounds per term and with one pair.
void defConditionalForms(EnvClass& env, const AggregateKind& kind) {
    using Nevora::IntervalCondition;
    using Nevora::Partition;
    using Nevora::SwitchCondition;
    const Nevora::AggregatorType type = kind.code;
    const std::string compute = std::string("Compute ") + kind.phrase;
    const char* onPartition = keptDocstring(compute + " conditioned on partition");
    const char* onSwitches = keptDocstring(compute + " conditioned on switch conditions");
    const char* onIntervals = keptDocstring(compute + " conditioned on interval conditions");
    env.def(
        kind.conditional,
        [type](Env& self, const std::vector<Term>& terms, const Partition& partition, int part) {
            return self.aggregate_if(type, terms, partition, part);
        },
        onPartition);
    env.def(
        kind.conditional,
        [type](Env& self, const std::vector<Term>& terms,
               const std::vector<SwitchCondition>& conditions,
               const std::vector<int>& cases) { return self.aggregate_if(type, terms, conditions, cases); },
        onSwitches);
    env.def(
        kind.conditional,
        [type](Env& self, const std::vector<Term>& terms,
               const std::vector<SwitchCondition>& conditions,
               int caseIndex) { return self.aggregate_if(type, terms, conditions, caseIndex); },
        onSwitches);
    env.def(
        kind.conditional,
        [type](Env& self, const std::vector<Term>& terms,
               const std::vector<IntervalCondition>& conditions, const std::vector<double>& lowerBounds,
               const std::vector<double>& upperBounds) {
            return self.aggregate_if(type, terms, conditions, lowerBounds, upperBounds);
        },
        onIntervals);
    env.def(
        kind.conditional,
        [type](Env& self, const std::vector<Term>& terms,
               const std::vector<IntervalCondition>& conditions, double lowerBound, double upperBound) {
            return self.aggregate_if(type, terms, conditions, lowerBound, upperBound);
        },
        onIntervals);
}

// The kinds of a group in the order of their rank: the method over a list of terms (with `doc` where
// given), then its conditional forms.
void defAggregates(EnvClass& env, AggregateGroup group, const char* doc = nullptr) {
    for (int rank = 0; const AggregateKind* kind = Nevora::aggregateKindAt(group, rank); ++rank) {
        const Nevora::AggregatorType type = kind->code;
        auto plain = [type](Env& self, const std::vector<Term>& terms) {
            return self.aggregate(type, terms);
        };
        if (doc != nullptr)
            env.def(kind->method, plain, doc);
        else
            env.def(kind->method, plain);
        defConditionalForms(env, *kind);
    }
}

// A Term index first; then the 64-bit form, which takes every Python int (and bool) before the 32-bit one.
using RankForms = FormList<Form<Term, std::vector<Term>>, Form<long, std::vector<Term>>,
                           Form<int, std::vector<Term>>>;

}  // namespace

void bindOrderStatistics(EnvClass& env) {
    defForms(env, "ith_smallest_value", RankForms{},
             [](Env& self, const auto& index, const std::vector<Term>& terms) {
                 return self.ith_smallest_value(index, terms);
             },
             py::arg("index"), py::arg("terms"));
    defForms(env, "ith_largest_value", RankForms{},
             [](Env& self, const auto& index, const std::vector<Term>& terms) {
                 return self.ith_largest_value(index, terms);
             },
             py::arg("index"), py::arg("terms"));
    env.def("cvar", &Env::cvar, py::arg("terms"), py::arg("percent"), py::arg("maximize"));
}

void bindExtremeAggregates(EnvClass& env) {
    defAggregates(env, AggregateGroup::Extreme);

    // A list of constraints, an empty one included, reaches the constraint forms first.
    env.def("and_", static_cast<ConstraintCombination>(&Env::and_), "Create conjunctive constraint");
    env.def("or_", static_cast<ConstraintCombination>(&Env::or_), "Create disjunctive constraint");
}

void bindStatisticalAggregates(EnvClass& env) {
    defAggregates(env, AggregateGroup::Boolean, booleanDocstring);
    defAggregates(env, AggregateGroup::Statistical);
}

}  // namespace Binding
