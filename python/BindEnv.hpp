#pragma once

#include <pybind11/pybind11.h>

#include "api/Handles.hpp"

// The registration of `Env`, split into its groups. `bindEnv` creates the class and calls the groups in the
// order in which their methods are registered; a group is one run of consecutive registrations, so a group
// of methods added later goes between two calls there.

namespace Binding {

using EnvClass = pybind11::class_<Nevora::Env>;

// The two constructors, coordination and stochastic settings, freezing, and `version`.
void bindConstructionAndSettings(EnvClass& env);
// `seed` and `evaluate`.
void bindSeedAndEvaluation(EnvClass& env);
// The 30 forms of `convert`.
void bindConstants(EnvClass& env);
// `continuous`, `categorical` and `ordinal`, interleaved.
void bindScalarVariables(EnvClass& env);
// `enforce`, `unenforce`, the `enforce_` family, the one-operand functions and the two-operand functions.
void bindConstraintsAndFunctions(EnvClass& env);
// `bool`, `if_` and `scalar_product`.
void bindConditionalTerms(EnvClass& env);
// `clean_solution`, `get_status`, the seed pruning switches and the two model counters.
void bindStatusAndCounters(EnvClass& env);
// `infeasbility` and `fulfills_all_constraints_posted_so_far`.
void bindViolationTerms(EnvClass& env);
// `leq` ... `neq` and the second registration of `enforce`.
void bindComparisons(EnvClass& env);
// `get_number_evaluations`.
void bindEvaluationCount(EnvClass& env);
// `end`.
void bindEnd(EnvClass& env);

}  // namespace Binding
