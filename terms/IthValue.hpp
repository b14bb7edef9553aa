#pragma once

#include <vector>

#include "terms/OrderSelection.hpp"

namespace Nevora_Impl {

// The k-th smallest (or, with largest, k-th largest) element value, k from the
// rank term rounded and clamped to 0 .. count - 1; 0-based. children: the rank
// term, then the elements.
//
// An update skips the selection when the rank term and the selected element
// are unchanged and at most four other elements changed without meeting the
// selected value, as many crossing it upwards as downwards: the selected
// element then keeps its rank. No selection is skipped while an element is,
// or becomes, undefined.
class IthValue : public OrderSelection {
public:
    IthValue(Env* env, const std::vector<Term*>& children, bool largest);

    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

protected:
    int clampedRank(double rounded) const override;

private:
    bool rankKept() const;
};

}  // namespace Nevora_Impl
