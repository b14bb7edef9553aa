// The stochastic data of the implementation environment: the view of its
// stochastic tables that the stochastic layer fills, the random data terms of
// the distributions it samples itself, the collected stores, and the scenario
// aggregates that bring a random term back into the main environment.
//
// Every scenario aggregate is a term handle with two faces: the main term is
// the result of a ScenarioAggregator record, computed over all stored
// samples when the stochastic pass reaches its stage; the single scenario
// term is an ordinary term of the scenario environment over the live
// scenarios, so that the search sees the aggregate follow its moves.

#include <algorithm>
#include <utility>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/TermWrapper.hpp"
#include "stochastic/DistributionCreators.hpp"
#include "stochastic/ScenarioAggregates.hpp"
#include "stochastic/StochasticTables.hpp"
#include "stochastic/ThresholdIndex.hpp"
#include "terms/AggregateFactory.hpp"
#include "terms/CVAR.hpp"
#include "terms/IthValue.hpp"

namespace Nevora_Impl {
namespace {

using DataStructures::Value;

// The handle of a scenario aggregate: the record's result as main term and,
// with a scenario environment, the one scenario term that serves every
// scenario. The scenario term is built before the handle, so that a failure
// there leaves no handle without its scenario face.
template <class ScenarioTerm>
TermWrapper* aggregateWrapper(Env& env, const ScenarioAggregator& aggregator, ScenarioTerm scenarioTerm) {
    Env* scenarioEnv = env.scenarioEnv.get();
    Term* scenario = scenarioEnv != nullptr ? scenarioTerm(scenarioEnv) : nullptr;
    auto* wrapper = new TermWrapper(&env);
    wrapper->mainTerm = aggregator.result;
    if (scenarioEnv == nullptr) return wrapper;
    wrapper->scenarioTerms.push_back(scenario);
    env.registerWrapper(wrapper);
    return wrapper;
}

// The selection node Node (IthValue or CVAR) over the live scenarios of
// `term`, at the position that `ratio` gives among them.
template <class Node>
Term* rankedScenarioTerm(Env* scenarioEnv, const TermWrapper& term, int activeScenarios, double ratio,
                         bool largest) {
    std::vector<Term*> children;
    children.reserve(term.scenarioTerms.size() + 1);
    const long position = scenarioRankPosition(activeScenarios, ratio);
    children.push_back(new ConstantData(scenarioEnv, Value(position)));
    children.insert(children.end(), term.scenarioTerms.begin(), term.scenarioTerms.end());
    return new Node(scenarioEnv, children, largest);
}

}  // namespace

StochasticTables Env::stochasticTables() {
    return StochasticTables{*this,
                            scenarioEnv.get(),
                            resolution,
                            activeScenarios,
                            stageCount,
                            stores,
                            storeIndexByTerm,
                            stageCopies,
                            stageDataTerms,
                            stageStores,
                            stageAggregators,
                            liveScenarioValues,
                            [this] { resizeLevelStorage(); }};
}

Term* Env::liftToStage(Term* term, int stage) {
    StochasticTables tables = stochasticTables();
    // The copy is filed under its stage and the term's store under the
    // term's stage; a model reaches here only with both stages in place, but
    // the lists must never be indexed beyond their end.
    if (!term->deterministic) growStages(tables, std::max(stage, term->stage));
    return Nevora_Impl::liftToStage(tables, term, stage);
}

// ---------------------------------------------------------------- random data

TermWrapper* Env::wrapRandomData(const RandomDataTerms& terms) {
    auto* wrapper = new TermWrapper(this);
    wrapper->mainTerm = terms.mainTerm;
    wrapper->scenarioTerms.assign(terms.scenarioTerms.begin(), terms.scenarioTerms.end());
    registerWrapper(wrapper);
    return wrapper;
}

TermWrapper* Env::makeNormal(double mean, double stdev) {
    StochasticTables tables = stochasticTables();
    return wrapRandomData(createNormal(tables, mean, stdev));
}

TermWrapper* Env::makeClippedNormal(double mean, double stdev, double low, double high) {
    StochasticTables tables = stochasticTables();
    return wrapRandomData(createClippedNormal(tables, mean, stdev, low, high));
}

TermWrapper* Env::makePoisson(double mean, double cap) {
    StochasticTables tables = stochasticTables();
    return wrapRandomData(createPoisson(tables, mean, cap));
}

TermWrapper* Env::makeChiSquare(double df) {
    StochasticTables tables = stochasticTables();
    return wrapRandomData(createChiSquare(tables, df));
}

TermWrapper* Env::makeGamma(double shape, double scale, double cap) {
    StochasticTables tables = stochasticTables();
    return wrapRandomData(createGamma(tables, shape, scale, cap));
}

TermWrapper* Env::makeBinomial(int n, double p) {
    StochasticTables tables = stochasticTables();
    return wrapRandomData(createBinomial(tables, n, p));
}

std::vector<long> Env::stratifyLongSamples(std::vector<long> samples, int count) {
    return Nevora_Impl::stratifyLongSamples(samples, count, activeScenarios);
}

std::vector<double> Env::stratifyDoubleSamples(std::vector<double> samples, int count) {
    return Nevora_Impl::stratifyDoubleSamples(samples, count, activeScenarios);
}

std::vector<bool> Env::stratifyBoolSamples(std::vector<bool> samples, int count) {
    return Nevora_Impl::stratifyBoolSamples(samples, count, activeScenarios);
}

TermWrapper* Env::makeRandomLongData(const std::vector<long>& values) {
    StochasticTables tables = stochasticTables();
    return wrapRandomData(buildRandomData(tables, values));
}

TermWrapper* Env::makeRandomDoubleData(const std::vector<double>& values) {
    StochasticTables tables = stochasticTables();
    return wrapRandomData(buildRandomData(tables, values));
}

TermWrapper* Env::makeRandomBoolData(const std::vector<bool>& values) {
    StochasticTables tables = stochasticTables();
    return wrapRandomData(buildRandomData(tables, values));
}

int Env::getStochasticStore(Term* term) {
    StochasticTables tables = stochasticTables();
    return Nevora_Impl::getStochasticStore(tables, term);
}

// ---------------------------------------------------------------- scenario aggregates

TermWrapper* Env::makeScenarioAggregator(TermWrapper* term, int code) {
    StochasticTables tables = stochasticTables();
    const ScenarioAggregator* aggregator =
        Nevora_Impl::makeScenarioAggregator(tables, term->mainTerm, static_cast<unsigned>(code));
    return aggregateWrapper(*this, *aggregator, [&](Env* scenario) {
        return makeAggregate(static_cast<unsigned>(code), scenario, term->scenarioTerms);
    });
}

TermWrapper* Env::makeQuantileAggregator(TermWrapper* term, double ratio, bool largest) {
    StochasticTables tables = stochasticTables();
    const ScenarioAggregator* aggregator =
        makeRankedScenarioAggregator(tables, term->mainTerm, ratio, largest, scenarioQuantileKernel);
    return aggregateWrapper(*this, *aggregator, [&](Env* scenario) {
        return rankedScenarioTerm<IthValue>(scenario, *term, activeScenarios, ratio, largest);
    });
}

TermWrapper* Env::makeCvarAggregator(TermWrapper* term, double ratio, bool largest) {
    StochasticTables tables = stochasticTables();
    const ScenarioAggregator* aggregator =
        makeRankedScenarioAggregator(tables, term->mainTerm, ratio, largest, scenarioCvarKernel);
    return aggregateWrapper(*this, *aggregator, [&](Env* scenario) {
        return rankedScenarioTerm<CVAR>(scenario, *term, activeScenarios, ratio, largest);
    });
}

TermWrapper* Env::makeUserScenarioAggregator(
    TermWrapper* term, std::function<double(std::vector<double>)> function,
    const std::function<Term*(Env* scenarioEnv, const std::vector<Term*>& scenarioTerms)>& scenarioTerm) {
    StochasticTables tables = stochasticTables();
    const ScenarioAggregator* aggregator =
        Nevora_Impl::makeUserScenarioAggregator(tables, term->mainTerm, std::move(function));
    return aggregateWrapper(*this, *aggregator,
                            [&](Env* scenario) { return scenarioTerm(scenario, term->scenarioTerms); });
}

TermWrapper* Env::makeRelativeFrequency(TermWrapper* threshold, TermWrapper* term, int direction) {
    StochasticTables tables = stochasticTables();
    const ScenarioAggregator* aggregator =
        Nevora_Impl::makeRelativeFrequency(tables, threshold->mainTerm, term->mainTerm, direction);
    return aggregateWrapper(*this, *aggregator, [&](Env* scenario) -> Term* {
        std::vector<Term*> children;
        children.reserve(term->scenarioTerms.size() + 1);
        children.push_back(threshold->firstScenarioTerm());
        children.insert(children.end(), term->scenarioTerms.begin(), term->scenarioTerms.end());
        return new ThresholdIndex(scenario, children, direction);
    });
}

}  // namespace Nevora_Impl
