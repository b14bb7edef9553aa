#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/Env.hpp"
#include "core/Term.hpp"
#include "core/TermWrapper.hpp"
#include "core/Value.hpp"

// The per-scenario build of a term, in its three forms. Every builder of the
// system makes its wrapper through one of these, so that the scenario terms
// of a new wrapper always follow the same rules:
// - over a list of operands: one term per live scenario over the operands'
//   terms for that scenario, or a single one when every operand's main term
//   is deterministic;
// - over two operands: the operands' existing scenario terms paired one to
//   one, or one single term with each of the other's (TermWrapper::
//   scenarioPairing);
// - over one operand: one term per scenario term of the operand.
// In an environment without scenario environment only the main term is made
// and the wrapper is not registered.
//
// `build` makes one term in the environment it is given; it is called for
// the main environment first, then for the scenario environment, in scenario
// order.
namespace Nevora_Impl {

// The main terms of the operands, in order.
std::vector<Term*> mainTermsOf(const std::vector<TermWrapper*>& list);
// The operands' terms for scenario i (TermWrapper::termForScenario, with its
// internal error 501).
std::vector<Term*> scenarioTermsOf(const std::vector<TermWrapper*>& list, int scenario);
// 1 when every operand's main term is deterministic (or absent), else the
// environment's number of live scenarios.
int listScenarioCount(const Env& env, const std::vector<TermWrapper*>& list);
// Throws std::runtime_error "No scenario terms!\n".
[[noreturn]] void throwNoScenarioTerms();

// A new wrapper over a constant leaf holding `v` and, in a stochastic
// environment, one more constant in the scenario environment that serves
// every scenario; registered there.
TermWrapper* makeConstant(Env& env, const DataStructures::Value& v);

// The scenario counterparts of an object built over a list of operands
// (terms, conditions, sub-models): build(Env*, const std::vector<Term*>&)
// once per live scenario over the operands' terms for that scenario, or once
// when every operand is deterministic; empty without a scenario environment.
// Only the operands in `decisive` decide between one copy and one per live
// scenario (the data of a sub-model, not its condition), while every copy is
// built over all of `list`.
template <class Build>
auto buildForScenarios(Env& env, const std::vector<TermWrapper*>& decisive, const std::vector<TermWrapper*>& list,
                       Build build) {
    using Built = decltype(build(&env, std::vector<Term*>{}));
    std::vector<Built> built;
    Env* scenarioEnv = env.scenarioEnv.get();
    if (scenarioEnv == nullptr) return built;
    const int count = listScenarioCount(env, decisive);
    built.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) built.push_back(build(scenarioEnv, scenarioTermsOf(list, i)));
    return built;
}

// Every operand decides.
template <class Build>
auto buildForScenarios(Env& env, const std::vector<TermWrapper*>& list, Build build) {
    return buildForScenarios(env, list, list, build);
}

// A new wrapper over build(Env*, const std::vector<Term*>&) -> Term* in the
// main environment and its scenario terms; registered in a stochastic
// environment.
template <class Build>
TermWrapper* buildListWrapper(Env& env, const std::vector<TermWrapper*>& list, Build build) {
    auto* wrapper = new TermWrapper(&env);
    wrapper->mainTerm = build(&env, mainTermsOf(list));
    if (!env.scenarioEnv) return wrapper;
    for (Term* t : buildForScenarios(env, list, build)) wrapper->scenarioTerms.push_back(t);
    env.registerWrapper(wrapper);
    return wrapper;
}

// build(Env*, Term* left, Term* right) -> Term*. An operand without main
// term gives an empty wrapper (in the left operand's environment).
template <class Build>
TermWrapper* buildPairedWrapper(TermWrapper& left, TermWrapper& right, Build build) {
    Env* env = nullptr;
    Env* scenarioEnv = nullptr;
    const int code = left.scenarioPairing(right, env, scenarioEnv);
    if (code == TermWrapper::noMainTerm) return new TermWrapper(left.env);
    auto* wrapper = new TermWrapper(env);
    wrapper->mainTerm = build(env, left.mainTerm, right.mainTerm);
    if (code == TermWrapper::noScenarios) return wrapper;
    const auto& l = left.scenarioTerms;
    const auto& r = right.scenarioTerms;
    const std::size_t count = std::max(l.size(), r.size());
    for (std::size_t i = 0; i < count; ++i) {
        Term* a = l.size() > 1 ? l[i] : l[0];
        Term* b = r.size() > 1 ? r[i] : r[0];
        wrapper->scenarioTerms.push_back(build(scenarioEnv, a, b));
    }
    env->registerWrapper(wrapper);
    return wrapper;
}

// build(Env*, Term* operand) -> Term*. An operand without main term gives an
// empty wrapper; in a stochastic environment an operand without scenario
// terms is refused ("No scenario terms!\n") before anything is built.
template <class Build>
TermWrapper* buildEachScenarioWrapper(TermWrapper& operand, Build build) {
    if (operand.mainTerm == nullptr) return new TermWrapper(operand.env);
    Env* env = operand.mainTerm->env;
    Env* scenarioEnv = env->scenarioEnv.get();
    if (scenarioEnv != nullptr && operand.scenarioTerms.empty()) throwNoScenarioTerms();
    auto* wrapper = new TermWrapper(env);
    wrapper->mainTerm = build(env, operand.mainTerm);
    if (scenarioEnv == nullptr) return wrapper;
    for (Term* s : operand.scenarioTerms) wrapper->scenarioTerms.push_back(build(scenarioEnv, s));
    env->registerWrapper(wrapper);
    return wrapper;
}

}  // namespace Nevora_Impl
