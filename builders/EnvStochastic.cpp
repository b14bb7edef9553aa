// The stochastic data of an environment: the random data terms of the
// distributions it samples itself, and the scenario aggregates that bring a
// random term back into the main environment. The stochastic layer fills the
// environment's stochastic tables through their view (core/StochasticTables.hpp).
//
// Every scenario aggregate is a term handle with two faces: the main term is
// the result of a ScenarioAggregator record, computed over all stored
// samples when the stochastic pass reaches its stage; the single scenario
// term is an ordinary term of the scenario environment over the live
// scenarios, so that the search sees the aggregate follow its moves.

#include "builders/EnvStochastic.hpp"

#include <utility>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/StochasticTables.hpp"
#include "core/TermWrapper.hpp"
#include "stochastic/DistributionCreators.hpp"
#include "stochastic/ScenarioAggregates.hpp"
#include "stochastic/ThresholdIndex.hpp"
#include "stochastic/UserDefinedTerm.hpp"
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
    // This one pointer decides both steps below. Without a scenario environment the wrapper is
    // returned with its main term alone, and registerWrapper is not called for it.
    Env* scenarioEnv = env.scenarioEnv.get();
    // The callback runs only when a scenario environment exists, so the lambdas passed in need no
    // null check before they build nodes in it. It also runs before this function returns, which
    // is why they may capture the caller's locals by reference.
    Term* scenario = scenarioEnv != nullptr ? scenarioTerm(scenarioEnv) : nullptr;
    auto* wrapper = new TermWrapper(&env);
    wrapper->mainTerm = aggregator.result;
    if (scenarioEnv == nullptr) return wrapper;
    // Exactly one entry is added, however many scenarios are live. Registration comes after it,
    // when both faces of the handle are filled.
    wrapper->scenarioTerms.push_back(scenario);
    env.registerWrapper(wrapper);
    return wrapper;
}

// The selection node Node (IthValue or CVAR) over the live scenarios of
// `term`, at the position that `ratio` gives among them.
template <class Node>
Term* rankedScenarioTerm(Env* scenarioEnv, const TermWrapper& term, int activeScenarios, double ratio,
                         bool largest) {
    // The child order is fixed: the position comes first and the scenario terms follow in scenario
    // order, so scenario term k is child k + 1. The extra slot reserved is for the position.
    std::vector<Term*> children;
    children.reserve(term.scenarioTerms.size() + 1);
    // The position is derived from the number of live scenarios, while the main term's record
    // works on the stored samples. The same ratio therefore addresses two lists that may differ in
    // length, and a position computed for one must not be reused for the other.
    const long position = scenarioRankPosition(activeScenarios, ratio);
    // The constant is created in the scenario environment because the node that takes it as a
    // child is created there too.
    children.push_back(new ConstantData(scenarioEnv, Value(position)));
    children.insert(children.end(), term.scenarioTerms.begin(), term.scenarioTerms.end());
    return new Node(scenarioEnv, children, largest);
}

}  // namespace

// ---------------------------------------------------------------- random data

TermWrapper* wrapRandomData(Env& env, const RandomDataTerms& terms) {
    // Every random data builder in this file ends here. Only the term pointers are copied out of
    // `terms`, and the wrapper is registered last, once its main term and scenario terms are in
    // place.
    auto* wrapper = new TermWrapper(&env);
    wrapper->mainTerm = terms.mainTerm;
    wrapper->scenarioTerms.assign(terms.scenarioTerms.begin(), terms.scenarioTerms.end());
    env.registerWrapper(wrapper);
    return wrapper;
}

// The pattern shared by the distribution builders: take a view of the environment's tables, let
// the creator draw and record through it, then wrap the terms it returns. If the creator throws,
// no wrapper has been allocated yet.
TermWrapper* makeNormal(Env& env, double mean, double stdev) {
    StochasticTables tables = env.stochasticTables();
    return wrapRandomData(env, createNormal(tables, mean, stdev));
}

// All four parameters are doubles, so a swapped pair would still compile. They are forwarded
// unchecked in the order mean, stdev, low, high.
TermWrapper* makeClippedNormal(Env& env, double mean, double stdev, double low, double high) {
    StochasticTables tables = env.stochasticTables();
    return wrapRandomData(env, createClippedNormal(tables, mean, stdev, low, high));
}

TermWrapper* makePoisson(Env& env, double mean, double cap) {
    StochasticTables tables = env.stochasticTables();
    return wrapRandomData(env, createPoisson(tables, mean, cap));
}

TermWrapper* makeChiSquare(Env& env, double df) {
    StochasticTables tables = env.stochasticTables();
    return wrapRandomData(env, createChiSquare(tables, df));
}

// Shape comes before scale, and the cap is last; the values reach the creator unchanged.
TermWrapper* makeGamma(Env& env, double shape, double scale, double cap) {
    StochasticTables tables = env.stochasticTables();
    return wrapRandomData(env, createGamma(tables, shape, scale, cap));
}

