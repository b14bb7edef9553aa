// Scenario aggregates and relative frequencies: the deterministic terms that a random term of a model
// becomes once it is aggregated over the samples.

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "api/Operands.hpp"
#include "builders/EnvStochastic.hpp"
#include "core/AggregateKinds.hpp"
#include "core/BuildScope.hpp"
#include "core/Env.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/Term.hpp"
#include "core/TermWrapper.hpp"

namespace Nevora {

namespace {

using Nevora_Impl::TermWrapper;

// Comparison directions of the relative frequencies.
constexpr int atLeast = 1;
// The directions go to makeRelativeFrequency unchanged, so their values must stay in step with how
// that builder reads them.
constexpr int atMost = -1;
constexpr int equalTo = 0;

// A Python None reaches the evaluator parameter as a null pointer; the live-scenario side would have
// nothing to call.
constexpr const char* missingEvaluator = "No evaluator was given for the user-defined scenario aggregate.\n";
// A Python None reaches the function parameter as an empty function object, which would fail only when
// first called, after the store and the record have been made.
constexpr const char* missingFunction = "No function was given for the user-defined scenario aggregate.\n";
// Thrown by aggregate_scenarios alone, the one entry point here whose aggregator type is chosen by
// the caller.
constexpr const char* noScenarioForm = "This aggregator does not aggregate over scenarios.\n";

// The shared path of the plain statistics: the aggregator type alone tells them apart, and it
// reaches the builder as an integer.
Term statistic(const Env& handle, const Term& term, AggregatorType type) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    // The term must be accepted for this environment before an aggregator is built on it.
    TermWrapper* wrapper = checks::wrapperIn(impl, term);
    return checks::termOf(impl, makeScenarioAggregator(impl, wrapper, static_cast<int>(type)));
}

// Both sides are terms here, so the threshold is resolved in the same environment as the term. The
// term comes first and is therefore the first to be refused.
Term relativeFrequency(const Env& handle, const Term& term, const Term& threshold,
                             int direction) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    TermWrapper* random = checks::wrapperIn(impl, term);
    TermWrapper* bound = checks::wrapperIn(impl, threshold);
    // The builder takes the threshold before the random term, the reverse of this function's
    // parameters. Both are TermWrapper pointers, so the compiler would not notice an exchange,
    // which would turn the comparison round.
    return checks::termOf(impl, makeRelativeFrequency(impl, bound, random, direction));
}

// A call with a Term as threshold still goes to the overload above, because C++ prefers a
// non-template function to an equally good template match. This one takes the int, long, float and
// double thresholds.
template <typename Number>
Term relativeFrequency(const Env& handle, const Term& term, Number threshold, int direction) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    TermWrapper* random = checks::wrapperIn(impl, term);
    // The number becomes a constant term first, so the builder sees two wrappers in either form.
    // The constant is made only after the term has been accepted, and within the same build scope
    // as the aggregate.
    TermWrapper* bound = makeConstant(impl, operands::valueOf(threshold));
    return checks::termOf(impl, makeRelativeFrequency(impl, bound, random, direction));
}

}  // namespace

Term Env::aggregate_scenarios(AggregatorType type, const Term& term) {
    // The type comes from the caller, so it is looked up before use.
    const AggregateKind* kind = aggregateKind(static_cast<unsigned>(type));
    // The null test must come first, as the second half reads through the pointer. Both an unknown
    // type and one without a scenario form end here, before the environment or the term is looked
    // at.
    if (kind == nullptr || !kind->overScenarios) throw std::runtime_error(noScenarioForm);
    return statistic(*this, term, type);
}

// The named statistics go straight to statistic(), without the lookup made in aggregate_scenarios,
// since their types are fixed here.
Term Env::aggregate_mean(const Term& term) {
    return statistic(*this, term, AggregatorType::Mean);
}

Term Env::aggregate_min(const Term& term) { return statistic(*this, term, AggregatorType::Min); }

Term Env::aggregate_max(const Term& term) { return statistic(*this, term, AggregatorType::Max); }

Term Env::aggregate_variance(const Term& term) {
    return statistic(*this, term, AggregatorType::Variance);
}

// Differs from aggregate_variance only in the type passed on; the choice of formula is left to the
// builder.
Term Env::aggregate_sample_variance(const Term& term) {
    return statistic(*this, term, AggregatorType::Sample_Variance);
}

Term Env::aggregate_stdev(const Term& term) {
    return statistic(*this, term, AggregatorType::STDEV);
}

Term Env::aggregate_rmsv(const Term& term) {
    return statistic(*this, term, AggregatorType::RMSV);
}

Term Env::aggregate_aav(const Term& term) {
    return statistic(*this, term, AggregatorType::Average_Absolute_Value);
}

