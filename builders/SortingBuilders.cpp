// The sorting terms of the environment: one term over the listed terms' main
// terms and, in a stochastic environment, its copies in the scenario
// environment (one per live scenario, or a single one when every listed term
// is deterministic), grouped in a new SortingWrapper.

#include "builders/SortingBuilders.hpp"

#include <vector>

#include "conditions/DoubleSorting.hpp"
#include "conditions/ExtremeSorting.hpp"
#include "conditions/LongSorting.hpp"
#include "core/Env.hpp"
#include "core/HandleObjects.hpp"
#include "core/ScenarioBuild.hpp"

namespace Nevora_Impl {

namespace {

// build(Env*, children) -> Sorting*; fills the wrapper slot of that class.
template <typename Sorting, typename Build>
SortingWrapper* makeSortingOf(Env& env, const std::vector<TermWrapper*>& terms, Sorting* SortingWrapper::*main,
                              std::vector<Sorting*> SortingWrapper::*copies, Build build) {
    Sorting* mainSorting = build(&env, mainTermsOf(terms));
    std::vector<Sorting*> scenarioSortings = buildForScenarios(env, terms, build);
    auto* wrapper = new SortingWrapper(&env);
    wrapper->*main = mainSorting;
    wrapper->*copies = std::move(scenarioSortings);
    return wrapper;
}

}  // namespace

SortingWrapper* makeIntSorting(Env& env, const std::vector<TermWrapper*>& terms) {
    return makeSortingOf(env, terms, &SortingWrapper::longSorting, &SortingWrapper::scenarioLongSortings,
                         [](Env* in, const std::vector<Term*>& children) { return new LongSorting(in, children); });
}

SortingWrapper* makeFloatSorting(Env& env, const std::vector<TermWrapper*>& terms) {
    return makeSortingOf(env, terms, &SortingWrapper::doubleSorting, &SortingWrapper::scenarioDoubleSortings,
                         [](Env* in, const std::vector<Term*>& children) { return new DoubleSorting(in, children); });
}

SortingWrapper* makePartialSorting(Env& env, const std::vector<TermWrapper*>& terms, int topNumber, bool maximize) {
    return makeSortingOf(env, terms, &SortingWrapper::extremeSorting, &SortingWrapper::scenarioExtremeSortings,
                         [=](Env* in, const std::vector<Term*>& children) {
                             return new ExtremeSorting(in, children, topNumber, maximize);
                         });
}

}  // namespace Nevora_Impl
