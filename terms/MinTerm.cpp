/*
 * Seeks the smallest value; the first update runs in this constructor body, once delivered() can
 * reach its override here.
 */
#include "terms/MinTerm.hpp"

namespace Nevora_Impl {

MinTerm::MinTerm(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), ExtremumAggregate(env, terms, false) {
    resetValue(update(true));
}

MinTerm::MinTerm(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), ExtremumAggregate(env, terms, false, startInactive) {}

}  // namespace Nevora_Impl
