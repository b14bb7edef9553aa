#pragma once

#include <vector>

#include "core/Cancellation.hpp"
#include "core/Composite.hpp"
#include "core/Value.hpp"
#include "terms/ConditionalElements.hpp"

namespace Nevora_Impl {

// Base of the aggregates that keep one running sum of a per-element
// contribution (the element itself, its absolute value or its square) and
// derive their value from that sum and the number of active elements: Mean,
// AveAbsValue, RMSV, Norm1 and Norm2.
//
// A change of k elements costs O(k): each changed element adds the difference
// of its contributions at its value and its previous value, and elements
// switched on or off since the last update add or take out their contribution
// at their current value through `pending`. An element that changed and was
// switched off before the same update therefore leaves by exactly the
// contribution that was counted for it. The sum is undefined while an active
// element is: an undefined element entering, leaving or changing makes the
// update a full pass.
//
// Integral sums stay exact longs; a double entering, or a sum or square that
// leaves the long range, makes them doubles.
class RunningSumAggregate : public Collection {
public:
    // Contributions switched on minus contributions switched off since the
    // last update; long 0 when none.
    DataStructures::Value pending;
    // The running sum over the active elements.
    DataStructures::Value total;
    // The delivered value.
    DataStructures::Value result;

    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

protected:
    // clampsAtZero: the contributions are never negative, so an incremental
    // sum below 0 is rounding drift and is cut back to 0.
    RunningSumAggregate(Env* env, const std::vector<Term*>& terms, bool clampsAtZero);
    RunningSumAggregate(Env* env, const std::vector<Term*>& terms, bool clampsAtZero, StartInactive);

    // What one element with value x adds to the sum.
    virtual DataStructures::Value contribution(const DataStructures::Value& x) const = 0;
    // The value from `total` and the number of active elements.
    virtual DataStructures::Value statistic(int activeCount) const = 0;

    void foldIn(int i) override;
    void takeOut(int i) override;

private:
    bool clampsAtZero_;
    // The rounding of `total` and `pending` since the last recount: when it
    // matters against the total, the update recounts.
    RoundingLedger ledger;

    DataStructures::Value finish(bool notify);
};

}  // namespace Nevora_Impl
