#pragma once

#include <vector>

#include "terms/RunningSumAggregate.hpp"

namespace Nevora_Impl {

// The arithmetic mean of the active elements: always a double (over the
// longs 2 and 4 it is 3.0), long 0 over no active element. Undefined when the
// running sum is.
class Mean : public RunningSumAggregate {
public:
    // Every element active.
    Mean(Env* env, const std::vector<Term*>& terms);
    // No element active and no value computed yet (see ConditionalElements).
    Mean(Env* env, const std::vector<Term*>& terms, StartInactive);

protected:
    DataStructures::Value contribution(const DataStructures::Value& x) const override;
    DataStructures::Value statistic(int activeCount) const override;
};

}  // namespace Nevora_Impl
