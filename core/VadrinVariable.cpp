/*
 * Passes numbers chosen by the search to the VariableTerm objects behind one wrapper; the main and
 * the scenario term are set by separate calls, so setting one leaves the other as it was.
 */
#include "core/VadrinVariable.hpp"

#include "core/Env.hpp"
#include "core/TermWrapper.hpp"
#include "core/VariableTerm.hpp"

namespace Nevora_Impl {

VadrinVariable::VadrinVariable(Env* env, int kind, double lower, double upper, TermWrapper* wrapper)
    : EnvObject(env), Dialectic::Variable(kind, lower, upper), wrapper(wrapper) {}

VadrinVariable::VadrinVariable(Env* env, TermWrapper* wrapper) : EnvObject(env), wrapper(wrapper) {}

void VadrinVariable::attach(Env* e) {
    if (e == nullptr) return;
    env = e;
    e->wrappers.push_back(this);
}

// The cast is unchecked: mainTerm must be non-null and really a VariableTerm.
void VadrinVariable::setTermValue(double x) { static_cast<VariableTerm*>(wrapper->mainTerm)->setValue(x); }

void VadrinVariable::setScenarioTermValue(double x) {
    static_cast<VariableTerm*>(wrapper->firstScenarioTerm())->setValue(x);
}

}  // namespace Nevora_Impl
