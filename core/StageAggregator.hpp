#pragma once

#include <vector>

#include "core/StochasticStore.hpp"

namespace Nevora_Impl {

// What the stochastic evaluation needs of a record that aggregates the samples
// of a store when its stage begins (the scenario aggregates): the environment
// keeps such records per stage, owns them and refreshes each one once every
// sample of the aggregated term has been stored.
class StageAggregator {
public:
    virtual ~StageAggregator() = default;
    // Recomputes the record's result from the environment's stores and
    // propagates the change.
    virtual void refreshFromStores(const std::vector<StochasticStore>& stores) = 0;
};

}  // namespace Nevora_Impl