Term Env::aggregate_geometric_mean(const Term& term) {
    return statistic(*this, term, AggregatorType::Geometric_Mean);
}

// Passes a Term, so the non-template relativeFrequency is chosen and the threshold may itself be a
// term of the model.
Term Env::aggregate_relative_frequency_geq(const Term& term, const Term& threshold) {
    return relativeFrequency(*this, term, threshold, atLeast);
}
// Each number type has an overload of its own, so an int, long, float or double argument matches
// exactly and reaches operands::valueOf in the type the caller used.
Term Env::aggregate_relative_frequency_geq(const Term& term, int threshold) {
    return relativeFrequency(*this, term, threshold, atLeast);
}
Term Env::aggregate_relative_frequency_geq(const Term& term, long threshold) {
    return relativeFrequency(*this, term, threshold, atLeast);
}
Term Env::aggregate_relative_frequency_geq(const Term& term, float threshold) {
    return relativeFrequency(*this, term, threshold, atLeast);
}
Term Env::aggregate_relative_frequency_geq(const Term& term, double threshold) {
    return relativeFrequency(*this, term, threshold, atLeast);
}

// The same five overloads as for geq; only the direction differs, -1 in place of 1.
Term Env::aggregate_relative_frequency_leq(const Term& term, const Term& threshold) {
    return relativeFrequency(*this, term, threshold, atMost);
}
Term Env::aggregate_relative_frequency_leq(const Term& term, int threshold) {
    return relativeFrequency(*this, term, threshold, atMost);
}
Term Env::aggregate_relative_frequency_leq(const Term& term, long threshold) {
    return relativeFrequency(*this, term, threshold, atMost);
}
Term Env::aggregate_relative_frequency_leq(const Term& term, float threshold) {
    return relativeFrequency(*this, term, threshold, atMost);
}
Term Env::aggregate_relative_frequency_leq(const Term& term, double threshold) {
    return relativeFrequency(*this, term, threshold, atMost);
}

// Passes direction 0. No tolerance is given along with it, so how close counts as equal is not
// decided here.
Term Env::aggregate_relative_frequency_eq(const Term& term, const Term& threshold) {
    return relativeFrequency(*this, term, threshold, equalTo);
}
Term Env::aggregate_relative_frequency_eq(const Term& term, int threshold) {
    return relativeFrequency(*this, term, threshold, equalTo);
}
Term Env::aggregate_relative_frequency_eq(const Term& term, long threshold) {
    return relativeFrequency(*this, term, threshold, equalTo);
}
Term Env::aggregate_relative_frequency_eq(const Term& term, float threshold) {
    return relativeFrequency(*this, term, threshold, equalTo);
}
Term Env::aggregate_relative_frequency_eq(const Term& term, double threshold) {
    return relativeFrequency(*this, term, threshold, equalTo);
}

// Cannot go through statistic(), because the builder needs the ratio and the side as well as the
// term. Both are passed on as given.
Term Env::aggregate_quantile(const Term& term, double ratio, bool largest) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    TermWrapper* wrapper = checks::wrapperIn(impl, term);
    return checks::termOf(impl, makeQuantileAggregator(impl, wrapper, ratio, largest));
}

// Takes the same steps and parameters as aggregate_quantile, with another builder at the end.
Term Env::aggregate_cvar(const Term& term, double ratio, bool largest) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    TermWrapper* wrapper = checks::wrapperIn(impl, term);
    return checks::termOf(impl, makeCvarAggregator(impl, wrapper, ratio, largest));
}

Term Env::aggregate_user_defined(const Term& term,
                                       std::function<double(std::vector<double>)> aggregate,
                                       UserEvalTerm* evaluator, UserObjectHold hold) {
    // The steps below have a fixed order: keep the user's object, resolve the term, test the
    // function and the evaluator, and only then build.
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    // The evaluator is a raw pointer that is still used during the search, after this call has
    // returned, while the parameter `hold` ends with the call. Moving it into the environment's
    // list keeps it beyond that. An empty hold is skipped.
    if (hold) impl.userObjects.push_back(std::move(hold));
    TermWrapper* wrapper = checks::wrapperIn(impl, term);
    // An empty std::function tests as false. Term, function and evaluator are checked in that
    // order, so with several of them wrong the term is reported first.
    if (!aggregate) throw std::runtime_error(missingFunction);
    // Tested after the function, and still before the environment is marked busy and the builder
    // runs.
    if (evaluator == nullptr) throw std::runtime_error(missingEvaluator);
    // The aggregate is computed over the current samples as it is built: the callable runs here.
    const Nevora_Impl::BusyScope busy(impl);
    // During the search the evaluator computes the aggregate over the live scenarios.
    return checks::termOf(impl, makeUserScenarioAggregator(impl, wrapper, std::move(aggregate), evaluator));
}

}  // namespace Nevora
