#pragma once

#include <vector>

#include "core/Composite.hpp"
#include "core/Value.hpp"
#include "terms/ConditionalElements.hpp"

namespace Nevora_Impl {

// The smallest active element, as a full copy of its value (kind and flag).
// Values compare with the ordering margin of Value, so among equal values the
// element met first keeps the place. Over no active element, or when none is
// below 1e20, the value is the double 1e20 marked undefined.
//
// An element that changed or was switched on can only improve the minimum, so
// most updates cost no scan; a full scan runs when the minimum element got
// worse or left, when many elements changed, or when forced.
class MinTerm : public Collection {
public:
    // The smallest value among the elements switched on since the last
    // update; the double 1e20 when none.
    DataStructures::Value candidate;
    bool rescan;
    // Element index of the current minimum; -1 when none.
    int bestIndex;
    // Element index of the candidate; -1 when none.
    int candidateIndex;
    DataStructures::Value best;

    MinTerm(Env* env, const std::vector<Term*>& terms);
    // No element active and no value computed yet (see ConditionalElements).
    MinTerm(Env* env, const std::vector<Term*>& terms, StartInactive);

    void childChanged(int slot) override;
    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

protected:
    void foldIn(int i) override;
    void takeOut(int i) override;

private:
    void scanActive();
    DataStructures::Value finish(bool notify);
};

}  // namespace Nevora_Impl
