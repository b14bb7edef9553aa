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
using Nevora::Term;

using ListAggregate = Term (Env::*)(const std::vector<Term>&);
using ConstraintCombination = Constraint (Env::*)(const std::vector<Constraint>&);

// The plain aggregates up to argmax, registered before the constraint forms of and_ and or_.
const std::pair<const char*, ListAggregate> extremeAggregates[] = {
    {"sum", &Env::sum}, {"prod", &Env::prod}, {"min", &Env::min},
    {"argmin", &Env::argmin}, {"max", &Env::max}, {"argmax", &Env::argmax},
};

// The statistical aggregates, registered after the term forms of and_ and or_.
const std::pair<const char*, ListAggregate> statisticalAggregates[] = {
    {"sample_variance", &Env::sample_variance},
    {"standard_deviation", &Env::standard_deviation},
    {"variance", &Env::variance},
    {"norm1", &Env::norm1},
    {"norm2", &Env::norm2},
    {"mean", &Env::mean},
    {"geometric_mean", &Env::geometric_mean},
    {"rmsv", &Env::rmsv},
    {"average_absolute_value", &Env::average_absolute_value},
};

// A Term index first; then the 64-bit form, which takes every Python int (and bool) before the 32-bit one.
using RankForms = FormList<Form<Term, std::vector<Term>>, Form<long, std::vector<Term>>, Form<int, std::vector<Term>>>;

}  // namespace

void bindAggregates(EnvClass& env) {
    for (const auto& [name, aggregate] : extremeAggregates) env.def(name, aggregate);

    // A list of constraints, an empty one included, reaches the constraint forms first.
    env.def("and_", static_cast<ConstraintCombination>(&Env::and_), "Create conjunctive constraint");
    env.def("or_", static_cast<ConstraintCombination>(&Env::or_), "Create disjunctive constraint");
    // Both term forms carry the same docstring, the one of and_.
    env.def("and_", static_cast<ListAggregate>(&Env::and_), "Compute Boolean 'and' conditioned on partition");
    env.def("or_", static_cast<ListAggregate>(&Env::or_), "Compute Boolean 'and' conditioned on partition");

    for (const auto& [name, aggregate] : statisticalAggregates) env.def(name, aggregate);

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

}  // namespace Binding
