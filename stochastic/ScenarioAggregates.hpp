#pragma once

#include "core/StochasticTables.hpp"
#include "stochastic/ScenarioAggregator.hpp"

// The main-environment halves of the scenario aggregates. Each builder checks
// its arguments, makes room for the aggregate's stage (the aggregated term's
// stage + 1), finds or creates the store of the aggregated term, creates the
// record with its result term and files it in stageAggregators of that stage.
// The caller puts the result term into a term handle and, with a scenario
// environment, builds the scenario-environment half over the handle's
// scenario terms (the aggregate of the same kind over the live scenarios) and
// registers the handle.
namespace Nevora_Impl {

class Term;

// A plain statistic by aggregate type code (1 Max, 2 Mean, 3 Min,
// 5 Average_Absolute_Value, 7 RMSV, 8 Or, 10 Sample_Variance,
// 11 Geometric_Mean, 12 STDEV, 14 Variance) of the random main term `term`.
// A deterministic term throws "Creating a Scenario Aggregator for a
// deterministic term!\n" before anything is created.
ScenarioAggregator* makeScenarioAggregator(StochasticTables& tables, Term* term, unsigned code);

// The quantile (scenarioQuantileKernel) or conditional value at risk
// (scenarioCvarKernel) at order position floor(resolution * ratio), counted
// from the largest sample with `largest`. Throws, in this order, "Creating
// Scenario Aggregator for a term that is identical for all futures\n" for a
// deterministic term and "Aggregation ratio must be in [0,1]!\n" for a ratio
// outside [0, 1] or NaN.
ScenarioAggregator* makeRankedScenarioAggregator(StochasticTables& tables, Term* term, double ratio, bool largest,
                                                 RankedScenarioKernel kernel);

// The position of a ranked aggregate over the live scenarios:
// floor(activeScenarios * ratio).
int scenarioRankPosition(int activeScenarios, double ratio);

// A user aggregate: `function` over the samples as doubles, called once now
// over the store as it is. A deterministic term throws "Creating a Scenario
// Aggregator for a deterministic term!\n".
ScenarioAggregator* makeUserScenarioAggregator(StochasticTables& tables, Term* term, ScenarioFunction function);

// The share of the samples of `term` that are at least (+1), at most (-1) or
// equal to (0) the value of the deterministic `threshold`, one stage above the
// later of the two. Throws, in this order, "Creating a Scenario Aggregator for
// a deterministic term!\n" when `term` is deterministic and "Relative frequency
// for probabilistic variable cannot be assessed using a probabilistic
// threshold!\n" when `threshold` is not. The scenario-environment half is a
// ThresholdIndex over the threshold's scenario term followed by the term's
// scenario terms.
ScenarioAggregator* makeRelativeFrequency(StochasticTables& tables, Term* threshold, Term* term, int comparison);

}  // namespace Nevora_Impl
