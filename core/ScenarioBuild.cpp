/*
 * Shared pieces of wrapper building: gathering the operands' terms for one environment, deciding
 * how many scenario copies they call for, and making constant wrappers.
 */
#include "core/ScenarioBuild.hpp"

#include <stdexcept>

#include "core/Leaves.hpp"

namespace Nevora_Impl {

std::vector<Term*> mainTermsOf(const std::vector<TermWrapper*>& list) {
    std::vector<Term*> terms;
    terms.reserve(list.size());
    // An operand without main term passes on as a null pointer, so places still match those of the
    // list.
    for (const TermWrapper* w : list) terms.push_back(w->mainTerm);
    return terms;
}

std::vector<Term*> scenarioTermsOf(const std::vector<TermWrapper*>& list, int scenario) {
    std::vector<Term*> terms;
    terms.reserve(list.size());
    for (const TermWrapper* w : list) terms.push_back(w->termForScenario(scenario));
    return terms;
}

int listScenarioCount(const Env& env, const std::vector<TermWrapper*>& list) {
    for (const TermWrapper* w : list)
        if (w->mainTerm != nullptr && !w->mainTerm->deterministic) return env.activeScenarios;
    // An empty list ends here too, so an object without operands gets one scenario copy.
    return 1;
}

void throwNoScenarioTerms() { throw std::runtime_error("No scenario terms!\n"); }

TermWrapper* makeConstant(Env& env, const DataStructures::Value& v) {
    auto* wrapper = new TermWrapper(&env);
    wrapper->mainTerm = new ConstantData(&env, v);
    if (env.scenarioEnv) {
        wrapper->scenarioTerms.push_back(new ConstantData(env.scenarioEnv.get(), v));
        env.registerWrapper(wrapper);
    }
    return wrapper;
}

}  // namespace Nevora_Impl
