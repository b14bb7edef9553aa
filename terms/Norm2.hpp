#pragma once

#include <vector>

#include "terms/RunningSumAggregate.hpp"

namespace Nevora_Impl {

// The Euclidean norm of the active elements, the root of their sum of
// squares: a double, 0.0 over no active element.
class Norm2 : public RunningSumAggregate {
public:
    // Every element active.
    Norm2(Env* env, const std::vector<Term*>& terms);
    // No element active and no value computed yet (see ConditionalElements).
    Norm2(Env* env, const std::vector<Term*>& terms, StartInactive);

protected:
    DataStructures::Value contribution(const DataStructures::Value& x) const override;
    DataStructures::Value statistic(int activeCount) const override;
};

}  // namespace Nevora_Impl
