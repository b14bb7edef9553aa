/*
 * Registers wrappers with their environment and resolves which scenario terms an operation uses.
 * termForScenario serves one index, while scenarioPairing compares two operands and tells the
 * caller how their scenario lists line up. Operands that cannot be paired end in an exception.
 */
#include "core/TermWrapper.hpp"

#include <iostream>
#include <stdexcept>

#include "core/Env.hpp"
#include "core/InternalError.hpp"
#include "core/Term.hpp"

namespace Nevora_Impl {
namespace {

[[noreturn]] void throwMissingScenario(int i, std::size_t count) {
    std::cout << i << " <> " << count << "\n";
    throwInternalError(501, "Nevora Internal Error! Please report 501 to ", "\n");
}

}  // namespace

TermWrapper::TermWrapper(Env* env) : EnvObject(env) {
    if (env != nullptr) env->wrappers.push_back(this);
}

void TermWrapper::attach(Env* e) {
    if (e == nullptr) return;
    env = e;
    e->wrappers.push_back(this);
}

Term* TermWrapper::termForScenario(int i) const {
    const std::size_t n = scenarioTerms.size();
    // The unsigned cast folds both bounds into one comparison: -1 becomes 4294967295 and fails it.
    if (static_cast<std::size_t>(static_cast<unsigned>(i)) < n) return scenarioTerms[static_cast<std::size_t>(i)];
    // A lone term stands for all scenarios, whatever the index.
    if (n == 1) return scenarioTerms[0];
    throwMissingScenario(i, n);
}

Term* TermWrapper::firstScenarioTerm() const {
    if (scenarioTerms.empty()) throwMissingScenario(0, 0);
    return scenarioTerms[0];
}

// env and scenarioEnv are outputs: noMainTerm leaves both untouched, and noScenarios leaves
// scenarioEnv null.
int TermWrapper::scenarioPairing(const TermWrapper& right, Env*& env, Env*& scenarioEnv) const {
    if (mainTerm == nullptr || right.mainTerm == nullptr) return noMainTerm;
    env = mainTerm->env;
    if (right.mainTerm->env != env)
        throw std::runtime_error("Created operator on two terms that do not belong to the same enviornment.\n");
    scenarioEnv = env->scenarioEnv.get();
    if (scenarioEnv == nullptr) return noScenarios;
    const std::size_t nL = scenarioTerms.size();
    const std::size_t nR = right.scenarioTerms.size();
    if (nL == 0 || nR == 0) throw std::runtime_error("No scenario terms!\n");
    // Empty lists are ruled out above, so <= 1 means exactly one: sizes 1 and 8 give rightSeveral,
    // 8 and 5 throw.
    if (nL <= 1) return nR <= 1 ? bothSingle : rightSeveral;
    if (nR <= 1) return leftSeveral;
    if (nR == nL) return bothSeveral;
    throw std::runtime_error("Error in TermWrapper: Terms execute differing numbers of scenarios\n");
}

}  // namespace Nevora_Impl
