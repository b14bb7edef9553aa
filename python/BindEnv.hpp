#pragma once

#include <pybind11/pybind11.h>

#include "api/Handles.hpp"
#include "python/HandleCasters.hpp"

// The registration of `Env`, split into its groups. `bindEnv` creates the class and calls the groups in the
// order in which their methods are registered; a group is one run of consecutive registrations, so a group
// of methods added later goes between two calls there.

namespace Binding {

using EnvClass = pybind11::class_<Nevora::Env>;

// The two constructors, coordination and stochastic settings, freezing, and `version`.
void bindConstructionAndSettings(EnvClass& env);
// `seed` and `evaluate`.
void bindSeedAndEvaluation(EnvClass& env);
// python/BindEnvStochastic.cpp: `discrete_uniform`, `continuous_uniform` and the scenario aggregates
// (`aggregate_relative_frequency_geq` ... `aggregate_stdev`).
void bindUniformDistributionsAndScenarioAggregates(EnvClass& env);
// python/BindEnvStochastic.cpp: the other distributions, `continuous_exponential` ...
// `user_vector_distribution`.
void bindDistributions(EnvClass& env);
// python/BindEnvUser.cpp: the two forms each of `user_defined_term` and `user_defined_vector`.
void bindUserDefinedTerms(EnvClass& env);
// python/BindEnvUser.cpp: `user_defined_stochastic_term` and `user_defined_stochastic_vector`.
void bindUserDefinedStochasticTerms(EnvClass& env);
// The 30 forms of `convert`.
void bindConstants(EnvClass& env);
// `continuous`, `categorical` and `ordinal`, interleaved.
void bindScalarVariables(EnvClass& env);
// `enforce`, `unenforce`, the `enforce_` family, the one-operand functions and the two-operand functions.
void bindConstraintsAndFunctions(EnvClass& env);
// python/BindEnvStructures.cpp: the four forms of `permutation`.
void bindPermutations(EnvClass& env);
// python/BindEnvSubmodels.cpp: `lp` (two forms), `equation_system` (four forms), `matrix_transpose`,
// `matrix_multiplication`.
void bindSubModels(EnvClass& env);
// python/BindEnvSubmodels.cpp: `int_sorting`, `float_sorting`, `partial_sorting`.
void bindSortings(EnvClass& env);
// python/BindEnvStructures.cpp: `convex_combination` and `split_total` (two forms each).
void bindCombinations(EnvClass& env);
// python/BindEnvConditions.cpp: `partition`, `packing`, `switch_condition` and `interval_condition`.
void bindPartitionsAndConditions(EnvClass& env);
// python/BindEnvConditions.cpp: the three forms of `bool`.
void bindBooleanIndicators(EnvClass& env);
// `if_` and `scalar_product`.
void bindConditionalTerms(EnvClass& env);
// `clean_solution`, `get_status`, the seed pruning switches and the two model counters.
void bindStatusAndCounters(EnvClass& env);
// python/BindEnvAggregates.cpp: `ith_smallest_value`, `ith_largest_value` and `cvar`.
void bindOrderStatistics(EnvClass& env);
// python/BindEnvAggregates.cpp: `sum` ... `argmax`, each followed by its `_if` forms, then `and_` and `or_`
// over constraints.
void bindExtremeAggregates(EnvClass& env);
// python/BindEnvAggregates.cpp: `and_` and `or_` over terms and `sample_variance` ...
// `average_absolute_value`, each followed by its `_if` forms.
void bindStatisticalAggregates(EnvClass& env);
// `infeasbility` and `fulfills_all_constraints_posted_so_far`.
void bindViolationTerms(EnvClass& env);
// `leq` ... `neq` and the second registration of `enforce`.
void bindComparisons(EnvClass& env);
// `get_number_evaluations`.
void bindEvaluationCount(EnvClass& env);
// `end`.
void bindEnd(EnvClass& env);
// python/BindEnvSearch.cpp: the two forms of `remove_categorical`, list form first.
void bindCategoricalRemoval(EnvClass& env);
// `set_default_parameters` ... `write_solution`: the search parameters and the solution files.
void bindSearchParametersAndSolutionFiles(EnvClass& env);
// The variable hints, then `minimize` ... `multi_objective_det` (weighted).
void bindHintsAndOptimisation(EnvClass& env);
// `set_report`.
void bindReport(EnvClass& env);

}  // namespace Binding
