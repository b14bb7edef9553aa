/*
 * Builds the main-environment record of each kind of scenario aggregate. The builders share one
 * path: check the arguments, derive the stage, prepare the tables and the term's store, then
 * construct the record and file it under its stage. They differ in the kernel or function handed
 * to the record and in the extra arguments it needs. Checks come first so that a refused call
 * leaves the tables as they were.
 */
#include "stochastic/ScenarioAggregates.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>

#include "core/Term.hpp"

namespace Nevora_Impl {
namespace {

const char* const deterministicTermMessage = "Creating a Scenario Aggregator for a deterministic term!\n";

// Room for stage `stage` and the store of `term`.
int prepareStore(StochasticTables& tables, Term* term, int stage) {
    // Needed before file() runs, which indexes stageAggregators by stage without a bounds check.
    growStages(tables, stage);
    return getStochasticStore(tables, term);
}

// The stage's list owns the record from here on.
ScenarioAggregator* file(StochasticTables& tables, int stage, std::unique_ptr<ScenarioAggregator> aggregator) {
    // The pointer is listed before release(), so if push_back throws, the unique_ptr still deletes
    // the record.
    tables.stageAggregators[stage].push_back(aggregator.get());
    return aggregator.release();
}

}  // namespace

ScenarioAggregator* makeScenarioAggregator(StochasticTables& tables, Term* term, unsigned code) {
    if (term->deterministic) throw std::runtime_error(deterministicTermMessage);
    const int stage = term->stage + 1;
    const int store = prepareStore(tables, term, stage);
    return file(tables, stage,
                std::make_unique<ScenarioAggregator>(&tables.env, stage, store, tables.stores[store],
                                                     scenarioKernel(code)));
}

ScenarioAggregator* makeRankedScenarioAggregator(StochasticTables& tables, Term* term, double ratio, bool largest,
                                                 RankedScenarioKernel kernel) {
    if (term->deterministic)
        throw std::runtime_error("Creating Scenario Aggregator for a term that is identical for all futures\n");
    // Written so that a NaN ratio is refused too.
    if (!(ratio >= 0 && ratio <= 1)) throw std::runtime_error("Aggregation ratio must be in [0,1]!\n");
    const int stage = term->stage + 1;
    const int store = prepareStore(tables, term, stage);
    // Floored after a floating-point product: resolution 1000 with ratio 0.0125 gives 12, and 100
    // with 0.29 gives 28 because the product falls just below 29. Ratio 1 gives resolution itself,
    // not resolution - 1.
    const int rank = static_cast<int>(std::floor(tables.resolution * ratio));
    return file(tables, stage, std::make_unique<ScenarioAggregator>(&tables.env, stage, store, kernel, rank, largest));
}

// Uses the same rounding as the main record but its own count, so the positions differ: at ratio
// 0.1, a resolution of 200 gives 20 while 32 live scenarios give 3. The ratio is not checked here.
int scenarioRankPosition(int activeScenarios, double ratio) {
    return static_cast<int>(std::floor(activeScenarios * ratio));
}

ScenarioAggregator* makeUserScenarioAggregator(StochasticTables& tables, Term* term, ScenarioFunction function) {
    if (term->deterministic) throw std::runtime_error(deterministicTermMessage);
    const int stage = term->stage + 1;
    const int store = prepareStore(tables, term, stage);
    return file(tables, stage,
                std::make_unique<ScenarioAggregator>(&tables.env, stage, store, tables.stores[store],
                                                     std::move(function)));
}

ScenarioAggregator* makeRelativeFrequency(StochasticTables& tables, Term* threshold, Term* term, int comparison) {
    if (term->deterministic) throw std::runtime_error(deterministicTermMessage);
    if (!threshold->deterministic)
        throw std::runtime_error(
            "Relative frequency for probabilistic variable cannot be assessed using a probabilistic threshold!\n");
    // Both inputs must lie at earlier stages: a threshold at stage 2 and a term at stage 0 give
    // stage 3, where the term alone would give 1. Only the term gets a store; the threshold is
    // passed on as a pointer.
    const int stage = std::max(threshold->stage, term->stage) + 1;
    const int store = prepareStore(tables, term, stage);
    return file(tables, stage,
                std::make_unique<ScenarioAggregator>(&tables.env, stage, store, tables.stores[store],
                                                     scenarioThresholdKernel, threshold, comparison));
}

}  // namespace Nevora_Impl
