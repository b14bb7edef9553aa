/*
 * Binds one scenario store to the result term that shows its aggregate. The constructors record
 * how to aggregate, and compute turns a store into a value by whichever means was recorded. The
 * unranked constructors call compute at once for a starting value; later refreshFromStores looks
 * up the store by index, and refresh writes the newly computed value into the same result term.
 */
#include "stochastic/ScenarioAggregator.hpp"

#include <utility>

#include "core/Leaves.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

std::vector<double> samplesAsDoubles(const StochasticStore& store) {
    std::vector<double> values;
    values.reserve(store.samples.size());
    for (const Value& x : store.samples) values.push_back(x.toDouble());
    return values;
}

ScenarioAggregator::ScenarioAggregator(Env* env, int stage, int storeIndex, const StochasticStore& store,
                                       ScenarioKernel kernel)
    : storeIndex(storeIndex), kernel(kernel) {
    // The body runs after the member initialisers, so compute already finds its kernel set and the
    // other two function pointers null.
    result = new MutableData(env, stage, compute(store));
}

ScenarioAggregator::ScenarioAggregator(Env* env, int stage, int storeIndex, RankedScenarioKernel kernel, int rank,
                                       bool largest)
    : storeIndex(storeIndex), rankedKernel(kernel), rank(rank), largest(largest) {
    // No store is passed here, so no selection runs and no pivot is drawn at construction; the 0
    // stands until the first refresh.
    result = new MutableData(env, stage, Value(0L));
}

ScenarioAggregator::ScenarioAggregator(Env* env, int stage, int storeIndex, const StochasticStore& store,
                                       ThresholdScenarioKernel kernel, Term* threshold, int comparison)
    : storeIndex(storeIndex), thresholdKernel(kernel), thresholdTerm(threshold), comparison(comparison) {
    result = new MutableData(env, stage, compute(store));
}

ScenarioAggregator::ScenarioAggregator(Env* env, int stage, int storeIndex, const StochasticStore& store,
                                       ScenarioFunction function)
    : storeIndex(storeIndex), userFunction(std::move(function)) {
    result = new MutableData(env, stage, compute(store));
}

Value ScenarioAggregator::compute(const StochasticStore& store) const {
    if (kernel != nullptr) return kernel(store);
    if (rankedKernel != nullptr) return rankedKernel(rank, store, largest);
    if (thresholdKernel != nullptr) return thresholdKernel(thresholdTerm->value, store, comparison);
    // Reached when all three kernel pointers are null; an empty userFunction would throw
    // std::bad_function_call here.
    return Value(userFunction(samplesAsDoubles(store)));
}

void ScenarioAggregator::refresh(const StochasticStore& store) { result->setValue(compute(store)); }

void ScenarioAggregator::refreshFromStores(const std::vector<StochasticStore>& stores) {
    refresh(stores[static_cast<std::size_t>(storeIndex)]);
}

}  // namespace Nevora_Impl
