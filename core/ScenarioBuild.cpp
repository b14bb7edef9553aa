#include "core/ScenarioBuild.hpp"

#include <stdexcept>

namespace Nevora_Impl {

std::vector<Term*> mainTermsOf(const std::vector<TermWrapper*>& list) {
    std::vector<Term*> terms;
    terms.reserve(list.size());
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
    return 1;
}

void throwNoScenarioTerms() { throw std::runtime_error("No scenario terms!\n"); }

}  // namespace Nevora_Impl
