#pragma once

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "core/StochasticStore.hpp"

namespace Nevora_Impl {

class Env;
class Term;
class MutableData;
class StageAggregator;

// The stochastic tables of a main environment as the operations of the
// stochastic layer see them. The environment owns every container and object
// referred to here and hands out this view (by value, a bundle of references)
// whenever one of its stochastic operations runs; the operations fill the
// tables as the environment's stochastic evaluation expects to walk them.
//
// Invariants the operations keep:
// - stageDataTerms, stageStores and stageAggregators have stageCount entries;
//   stageCount only grows, through growStages;
// - storeIndexByTerm maps a term to its collected store; the fixed-sample
//   stores of random data are not entered there;
// - stageDataTerms[0] and liveScenarioValues grow together, one entry per
//   random data term, so entry j of both describes the same term.
struct StochasticTables {
    // The main environment: new data leaves and result terms go into its leaf
    // list, whose positions are the leaf indices of stageDataTerms.
    Env& env;
    // The environment of the live scenarios; null without one.
    Env* scenarioEnv;
    int resolution;
    int activeScenarios;
    int& stageCount;
    std::vector<StochasticStore>& stores;
    std::map<Term*, int>& storeIndexByTerm;
    std::map<std::pair<Term*, int>, Term*>& stageCopies;
    // Per stage: (leaf index, store index) of the data terms that replay a
    // store while that stage's samples are evaluated.
    std::vector<std::vector<std::pair<int, int>>>& stageDataTerms;
    // Per stage: (term, store index) of the terms whose value is recorded
    // after each sample of that stage.
    std::vector<std::vector<std::pair<Term*, int>>>& stageStores;
    std::vector<std::vector<StageAggregator*>>& stageAggregators;
    // Per random data term: its data terms in the scenario environment, one
    // per live scenario.
    std::vector<std::vector<MutableData*>>& liveScenarioValues;
    // Brings every per-stage list of the environment to stageCount entries.
    std::function<void()> resizeLevelStorage;
};

// Makes room for stage `stage`: raises stageCount to stage + 1 when it is not
// above `stage` yet and resizes the per-stage lists.
void growStages(StochasticTables& tables, int stage);

// The index of the store that collects `term`'s value sample by sample,
// created on first request (one placeholder sample, the integer 0, at the
// term's stage + 1, the stage that may read it). Refuses a deterministic term.
// The term's stage must already have its per-stage lists.
int getStochasticStore(StochasticTables& tables, Term* term);

// The copy of the random term `term` at the later stage `stage`: a data leaf
// that replays the term's collected store while that stage is evaluated. Made
// on first request and kept in stageCopies; refuses a deterministic term.
MutableData* liftToStage(StochasticTables& tables, Term* term, int stage);

}  // namespace Nevora_Impl
