/*
 * Turns the inherited running sum of the plain element values into their mean, dividing only when
 * the value is delivered.
 */
#include "terms/Mean.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

Mean::Mean(Env* env, const std::vector<Term*>& terms) : EnvObject(env), RunningSumAggregate(env, terms, false) {
    resetValue(update(true));
}

Mean::Mean(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), RunningSumAggregate(env, terms, false, startInactive) {}

Value Mean::contribution(const Value& x) const { return x; }

Value Mean::statistic(int activeCount) const {
    // Keeps the division below from a zero count.
    if (activeCount == 0) return Value(0L);
    Value mean(total.toDouble() / activeCount);
    mean.undefined = total.undefined;
    return mean;
}

}  // namespace Nevora_Impl
