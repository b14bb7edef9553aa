#pragma once

#include <vector>

#include "core/Value.hpp"
#include "terms/ConditionalElements.hpp"
#include "terms/RunningSum.hpp"

namespace Nevora_Impl {

// The sum of the active elements: a long while every term of it is integral,
// a double once a double enters; long 0 over no element. Undefined while an
// active element is (an undefined element entering, leaving or changing makes
// the update a full pass). The sum is kept as RunningSum keeps it; an
// integral sum that leaves the long range continues as a double instead of
// wrapping, which would make it depend on the order of the changes once a
// double joins it. The running sum is the term's value and its flag the
// term's.
class Sum : public RunningSum<Sum, OverflowSafeArithmetic> {
public:
    // Every element active.
    Sum(Env* env, const std::vector<Term*>& terms);
    // No element active and no value computed yet (see ConditionalElements).
    Sum(Env* env, const std::vector<Term*>& terms, StartInactive);
    // The interval-conditioned forms are built by makeIntervalAggregate.

private:
    friend class RunningSum<Sum, OverflowSafeArithmetic>;

    // Each element adds itself.
    static const DataStructures::Value& contribution(const DataStructures::Value& x) { return x; }
    const DataStructures::Value& delivered() const { return total; }
};

}  // namespace Nevora_Impl
