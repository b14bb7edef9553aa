#pragma once

#include <vector>

#include "core/Value.hpp"
#include "terms/ConditionalElements.hpp"
#include "terms/RunningSum.hpp"

namespace Nevora_Impl {

// Base of the aggregates that keep one running sum of a per-element
// contribution (the element itself, its absolute value or its square) and
// derive their value from that sum and the number of active elements: Mean,
// AveAbsValue, RMSV, Norm1 and Norm2. The sum is kept as RunningSum keeps it.
//
// Integral sums stay exact longs; a double entering, or a sum or square that
// leaves the long range, makes them doubles.
class RunningSumAggregate : public RunningSum<RunningSumAggregate, OverflowSafeArithmetic> {
public:
    // The delivered value.
    DataStructures::Value result;

protected:
    // clampsAtZero: the contributions are never negative, so an incremental
    // sum below 0 is rounding drift and is cut back to 0.
    RunningSumAggregate(Env* env, const std::vector<Term*>& terms, bool clampsAtZero);
    RunningSumAggregate(Env* env, const std::vector<Term*>& terms, bool clampsAtZero, StartInactive);

    // What one element with value x adds to the sum.
    virtual DataStructures::Value contribution(const DataStructures::Value& x) const = 0;
    // The value from `total` and the number of active elements.
    virtual DataStructures::Value statistic(int activeCount) const = 0;

private:
    friend class RunningSum<RunningSumAggregate, OverflowSafeArithmetic>;

    const DataStructures::Value& delivered();
};

}  // namespace Nevora_Impl
