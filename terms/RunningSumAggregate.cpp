/*
 * Lets the derived class's statistic turn the running sum into the term's value, held in `result`
 * so that the returned reference outlives the call.
 */
#include "terms/RunningSumAggregate.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

// No first update here: contribution and statistic are still pure virtual at this stage.
RunningSumAggregate::RunningSumAggregate(Env* env, const std::vector<Term*>& terms, bool clampsAtZero)
    : EnvObject(env), RunningSum(env, terms, clampsAtZero), result(0L) {}

RunningSumAggregate::RunningSumAggregate(Env* env, const std::vector<Term*>& terms, bool clampsAtZero,
                                         StartInactive)
    : EnvObject(env), RunningSum(env, terms, clampsAtZero, startInactive), result(0L) {}

const Value& RunningSumAggregate::delivered() {
    result = statistic(activeChildren.size);
    return result;
}

}  // namespace Nevora_Impl
