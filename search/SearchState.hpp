#pragma once

#include <array>
#include <memory>
#include <vector>

#include "core/SearchStateBase.hpp"
#include "search/SearchParameters.hpp"

namespace Dialectic {
class LP;
}

namespace Nevora_Impl {

class Env;

// What an environment keeps for its searches: the search parameters, and the
// move predictors of the running optimisation call. Made by searchStateOf at
// the first need, owned by the environment (Env::searchState) and destroyed
// with it. The Dialectic::Eval slots it serves are the free functions of
// search/MoveProposals.hpp and search/WeightedTarget.hpp.
class SearchState final : public SearchStateBase {
public:
    // The parameter table starts at the built-in defaults.
    SearchState();
    // Deletes the predictors of a call that is still running.
    ~SearchState() override;

    // The predictors of the running call, model k at position k; null
    // outside a call (createMoveModels, deleteMoveModels).
    std::array<Dialectic::LP*, moveModelCount> moveModels{};
    // The search parameters: moveModelCount models of coefficientsPerModel
    // coefficients, the user's forms installed by the facade.
    int parameterCount = parameterTableSize;
    std::unique_ptr<double[]> ParameterTable;

    double preferredValue(Env& env, int i, bool sampled) override;
    std::vector<int> chooseMoveVariables(Env& env, int a, int b, bool sampled) override;
    std::vector<double> variablePriorities(Env& env, bool sampled) override;
    void buildTargetTerms(Env& env) override;
    bool buildViolationTerms(Env& env) override;
};

// The search state of `env`, made on first request.
SearchState& searchStateOf(Env& env);

// One predictor per move model from the parameter table, and their release
// (which also nulls the slots). Made in full or not at all.
void createMoveModels(Env& env);
void deleteMoveModels(Env& env);

}  // namespace Nevora_Impl
