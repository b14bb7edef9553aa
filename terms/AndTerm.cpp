/*
 * Settles a first value silently when all elements start active; the inactive form leaves that to
 * the connect steps.
 */
#include "terms/AndTerm.hpp"

namespace Nevora_Impl {

AndTerm::AndTerm(Env* env, const std::vector<Term*>& terms) : EnvObject(env), WitnessAggregate(env, terms) {
    resetValue(update(true));
}

AndTerm::AndTerm(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), WitnessAggregate(env, terms, startInactive) {}

}  // namespace Nevora_Impl
