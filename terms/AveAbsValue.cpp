/*
 * Supplies the running sum with absolute values and turns its total into their mean.
 */
#include "terms/AveAbsValue.hpp"

#include <algorithm>

#include "terms/OverflowSafe.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

AveAbsValue::AveAbsValue(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), RunningSumAggregate(env, terms, false) {
    resetValue(update(true));
}

AveAbsValue::AveAbsValue(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), RunningSumAggregate(env, terms, false, startInactive) {}

Value AveAbsValue::contribution(const Value& x) const { return absoluteOrDouble(x); }

Value AveAbsValue::statistic(int activeCount) const {
    // Returns before a division by zero and without looking at the flag of total: the mean over
    // nothing is a defined long 0.
    if (activeCount == 0) return Value(0L);
    // Rounding drift of the incremental sum must not make the mean negative.
    Value mean(std::max(total.toDouble(), 0.0) / activeCount);
    // The new mean does not carry the flag of the sum, so it is copied. A total of 6 over 4
    // elements gives 1.5, a drifted -1e-17 gives 0.
    mean.undefined = total.undefined;
    return mean;
}

}  // namespace Nevora_Impl
