#pragma once

#include "core/StochasticStore.hpp"
#include "core/Value.hpp"

// The kernels of scenario aggregates: each computes one aggregate over all
// samples of a store, in store order, with the arithmetic of Value unless it
// says it converts to doubles (integers stay exact, an undefined operand makes
// the result undefined, a divisor below 1e-7 gives an undefined result).
namespace Nevora_Impl {

using ScenarioKernel = DataStructures::Value (*)(const StochasticStore& store);
using RankedScenarioKernel = DataStructures::Value (*)(int rank, const StochasticStore& store, bool largest);
using ThresholdScenarioKernel = DataStructures::Value (*)(const DataStructures::Value& threshold,
                                                           const StochasticStore& store, int comparison);

// The largest sample itself (kind and flag kept; the first of samples within
// 1e-7 of each other); -1e20 marked undefined without samples.
DataStructures::Value scenarioMaxKernel(const StochasticStore& store);
// The mirror image of the maximum; +1e20 marked undefined without samples.
DataStructures::Value scenarioMinKernel(const StochasticStore& store);
// A double; the integer 0 without samples.
DataStructures::Value scenarioMeanKernel(const StochasticStore& store);
DataStructures::Value scenarioAverageAbsoluteKernel(const StochasticStore& store);
DataStructures::Value scenarioRmsvKernel(const StochasticStore& store);
// Undefined as soon as a sample is below 1e-7.
DataStructures::Value scenarioGeometricMeanKernel(const StochasticStore& store);
// Whether any sample is true; false without samples; never undefined.
DataStructures::Value scenarioOrKernel(const StochasticStore& store);
// Biased (divisor n); the integer 0 below two samples.
DataStructures::Value scenarioStdevKernel(const StochasticStore& store);
DataStructures::Value scenarioVarianceKernel(const StochasticStore& store);
// Unbiased (divisor n - 1); the integer 0 below two samples.
DataStructures::Value scenarioSampleVarianceKernel(const StochasticStore& store);

// The plain kernel of an aggregate kind's code, for the kinds over scenarios
// (core/AggregateKinds.hpp); null for any other code.
ScenarioKernel scenarioKernel(unsigned code);

// The rank-th smallest sample (0-based, rank clamped to the samples), or with
// `largest` the rank-th largest, as a double. Draws its pivots from
// globalGenerator.
DataStructures::Value scenarioQuantileKernel(int rank, const StochasticStore& store, bool largest);
// The mean of the k + 1 smallest samples (largest with the flag), k = rank
// raised to 1 and lowered to the sample count - 1, as a double. Draws its
// pivots from globalGenerator.
DataStructures::Value scenarioCvarKernel(int rank, const StochasticStore& store, bool largest);

// The share of samples that compare to the threshold as the comparison asks
// (+1 at least, -1 at most, 0 equal): the integer 0 when none matches, the
// integer 1 when all do, otherwise a double; 0 marked undefined without
// samples.
DataStructures::Value scenarioThresholdKernel(const DataStructures::Value& threshold, const StochasticStore& store,
                                              int comparison);

}  // namespace Nevora_Impl
