/*
 * Seeks the largest value; the first update waits for this constructor body, because delivered()
 * has no override during base construction.
 */
#include "terms/MaxTerm.hpp"

namespace Nevora_Impl {

MaxTerm::MaxTerm(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), ExtremumAggregate(env, terms, true) {
    resetValue(update(true));
}

MaxTerm::MaxTerm(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), ExtremumAggregate(env, terms, true, startInactive) {}

}  // namespace Nevora_Impl
