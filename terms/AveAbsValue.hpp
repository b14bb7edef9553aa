#pragma once

#include <vector>

#include "terms/RunningSumAggregate.hpp"

namespace Nevora_Impl {

// The mean of the absolute values of the active elements: a double, long 0
// over no active element. Undefined when the running sum is.
class AveAbsValue : public RunningSumAggregate {
public:
    // Every element active.
    AveAbsValue(Env* env, const std::vector<Term*>& terms);
    // No element active and no value computed yet (see ConditionalElements).
    AveAbsValue(Env* env, const std::vector<Term*>& terms, StartInactive);

protected:
    DataStructures::Value contribution(const DataStructures::Value& x) const override;
    DataStructures::Value statistic(int activeCount) const override;
};

}  // namespace Nevora_Impl
