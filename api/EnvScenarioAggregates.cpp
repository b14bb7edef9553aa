// Scenario aggregates and relative frequencies: the deterministic terms that a random term of a model
// becomes once it is aggregated over the samples.

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "core/BuildScope.hpp"
#include "api/Operands.hpp"
#include "core/Enums.hpp"
#include "core/Env.hpp"
#include "core/Term.hpp"
#include "core/TermWrapper.hpp"
#include "stochastic/UserDefinedTerm.hpp"

namespace Nevora {

namespace {

using Nevora_Impl::TermWrapper;

// Comparison directions of the relative frequencies.
constexpr int atLeast = 1;
constexpr int atMost = -1;
constexpr int equalTo = 0;

// A Python None reaches the evaluator parameter as a null pointer; the live-scenario side would have
// nothing to call.
constexpr const char* missingEvaluator = "No evaluator was given for the user-defined scenario aggregate.\n";
// A Python None reaches the function parameter as an empty function object, which would fail only when
// first called, after the store and the record have been made.
constexpr const char* missingFunction = "No function was given for the user-defined scenario aggregate.\n";

TermHandle statistic(const Env& handle, const TermHandle& term, AggregatorType type) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    TermWrapper* wrapper = checks::wrapperIn(impl, term);
    return checks::termOf(impl, impl.makeScenarioAggregator(wrapper, static_cast<int>(type)));
}

TermHandle relativeFrequency(const Env& handle, const TermHandle& term, const TermHandle& threshold,
                             int direction) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    TermWrapper* random = checks::wrapperIn(impl, term);
    TermWrapper* bound = checks::wrapperIn(impl, threshold);
    return checks::termOf(impl, impl.makeRelativeFrequency(bound, random, direction));
}

template <typename Number>
TermHandle relativeFrequency(const Env& handle, const TermHandle& term, Number threshold, int direction) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    TermWrapper* random = checks::wrapperIn(impl, term);
    TermWrapper* bound = impl.makeConstant(operands::valueOf(threshold));
    return checks::termOf(impl, impl.makeRelativeFrequency(bound, random, direction));
}

}  // namespace

TermHandle Env::aggregate_mean(const TermHandle& term) {
    return statistic(*this, term, AggregatorType::Mean);
}

TermHandle Env::aggregate_min(const TermHandle& term) { return statistic(*this, term, AggregatorType::Min); }

TermHandle Env::aggregate_max(const TermHandle& term) { return statistic(*this, term, AggregatorType::Max); }

TermHandle Env::aggregate_variance(const TermHandle& term) {
    return statistic(*this, term, AggregatorType::Variance);
}

TermHandle Env::aggregate_sample_variance(const TermHandle& term) {
    return statistic(*this, term, AggregatorType::Sample_Variance);
}

TermHandle Env::aggregate_stdev(const TermHandle& term) {
    return statistic(*this, term, AggregatorType::STDEV);
}

TermHandle Env::aggregate_rmsv(const TermHandle& term) {
    return statistic(*this, term, AggregatorType::RMSV);
}

TermHandle Env::aggregate_aav(const TermHandle& term) {
    return statistic(*this, term, AggregatorType::Average_Absolute_Value);
}

TermHandle Env::aggregate_geometric_mean(const TermHandle& term) {
    return statistic(*this, term, AggregatorType::Geometric_Mean);
}

TermHandle Env::aggregate_relative_frequency_geq(const TermHandle& term, const TermHandle& threshold) {
    return relativeFrequency(*this, term, threshold, atLeast);
}
TermHandle Env::aggregate_relative_frequency_geq(const TermHandle& term, int threshold) {
    return relativeFrequency(*this, term, threshold, atLeast);
}
TermHandle Env::aggregate_relative_frequency_geq(const TermHandle& term, long threshold) {
    return relativeFrequency(*this, term, threshold, atLeast);
}
TermHandle Env::aggregate_relative_frequency_geq(const TermHandle& term, float threshold) {
    return relativeFrequency(*this, term, threshold, atLeast);
}
TermHandle Env::aggregate_relative_frequency_geq(const TermHandle& term, double threshold) {
    return relativeFrequency(*this, term, threshold, atLeast);
}

TermHandle Env::aggregate_relative_frequency_leq(const TermHandle& term, const TermHandle& threshold) {
    return relativeFrequency(*this, term, threshold, atMost);
}
TermHandle Env::aggregate_relative_frequency_leq(const TermHandle& term, int threshold) {
    return relativeFrequency(*this, term, threshold, atMost);
}
TermHandle Env::aggregate_relative_frequency_leq(const TermHandle& term, long threshold) {
    return relativeFrequency(*this, term, threshold, atMost);
}
TermHandle Env::aggregate_relative_frequency_leq(const TermHandle& term, float threshold) {
    return relativeFrequency(*this, term, threshold, atMost);
}
TermHandle Env::aggregate_relative_frequency_leq(const TermHandle& term, double threshold) {
    return relativeFrequency(*this, term, threshold, atMost);
}

TermHandle Env::aggregate_relative_frequency_eq(const TermHandle& term, const TermHandle& threshold) {
    return relativeFrequency(*this, term, threshold, equalTo);
}
TermHandle Env::aggregate_relative_frequency_eq(const TermHandle& term, int threshold) {
    return relativeFrequency(*this, term, threshold, equalTo);
}
TermHandle Env::aggregate_relative_frequency_eq(const TermHandle& term, long threshold) {
    return relativeFrequency(*this, term, threshold, equalTo);
}
TermHandle Env::aggregate_relative_frequency_eq(const TermHandle& term, float threshold) {
    return relativeFrequency(*this, term, threshold, equalTo);
}
TermHandle Env::aggregate_relative_frequency_eq(const TermHandle& term, double threshold) {
    return relativeFrequency(*this, term, threshold, equalTo);
}

TermHandle Env::aggregate_quantile(const TermHandle& term, double ratio, bool largest) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    TermWrapper* wrapper = checks::wrapperIn(impl, term);
    return checks::termOf(impl, impl.makeQuantileAggregator(wrapper, ratio, largest));
}

TermHandle Env::aggregate_cvar(const TermHandle& term, double ratio, bool largest) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    TermWrapper* wrapper = checks::wrapperIn(impl, term);
    return checks::termOf(impl, impl.makeCvarAggregator(wrapper, ratio, largest));
}

TermHandle Env::aggregate_user_defined(const TermHandle& term,
                                       std::function<double(std::vector<double>)> aggregate,
                                       UserEvalTerm* evaluator, UserObjectHold hold) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    if (hold) impl.userObjects.push_back(std::move(hold));
    TermWrapper* wrapper = checks::wrapperIn(impl, term);
    if (!aggregate) throw std::runtime_error(missingFunction);
    if (evaluator == nullptr) throw std::runtime_error(missingEvaluator);
    // The aggregate is computed over the current samples as it is built: the callable runs here.
    const Nevora_Impl::BusyScope busy(impl);
    // During the search the evaluator computes the aggregate over the live scenarios: one term over the
    // scenario copies, in scenario order, serves every scenario.
    return checks::termOf(impl, impl.makeUserScenarioAggregator(
                                    wrapper, std::move(aggregate),
                                    [evaluator](Nevora_Impl::Env* scenario,
                                                const std::vector<Nevora_Impl::Term*>& scenarioTerms)
                                        -> Nevora_Impl::Term* {
                                        return new Nevora_Impl::UserDefinedTerm(scenario, scenarioTerms, evaluator);
                                    }));
}

}  // namespace Nevora
