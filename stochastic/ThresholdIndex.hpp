#pragma once

#include <vector>

#include "core/Composite.hpp"
#include "core/Value.hpp"

namespace Nevora_Impl {

// Whether item value x compares to threshold t as `comparison` asks: above 0
// "x is not below t", below 0 "x is not above t" (the Value order: a margin of
// 1e-7 once a double is involved, exact between integral values), 0 "x equals
// t" within the global tolerance, both read as doubles. Undefined flags are
// not looked at.
bool thresholdMatches(const DataStructures::Value& x, const DataStructures::Value& t, int comparison);

// The share of the active items (children 1..m) that compare to the threshold
// (child 0) as `comparison` asks; long 0 while no item is active, never
// undefined. A relative frequency over the live scenarios is one of these over
// the scenario copies of a random term.
//
// It keeps the number of matching items and updates it from the items that
// changed, comparing each one's value before and after the change; element
// switches between two updates are settled in pendingDelta with the item's
// value at the moment of the switch. It recounts when the threshold changed
// or was switched, when more than a third of the children changed, after
// activate, and for update(true).
class ThresholdIndex : public Collection {
public:
    long pendingDelta;
    bool thresholdChanged;
    int comparison;
    long count;
    DataStructures::Value result;

    // terms: the threshold first, then the items; all active.
    ThresholdIndex(Env* env, const std::vector<Term*>& terms, int comparison);

    void childChanged(int slot) override;
    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

protected:
    void foldIn(int i) override;
    void takeOut(int i) override;

private:
    bool matches(int slot) const;
    void recount();
    DataStructures::Value finish(bool notify);
};

}  // namespace Nevora_Impl
