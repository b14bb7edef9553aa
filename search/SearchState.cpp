/*
 * Forwards the environment's virtual search hooks to free functions and manages the memory of the
 * move predictors. Building the predictors reads the parameter table held by the same state, so
 * the table must have its values before createMoveModels runs. Creation and release are meant to
 * alternate, with null slots in between.
 */
#include "search/SearchState.hpp"

#include "core/Env.hpp"
#include "search/LearnParam.hpp"
#include "search/MoveProposals.hpp"
#include "search/WeightedTarget.hpp"

namespace Nevora_Impl {

SearchState::SearchState() : ParameterTable(std::make_unique<double[]>(parameterTableSize)) {
    // A count of 0 is not userParameterCount, so the defaults are installed and the null pointer
    // is never read.
    setParameterTable(ParameterTable.get(), 0, nullptr);
}

SearchState::~SearchState() {
    for (Dialectic::LP* model : moveModels) delete model;
}

double SearchState::preferredValue(Env& env, int i, bool sampled) {
    // The qualified name matters: the bare one would find this member again and recurse without
    // end.
    return Nevora_Impl::preferredValue(env, i, sampled);
}

std::vector<int> SearchState::chooseMoveVariables(Env& env, int a, int b, bool sampled) {
    return Nevora_Impl::chooseMoveVariables(env, a, b, sampled);
}

std::vector<double> SearchState::variablePriorities(Env& env, bool sampled) {
    return Nevora_Impl::variablePriorities(env, sampled);
}

void SearchState::buildTargetTerms(Env& env) { Nevora_Impl::buildTargetTerms(env); }

bool SearchState::buildViolationTerms(Env& env) { return Nevora_Impl::buildViolationTerms(env); }

SearchState& searchStateOf(Env& env) {
    if (!env.searchState) env.searchState = std::make_unique<SearchState>();
    // The search room is the only maker of the environment's search state.
    return static_cast<SearchState&>(*env.searchState);
}

void createMoveModels(Env& env) {
    SearchState& state = searchStateOf(env);
    // Built in full before any slot is filled, so a failed allocation leaves
    // no half-made set behind.
    std::array<std::unique_ptr<Dialectic::LP>, moveModelCount> made;
    const double* table = state.ParameterTable.get();
    // Each model gets a pointer to its own 12 coefficients; model 2 starts at entry 24.
    for (int k = 0; k < moveModelCount; ++k)
        made[k] = std::make_unique<Dialectic::LP>(table + coefficientsPerModel * k);
    // Releasing cannot throw. Old slot values are overwritten without a delete, so
    // deleteMoveModels must have emptied them.
    for (int k = 0; k < moveModelCount; ++k) state.moveModels[k] = made[k].release();
}

void deleteMoveModels(Env& env) {
    for (Dialectic::LP*& model : searchStateOf(env).moveModels) {
        delete model;
        // The loop variable is a reference, so this clears the slot itself and the destructor
        // cannot delete the model twice.
        model = nullptr;
    }
}

}  // namespace Nevora_Impl
