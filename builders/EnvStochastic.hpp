#pragma once

#include <functional>
#include <vector>

namespace Nevora {
class UserDistribution;
class UserEvalTerm;
class UserVectorDistribution;
}  // namespace Nevora

// The random data of an environment and the scenario aggregates that bring a
// random term back into the main environment. Each returns a new registered
// wrapper in `env`.
namespace Nevora_Impl {

class Env;
class Term;
class TermWrapper;
struct RandomDataTerms;

// Random data terms from distributions, drawn by the stochastic layer's
// creators (stochastic/DistributionCreators.hpp): each draws its sample,
// arranges it for the live scenarios and registers the term. Without a
// scenario environment they throw "Creating random data for
// non-stochastic environment!\n" after the draws.
TermWrapper* makeNormal(Env& env, double mean, double stdev);
TermWrapper* makeClippedNormal(Env& env, double mean, double stdev, double low, double high);
TermWrapper* makePoisson(Env& env, double mean, double cap);
// Relies on df > 0, which the facade checks.
TermWrapper* makeChiSquare(Env& env, double df);
TermWrapper* makeGamma(Env& env, double shape, double scale, double cap);
TermWrapper* makeBinomial(Env& env, int n, double p);
TermWrapper* makeDiscreteUniform(Env& env, long low, long high);
TermWrapper* makeContinuousUniform(Env& env, double low, double high);
TermWrapper* makeContinuousExponential(Env& env, double lambda, double low, double high);
TermWrapper* makeDiscreteExponential(Env& env, double lambda, double low, double high);
TermWrapper* makeBernoulli(Env& env, double p);
TermWrapper* makeTriangular(Env& env, double a, double b, double mode);
// W: double or long; V: double, long or bool (the kind of the data).
template <typename W, typename V>
TermWrapper* makeCategorical(Env& env, const std::vector<W>& weights, const std::vector<V>& values);
// The samples the user's object returns; a vector distribution gives one
// wrapper per component, in component order.
TermWrapper* makeUserDistribution(Env& env, Nevora::UserDistribution& distribution);
std::vector<TermWrapper*> makeUserVectorDistribution(Env& env, Nevora::UserVectorDistribution& distribution);
// The stratified arrangement of a sample for the environment's live
// scenarios: exactly `count` values (the sample size when count <= 0).
std::vector<long> stratifyLongSamples(Env& env, std::vector<long> samples, int count);
std::vector<double> stratifyDoubleSamples(Env& env, std::vector<double> samples, int count);
std::vector<bool> stratifyBoolSamples(Env& env, std::vector<bool> samples, int count);
// A registered random data term over `resolution` arranged values.
TermWrapper* makeRandomLongData(Env& env, const std::vector<long>& values);
TermWrapper* makeRandomDoubleData(Env& env, const std::vector<double>& values);
TermWrapper* makeRandomBoolData(Env& env, const std::vector<bool>& values);
// Puts the terms of a random data term into a new registered wrapper.
TermWrapper* wrapRandomData(Env& env, const RandomDataTerms& terms);

// Scenario aggregates. Each returns a new wrapper whose main term is the
// result of a ScenarioAggregator one stage above the aggregated term and,
// with a scenario environment, whose single scenario term computes the
// same aggregate over the live scenarios; the wrapper is then registered.
// A plain statistic by AggregatorType code (1, 2, 3, 5, 7, 8, 10, 11, 12
// or 14).
TermWrapper* makeScenarioAggregator(Env& env, TermWrapper* term, int code);
// The sample at order position floor(resolution * ratio) (IthValue over
// the live scenarios), or the conditional value at risk there (CVAR).
TermWrapper* makeQuantileAggregator(Env& env, TermWrapper* term, double ratio, bool largest);
TermWrapper* makeCvarAggregator(Env& env, TermWrapper* term, double ratio, bool largest);
// `function` over the samples; `scenarioTerm` builds, in the scenario
// environment and over the term's scenario terms, the term that computes
// the same aggregate over the live scenarios.
TermWrapper* makeUserScenarioAggregator(
    Env& env, TermWrapper* term, std::function<double(std::vector<double>)> function,
    const std::function<Term*(Env* scenarioEnv, const std::vector<Term*>& scenarioTerms)>& scenarioTerm);
// The same, the live scenarios' aggregate computed by the user's evaluator:
// one user-defined term over the scenario terms, in scenario order, serves
// every scenario.
TermWrapper* makeUserScenarioAggregator(Env& env, TermWrapper* term,
                                        std::function<double(std::vector<double>)> function,
                                        Nevora::UserEvalTerm* evaluator);
// The share of the samples at least (+1), at most (-1) or equal to (0)
// the deterministic threshold.
TermWrapper* makeRelativeFrequency(Env& env, TermWrapper* threshold, TermWrapper* term, int direction);

}  // namespace Nevora_Impl