TermWrapper* makeBinomial(Env& env, int n, double p) {
    StochasticTables tables = env.stochasticTables();
    return wrapRandomData(env, createBinomial(tables, n, p));
}

TermWrapper* makeDiscreteUniform(Env& env, long low, long high) {
    StochasticTables tables = env.stochasticTables();
    return wrapRandomData(env, createDiscreteUniform(tables, low, high));
}

TermWrapper* makeContinuousUniform(Env& env, double low, double high) {
    StochasticTables tables = env.stochasticTables();
    return wrapRandomData(env, createContinuousUniform(tables, low, high));
}

TermWrapper* makeContinuousExponential(Env& env, double lambda, double low, double high) {
    StochasticTables tables = env.stochasticTables();
    return wrapRandomData(env, createContinuousExponential(tables, lambda, low, high));
}

TermWrapper* makeDiscreteExponential(Env& env, double lambda, double low, double high) {
    StochasticTables tables = env.stochasticTables();
    return wrapRandomData(env, createDiscreteExponential(tables, lambda, low, high));
}

TermWrapper* makeBernoulli(Env& env, double p) {
    StochasticTables tables = env.stochasticTables();
    return wrapRandomData(env, createBernoulli(tables, p));
}

TermWrapper* makeTriangular(Env& env, double a, double b, double mode) {
    StochasticTables tables = env.stochasticTables();
    return wrapRandomData(env, createTriangular(tables, a, b, mode));
}

// The definition is visible only in this source file, so callers elsewhere depend on the explicit
// instantiations below.
template <typename W, typename V>
TermWrapper* makeCategorical(Env& env, const std::vector<W>& weights, const std::vector<V>& values) {
    StochasticTables tables = env.stochasticTables();
    return wrapRandomData(env, createCategorical(tables, weights, values));
}

// Two weight types times three value types give these six instantiations. A caller using another
// pair, such as int weights, would compile against the header but fail to link until a line is
// added here.
template TermWrapper* makeCategorical(Env&, const std::vector<double>&, const std::vector<double>&);
template TermWrapper* makeCategorical(Env&, const std::vector<double>&, const std::vector<long>&);
template TermWrapper* makeCategorical(Env&, const std::vector<double>&, const std::vector<bool>&);
template TermWrapper* makeCategorical(Env&, const std::vector<long>&, const std::vector<double>&);
template TermWrapper* makeCategorical(Env&, const std::vector<long>&, const std::vector<long>&);
template TermWrapper* makeCategorical(Env&, const std::vector<long>&, const std::vector<bool>&);

// The distribution is passed by non-const reference, so drawing from the user's object may change
// its state.
TermWrapper* makeUserDistribution(Env& env, Nevora::UserDistribution& distribution) {
    StochasticTables tables = env.stochasticTables();
    return wrapRandomData(env, createUserDistribution(tables, distribution));
}

// All components are created before the first one is wrapped, so an exception from the user's
// object leaves no partial list of wrappers. Wrapper k belongs to component k, and no components
// give an empty vector.
std::vector<TermWrapper*> makeUserVectorDistribution(Env& env, Nevora::UserVectorDistribution& distribution) {
    StochasticTables tables = env.stochasticTables();
    const std::vector<RandomDataTerms> components = createUserVectorDistribution(tables, distribution);
    std::vector<TermWrapper*> wrappers;
    for (const RandomDataTerms& component : components) wrappers.push_back(wrapRandomData(env, component));
    return wrappers;
}

// The sample is taken by value, so the caller's vector keeps its order whatever the arrangement
// does to this copy.
std::vector<long> stratifyLongSamples(Env& env, std::vector<long> samples, int count) {
    // This is not recursion: the overload with the sample first and the number of live scenarios
    // last is the one chosen.
    return Nevora_Impl::stratifyLongSamples(samples, count, env.activeScenarios);
}

std::vector<double> stratifyDoubleSamples(Env& env, std::vector<double> samples, int count) {
    return Nevora_Impl::stratifyDoubleSamples(samples, count, env.activeScenarios);
}

std::vector<bool> stratifyBoolSamples(Env& env, std::vector<bool> samples, int count) {
    return Nevora_Impl::stratifyBoolSamples(samples, count, env.activeScenarios);
}

// The values are handed over in the given order, with no stratification here; a raw sample has to
// pass through stratifyLongSamples first. The element type selects the buildRandomData overload.
TermWrapper* makeRandomLongData(Env& env, const std::vector<long>& values) {
    StochasticTables tables = env.stochasticTables();
    return wrapRandomData(env, buildRandomData(tables, values));
}

TermWrapper* makeRandomDoubleData(Env& env, const std::vector<double>& values) {
    StochasticTables tables = env.stochasticTables();
    return wrapRandomData(env, buildRandomData(tables, values));
}

