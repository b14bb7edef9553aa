#pragma once

#include <vector>

#include "terms/RunningSumAggregate.hpp"

namespace Nevora_Impl {

// The sum of the absolute values of the active elements: a long while every
// element is integral, else a double; long 0 over no active element.
class Norm1 : public RunningSumAggregate {
public:
    // Every element active.
    Norm1(Env* env, const std::vector<Term*>& terms);
    // No element active and no value computed yet (see ConditionalElements).
    Norm1(Env* env, const std::vector<Term*>& terms, StartInactive);

protected:
    DataStructures::Value contribution(const DataStructures::Value& x) const override;
    DataStructures::Value statistic(int activeCount) const override;
};

}  // namespace Nevora_Impl
