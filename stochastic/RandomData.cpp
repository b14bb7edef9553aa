/*
 * Spreads one arranged sample over the main environment, a new store and the scenario environment.
 * One template does the work for doubles, longs and bools, with two converters deciding how a
 * value appears in the main data term and how it appears in the store and scenario terms. The
 * tables are then updated so that the main data term can be matched with its store.
 */
#include "stochastic/RandomData.hpp"

#include <stdexcept>

#include "core/Env.hpp"
#include "core/Leaves.hpp"

namespace Nevora_Impl {
namespace {

using DataStructures::Value;

template <typename T, typename MainValue, typename SampleValue>
RandomDataTerms build(StochasticTables& tables, const std::vector<T>& arranged, MainValue mainValue,
                      SampleValue sampleValue) {
    if (tables.scenarioEnv == nullptr)
        throw std::runtime_error(randomDataWithoutScenarios);
    RandomDataTerms terms;
    // Read before the main data term is constructed; the same number is paired with the store in
    // stageDataTerms below.
    const int leaf = static_cast<int>(tables.env.leaves.size());
    terms.mainTerm = new MutableData(&tables.env, 0, mainValue(arranged[0]));
    terms.mainTerm->deterministic = false;

    const int storeIndex = static_cast<int>(tables.stores.size());
    tables.stores.emplace_back();
    StochasticStore& store = tables.stores.back();
    store.stage = 0;
    store.multiSample = tables.resolution > 1;
    if (store.multiSample) store.samples.reserve(tables.resolution);

    // Every scenario data term stays deterministic: it is fixed within its
    // own scenario.
    for (int i = 0; i < tables.activeScenarios; ++i) {
        // With resolution 5 and 3 live scenarios, values 0 to 2 go to both the store and a
        // scenario term, while values 3 and 4 reach the store only through the next loop.
        const Value v = sampleValue(arranged[i]);
        store.recordSample(v);
        terms.scenarioTerms.push_back(new MutableData(tables.scenarioEnv, 0, v));
    }
    for (int i = tables.activeScenarios; i < tables.resolution; ++i) store.recordSample(sampleValue(arranged[i]));

    tables.stageDataTerms[0].emplace_back(leaf, storeIndex);
    // The list is copied, not moved, because the caller still receives the same pointers in terms.
    tables.liveScenarioValues.push_back(terms.scenarioTerms);
    return terms;
}

Value asDouble(double x) { return Value(x); }
Value asLong(long x) { return Value(x); }
Value asBool(bool x) { return Value(x); }
Value asBit(bool x) { return Value(x ? 1L : 0L); }

}  // namespace

RandomDataTerms buildRandomData(StochasticTables& tables, const std::vector<double>& arranged) {
    return build(tables, arranged, asDouble, asDouble);
}

RandomDataTerms buildRandomData(StochasticTables& tables, const std::vector<long>& arranged) {
    return build(tables, arranged, asLong, asLong);
}

RandomDataTerms buildRandomData(StochasticTables& tables, const std::vector<bool>& arranged) {
    return build(tables, arranged, asBool, asBit);
}

}  // namespace Nevora_Impl
