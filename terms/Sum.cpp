/*
 * Starts the running sum in which each element adds itself; negative totals are legitimate, so
 * clamping is off.
 */
#include "terms/Sum.hpp"

namespace Nevora_Impl {

Sum::Sum(Env* env, const std::vector<Term*>& terms) : EnvObject(env), RunningSum(env, terms, false) {
    resetValue(update(true));
}

Sum::Sum(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), RunningSum(env, terms, false, startInactive) {}

}  // namespace Nevora_Impl
