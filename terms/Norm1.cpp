/*
 * Feeds absolute values into the inherited running sum and delivers that sum unchanged, flag
 * included.
 */
#include "terms/Norm1.hpp"

#include "terms/OverflowSafe.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

Norm1::Norm1(Env* env, const std::vector<Term*>& terms) : EnvObject(env), RunningSumAggregate(env, terms, true) {
    resetValue(update(true));
}

Norm1::Norm1(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), RunningSumAggregate(env, terms, true, startInactive) {}

// LONG_MIN, whose magnitude no long holds, contributes the double 2^63.
Value Norm1::contribution(const Value& x) const { return absoluteOrDouble(x); }

Value Norm1::statistic(int activeCount) const {
    (void)activeCount;
    return total;
}

}  // namespace Nevora_Impl
