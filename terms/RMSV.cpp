/*
 * Derives a root mean square from the running total of squares: elements 3 and 4 give total 25,
 * mean square 12.5 and a result near 3.54.
 */
#include "terms/RMSV.hpp"

#include "terms/OverflowSafe.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

RMSV::RMSV(Env* env, const std::vector<Term*>& terms) : EnvObject(env), RunningSumAggregate(env, terms, true) {
    resetValue(update(true));
}

RMSV::RMSV(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), RunningSumAggregate(env, terms, true, startInactive) {}

Value RMSV::contribution(const Value& x) const { return squareOrDouble(x); }

Value RMSV::statistic(int activeCount) const {
    if (activeCount == 0) return Value(0L);
    Value meanSquare(total.toDouble() / activeCount);
    // The division works on a plain double, so the flag has to be carried over by hand.
    meanSquare.undefined = total.undefined;
    return meanSquare.squareRoot();
}

}  // namespace Nevora_Impl
