/*
 * Owns the vectors, map and counters from which a StochasticTables value is put together, so a
 * test can run one stochastic operation and then inspect the fixture's fields. A test sets up the
 * model, calls tables() and hands the result to the code under test; the callback inside it brings
 * the per-stage vectors to stageCount. The callback keeps a pointer to the model, which must
 * therefore outlive the tables.
 */
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/StochasticTables.hpp"
#include "stochastic/ScenarioAggregator.hpp"

// A main environment with (optionally) a scenario environment and the
// stochastic tables that the main environment will own, for testing the
// stochastic operations on their own.
namespace stochastic_tests {

struct StochasticModel {
    Nevora_Impl::Env env;
    std::unique_ptr<Nevora_Impl::Env> scenarioEnv;
    int resolution;
    int activeScenarios;
    int stageCount = 1;
    int resizeCalls = 0;
    std::vector<Nevora_Impl::StochasticStore> stores;
    std::map<Nevora_Impl::Term*, int> storeIndexByTerm;
    // The 1 is a size, not an element: one empty stage, matching the initial stageCount.
    std::vector<std::vector<std::pair<int, int>>> stageDataTerms{1};
    std::vector<std::vector<std::pair<Nevora_Impl::Term*, int>>> stageStores{1};
    std::vector<std::vector<Nevora_Impl::StageAggregator*>> stageAggregators{1};
    std::vector<std::vector<Nevora_Impl::MutableData*>> liveScenarioValues;

    // With stochastic false, scenarioEnv stays null and tables() passes a null pointer for it.
    explicit StochasticModel(int resolution = 100000, int activeScenarios = 300, bool stochastic = true)
        : scenarioEnv(stochastic ? std::make_unique<Nevora_Impl::Env>() : nullptr), resolution(resolution),
          activeScenarios(activeScenarios) {}

    // Aggregators still listed here belong to the model, so a test must not delete one and leave
    // it in the list. The body runs before the members are destroyed, so both environments still
    // exist while the aggregators go.
    ~StochasticModel() {
        for (auto& stage : stageAggregators)
            for (Nevora_Impl::StageAggregator* aggregator : stage) delete aggregator;
    }

    Nevora_Impl::StochasticTables tables() {
        return Nevora_Impl::StochasticTables{env,
                                             scenarioEnv.get(),
                                             resolution,
                                             activeScenarios,
                                             stageCount,
                                             stores,
                                             storeIndexByTerm,
                                             env.stageCopies,
                                             stageDataTerms,
                                             stageStores,
                                             stageAggregators,
                                             liveScenarioValues,
                                             [this] {
                                                 // stageCount is read when the callback runs, not
                                                 // when tables() was called. Going from 1 to 3 keeps
                                                 // stage 0 and adds two empty stages.
                                                 ++resizeCalls;
                                                 stageDataTerms.resize(stageCount);
                                                 stageStores.resize(stageCount);
                                                 stageAggregators.resize(stageCount);
                                             }};
    }

    // A term that varies with the random data, at the given stage.
    Nevora_Impl::MutableData* randomTerm(const DataStructures::Value& v, int stage = 0) {
        auto* term = new Nevora_Impl::MutableData(&env, stage, v);
        // The helper enters the term in none of the tables; a test that needs it there adds it.
        term->deterministic = false;
        return term;
    }
};

}  // namespace stochastic_tests
