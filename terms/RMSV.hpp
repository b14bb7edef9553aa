#pragma once

#include <vector>

#include "terms/RunningSumAggregate.hpp"

namespace Nevora_Impl {

// The root mean square of the active elements: a double, long 0 over no
// active element. Undefined when the running sum of squares is.
class RMSV : public RunningSumAggregate {
public:
    // Every element active.
    RMSV(Env* env, const std::vector<Term*>& terms);
    // No element active and no value computed yet (see ConditionalElements).
    RMSV(Env* env, const std::vector<Term*>& terms, StartInactive);

protected:
    DataStructures::Value contribution(const DataStructures::Value& x) const override;
    DataStructures::Value statistic(int activeCount) const override;
};

}  // namespace Nevora_Impl
