#pragma once

#include <vector>

namespace Nevora_Impl {

class Env;

// The search's part of an environment, as core/ sees it. The search room keeps
// in it what outlives one search call (search/SearchState.hpp: the search
// parameters and the slots of the move predictors) and does through it the
// work of the Dialectic::Eval slots that only rooms above core/ can do: they
// build terms, or read the user's move hints through terms built on demand.
//
// The search room makes it at its first need (a search, a use of the search
// parameters) and hands it to the environment (Env::searchState), which owns
// it and destroys it with itself. The environment's slots pass themselves as
// `env`.
class SearchStateBase {
public:
    virtual ~SearchStateBase() = default;
    SearchStateBase(const SearchStateBase&) = delete;
    SearchStateBase& operator=(const SearchStateBase&) = delete;

    // Move proposals from the user's priorities, blocks and preferences
    // (Dialectic::Eval slots 36 to 38).
    virtual double preferredValue(Env& env, int i, bool sampled) = 0;
    virtual std::vector<int> chooseMoveVariables(Env& env, int a, int b, bool sampled) = 0;
    virtual std::vector<double> variablePriorities(Env& env, bool sampled) = 0;
    // The weighted target of constraint weighting (slots 30 and 31).
    virtual void buildTargetTerms(Env& env) = 0;
    virtual bool buildViolationTerms(Env& env) = 0;

protected:
    SearchStateBase() = default;
};

}  // namespace Nevora_Impl
