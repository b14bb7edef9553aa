/*
 * Feeds squares into the inherited running sum and takes the root only on delivery: elements 3 and
 * 4 give total 25 and value 5.0.
 */
#include "terms/Norm2.hpp"

#include "terms/OverflowSafe.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

Norm2::Norm2(Env* env, const std::vector<Term*>& terms) : EnvObject(env), RunningSumAggregate(env, terms, true) {
    resetValue(update(true));
}

Norm2::Norm2(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), RunningSumAggregate(env, terms, true, startInactive) {}

Value Norm2::contribution(const Value& x) const { return squareOrDouble(x); }

Value Norm2::statistic(int activeCount) const {
    (void)activeCount;
    return total.squareRoot();
}

}  // namespace Nevora_Impl
