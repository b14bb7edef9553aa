#pragma once

#include <vector>

#include "terms/OrderSelection.hpp"

namespace Nevora_Impl {

// The conditional value at risk: the mean of the k + 1 smallest (or, with
// largest, largest) element values, k from the rank term rounded and clamped
// to 1 .. count - 1, so that at least two values are averaged when there are
// two elements. The position output is the position of the last value taken.
// children: the rank term, then the elements. Every update selects anew.
class CVAR : public OrderSelection {
public:
    CVAR(Env* env, const std::vector<Term*>& children, bool largest);

    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

protected:
    int clampedRank(double rounded) const override;
};

}  // namespace Nevora_Impl
