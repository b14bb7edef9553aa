#pragma once

#include <vector>

#include "core/Cancellation.hpp"
#include "core/Composite.hpp"
#include "core/Value.hpp"
#include "terms/ConditionalElements.hpp"

namespace Nevora_Impl {

// The sum of the active elements: a long while every term of it is integral,
// a double once a double enters; long 0 over no element. Undefined while an
// active element is (an undefined element entering, leaving or changing makes
// the update a full pass).
class Sum : public Collection {
public:
    // Elements switched on minus elements switched off since the last update.
    DataStructures::Value pending;
    // The running sum; its flag is the term's.
    DataStructures::Value total;
    // The rounding of `total` and `pending` since the last recount: when it
    // matters against the total, the update recounts.
    RoundingLedger ledger;

    // Every element active.
    Sum(Env* env, const std::vector<Term*>& terms);
    // No element active and no value computed yet (see ConditionalElements).
    Sum(Env* env, const std::vector<Term*>& terms, StartInactive);
    // The interval-conditioned forms are built by makeIntervalAggregate.

    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

protected:
    void foldIn(int i) override;
    void takeOut(int i) override;

private:
    void recountActive();
};

}  // namespace Nevora_Impl
