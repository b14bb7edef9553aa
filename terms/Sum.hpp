#pragma once

#include <vector>

#include "core/Value.hpp"
#include "terms/ConditionalElements.hpp"
#include "terms/RunningSum.hpp"

namespace Nevora_Impl {

// The sum of the active elements: a long while every term of it is integral,
// a double once a double enters; long 0 over no element. Undefined while an
// active element is (an undefined element entering, leaving or changing makes
// the update a full pass). The sum is kept as RunningSum keeps it, in the
// Value operations (an integral sum wraps as a long does); the running sum is
// the term's value and its flag the term's.
class Sum : public RunningSum<Sum, ValueArithmetic> {
public:
    // Every element active.
    Sum(Env* env, const std::vector<Term*>& terms);
    // No element active and no value computed yet (see ConditionalElements).
    Sum(Env* env, const std::vector<Term*>& terms, StartInactive);
    // The interval-conditioned forms are built by makeIntervalAggregate.

private:
    friend class RunningSum<Sum, ValueArithmetic>;

    // Each element adds itself.
    static const DataStructures::Value& contribution(const DataStructures::Value& x) { return x; }
    const DataStructures::Value& delivered() const { return total; }
};

}  // namespace Nevora_Impl
