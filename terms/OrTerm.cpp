/*
 * Sets up the witness aggregate for a disjunction; only the constructor with every element active
 * computes a value immediately.
 */
#include "terms/OrTerm.hpp"

namespace Nevora_Impl {

OrTerm::OrTerm(Env* env, const std::vector<Term*>& terms) : EnvObject(env), WitnessAggregate(env, terms) {
    resetValue(update(true));
}

OrTerm::OrTerm(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), WitnessAggregate(env, terms, startInactive) {}

}  // namespace Nevora_Impl
