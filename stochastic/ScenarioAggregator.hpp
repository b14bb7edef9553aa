#pragma once

#include <functional>
#include <vector>

#include "core/StageAggregator.hpp"
#include "core/StochasticStore.hpp"
#include "core/Value.hpp"
#include "stochastic/ScenarioKernels.hpp"

namespace Nevora_Impl {

class Env;
class Term;
class MutableData;

// A user aggregate: called with the samples of a store as doubles.
using ScenarioFunction = std::function<double(std::vector<double>)>;

// The main-environment side of a scenario aggregate: a store of a random
// term, the kernel that aggregates it, and the data term that shows the
// aggregate. The environment owns the record (through its per-stage
// aggregator lists) and the result term (a leaf of its leaf list).
//
// Exactly one of kernel, rankedKernel, thresholdKernel and userFunction is
// set. The stochastic evaluation calls refresh when the record's stage begins,
// that is when every sample of the aggregated term has been stored; between
// two such passes the result keeps its value.
class ScenarioAggregator : public StageAggregator {
public:
    MutableData* result = nullptr;
    int storeIndex = -1;
    ScenarioFunction userFunction;
    ScenarioKernel kernel = nullptr;
    RankedScenarioKernel rankedKernel = nullptr;
    ThresholdScenarioKernel thresholdKernel = nullptr;
    // Quantile and conditional value at risk: the order position, and whether
    // it counts from the largest sample.
    int rank = 0;
    bool largest = false;
    // Relative frequency: the deterministic threshold of the main environment
    // and the direction (+1 at least, -1 at most, 0 equal).
    Term* thresholdTerm = nullptr;
    int comparison = 0;

    // A plain aggregate, starting from its kernel over the store as it is now.
    ScenarioAggregator(Env* env, int stage, int storeIndex, const StochasticStore& store, ScenarioKernel kernel);
    // A ranked aggregate, starting from the integer 0.
    ScenarioAggregator(Env* env, int stage, int storeIndex, RankedScenarioKernel kernel, int rank, bool largest);
    // A relative frequency, starting from its kernel with the threshold's
    // current value.
    ScenarioAggregator(Env* env, int stage, int storeIndex, const StochasticStore& store,
                       ThresholdScenarioKernel kernel, Term* threshold, int comparison);
    // A user aggregate, starting from one call of the function over the store
    // as it is now. Whatever the function throws leaves the constructor before
    // the result term is made.
    ScenarioAggregator(Env* env, int stage, int storeIndex, const StochasticStore& store, ScenarioFunction function);

    ScenarioAggregator(const ScenarioAggregator&) = delete;
    ScenarioAggregator& operator=(const ScenarioAggregator&) = delete;

    // The aggregate over `store` (the record's own store): the kernel, else the
    // ranked kernel, else the threshold kernel with the threshold's current
    // value, else the user function over the samples as doubles. Exceptions of
    // the user function pass through unchanged.
    DataStructures::Value compute(const StochasticStore& store) const;
    // Sets the result term to compute(store) (ignored while it is frozen) and
    // propagates the change.
    void refresh(const StochasticStore& store);
    // refresh with the record's own store among the environment's stores.
    void refreshFromStores(const std::vector<StochasticStore>& stores) override;
};

// The samples of a store as doubles (integers converted, bools 0 and 1), in
// store order.
std::vector<double> samplesAsDoubles(const StochasticStore& store);

}  // namespace Nevora_Impl
