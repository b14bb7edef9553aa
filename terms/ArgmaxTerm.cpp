/*
 * Turns the extremum search of the base class into a position: update finds bestIndex, and finish
 * asks delivered for the value to commit.
 */
#include "terms/ArgmaxTerm.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

ArgmaxTerm::ArgmaxTerm(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), ExtremumAggregate(env, terms, true), result(0L) {
    // Must run in this body: update calls delivered, and a call from the base constructor would
    // not reach this override.
    resetValue(update(true));
}

ArgmaxTerm::ArgmaxTerm(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), ExtremumAggregate(env, terms, true, startInactive), result(0L) {}

Value ArgmaxTerm::delivered() {
    // Built from the index alone, so the undefined flag that best gets over no element is not
    // passed on.
    result = Value(static_cast<long>(bestIndex));
    return result;
}

ArgminTerm::ArgminTerm(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), ExtremumAggregate(env, terms, false), result(0L) {
    resetValue(update(true));
}

ArgminTerm::ArgminTerm(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), ExtremumAggregate(env, terms, false, startInactive), result(0L) {}

Value ArgminTerm::delivered() {
    result = Value(static_cast<long>(bestIndex));
    return result;
}

}  // namespace Nevora_Impl