TermWrapper* makeRandomBoolData(Env& env, const std::vector<bool>& values) {
    StochasticTables tables = env.stochasticTables();
    return wrapRandomData(env, buildRandomData(tables, values));
}

// ---------------------------------------------------------------- scenario aggregates

TermWrapper* makeScenarioAggregator(Env& env, TermWrapper* term, int code) {
    // The record for the main term is made first, and its result then becomes the main term of the
    // handle. The scenario face is built from the same `code`, so both faces apply the same kind
    // of aggregate.
    StochasticTables tables = env.stochasticTables();
    // The cast turns a negative code into a very large unsigned one; -1, for example, becomes the
    // largest unsigned value.
    const ScenarioAggregator* aggregator =
        Nevora_Impl::makeScenarioAggregator(tables, term->mainTerm, static_cast<unsigned>(code));
    return aggregateWrapper(env, *aggregator, [&](Env* scenario) {
        return makeAggregate(static_cast<unsigned>(code), scenario, term->scenarioTerms.toVector());
    });
}

// The kernel and the node class are a pair: scenarioQuantileKernel ranks the stored samples and
// IthValue ranks the live scenarios. Changing one without the other would let the search follow a
// different statistic from the one reported by the main term.
TermWrapper* makeQuantileAggregator(Env& env, TermWrapper* term, double ratio, bool largest) {
    StochasticTables tables = env.stochasticTables();
    const ScenarioAggregator* aggregator =
        makeRankedScenarioAggregator(tables, term->mainTerm, ratio, largest, scenarioQuantileKernel);
    return aggregateWrapper(env, *aggregator, [&](Env* scenario) {
        return rankedScenarioTerm<IthValue>(scenario, *term, env.activeScenarios, ratio, largest);
    });
}

// Differs from the quantile only in its pair, scenarioCvarKernel with CVAR. `ratio` and `largest`
// go to both faces, so that they rank from the same end.
TermWrapper* makeCvarAggregator(Env& env, TermWrapper* term, double ratio, bool largest) {
    StochasticTables tables = env.stochasticTables();
    const ScenarioAggregator* aggregator =
        makeRankedScenarioAggregator(tables, term->mainTerm, ratio, largest, scenarioCvarKernel);
    return aggregateWrapper(env, *aggregator, [&](Env* scenario) {
        return rankedScenarioTerm<CVAR>(scenario, *term, env.activeScenarios, ratio, largest);
    });
}

// `function` serves only the stored samples and `scenarioTerm` only the live scenarios. Nothing
// here compares the two, so the caller must make them compute the same aggregate.
TermWrapper* makeUserScenarioAggregator(
    Env& env, TermWrapper* term, std::function<double(std::vector<double>)> function,
    const std::function<Term*(Env* scenarioEnv, const std::vector<Term*>& scenarioTerms)>& scenarioTerm) {
    StochasticTables tables = env.stochasticTables();
    // `function` is moved into the record's creation and must not be used after this statement.
    const ScenarioAggregator* aggregator =
        Nevora_Impl::makeUserScenarioAggregator(tables, term->mainTerm, std::move(function));
    return aggregateWrapper(env, *aggregator,
                            [&](Env* scenario) { return scenarioTerm(scenario, term->scenarioTerms.toVector()); });
}

TermWrapper* makeUserScenarioAggregator(Env& env, TermWrapper* term,
                                        std::function<double(std::vector<double>)> function,
                                        Nevora::UserEvalTerm* evaluator) {
    // The lambda converts to std::function, which selects the overload above rather than this one.
    // It captures the evaluator as a pointer, so the user's object itself is not copied.
    return makeUserScenarioAggregator(env, term, std::move(function),
                                      [evaluator](Env* scenario, const std::vector<Term*>& scenarioTerms) -> Term* {
                                          return new UserDefinedTerm(scenario, scenarioTerms, evaluator);
                                      });
}

// The threshold comes before the term in both faces: as the first operand of the record and as the
// first child of the scenario node.
TermWrapper* makeRelativeFrequency(Env& env, TermWrapper* threshold, TermWrapper* term, int direction) {
    StochasticTables tables = env.stochasticTables();
    const ScenarioAggregator* aggregator =
        Nevora_Impl::makeRelativeFrequency(tables, threshold->mainTerm, term->mainTerm, direction);
    return aggregateWrapper(env, *aggregator, [&](Env* scenario) -> Term* {
        std::vector<Term*> children;
        children.reserve(term->scenarioTerms.size() + 1);
        // One threshold child is enough because a deterministic threshold has the same value in
        // every scenario. The scenario terms to be compared with it follow from child 1 on.
        children.push_back(threshold->firstScenarioTerm());
        children.insert(children.end(), term->scenarioTerms.begin(), term->scenarioTerms.end());
        return new ThresholdIndex(scenario, children, direction);
    });
}

}  // namespace Nevora_Impl
