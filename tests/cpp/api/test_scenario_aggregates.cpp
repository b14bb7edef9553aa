// Scenario aggregates and relative frequencies made through the environment handle: the main term
// aggregates every sample once the stochastic evaluation has collected them, the scenario term the live
// scenarios; both are checked against values computed by hand from the samples and the live scenarios.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "ApiTestSupport.hpp"
#include "api/Env.hpp"
#include "builders/WrapperBuilders.hpp"
#include "core/Composite.hpp"
#include "core/Leaves.hpp"
#include "stochastic/ScenarioAggregator.hpp"

namespace api_tests {
namespace {

// What Env.evaluate does in a stochastic environment: prepare, draw live scenarios when none are drawn,
// walk the stages, and bring the live scenarios up to date.
void evaluateAll(Nevora_Impl::Env& env) {
    env.prepareUpdates();
    // Live scenarios already drawn are kept, so a repeated call would compare against the same
    // ones.
    if (env.activeScenarioSet->empty()) env.resampleScenarios();
    env.processUpdates(false);
    // Comes last because the live scenarios have to take in what the stage walk changed; the tests
    // read scenario terms directly afterwards.
    env.scenarioEnv->drain();
}

// Values come in the order of the scenario terms. A random term has one per live scenario, a
// deterministic one just a single shared entry.
std::vector<double> liveValues(const Nevora::Term& t) {
    std::vector<double> out;
    for (const auto* s : t.wrapper->scenarioTerms) out.push_back(s->value.toDouble());
    return out;
}

// Meant for aggregates: they are equal in all live scenarios, so the first scenario term stands
// for the whole set.
double scenarioValue(const Nevora::Term& t) { return t.wrapper->firstScenarioTerm()->value.toDouble(); }

// --- statistics computed by hand -----------------------------------------------------------------------

double mean(const std::vector<double>& xs) {
    // Added from front to back in sample order. One test compares this mean with the aggregate
    // exactly, so another order of summation could break it in the last bits.
    double sum = 0;
    for (double x : xs) sum += x;
    return sum / static_cast<double>(xs.size());
}

// Shared by both variances, which differ only in the divisor. For 1, 2, 3 the mean is 2 and the
// result 2, giving a variance of 2/3 and a sample variance of 1.
double squaredDeviations(const std::vector<double>& xs) {
    const double m = mean(xs);
    double s = 0;
    for (double x : xs) s += (x - m) * (x - m);
    return s;
}

double variance(const std::vector<double>& xs) { return squaredDeviations(xs) / static_cast<double>(xs.size()); }

double sampleVariance(const std::vector<double>& xs) {
    // Needs at least two values: one value makes the divisor 0, and with none the unsigned
    // subtraction wraps around.
    return squaredDeviations(xs) / static_cast<double>(xs.size() - 1);
}

// The root of the mean square, taken around 0 and not around the mean: 3 and 4 give sqrt(12.5).
// For values whose mean is 0 it equals the standard deviation.
double rmsv(const std::vector<double>& xs) {
    double s = 0;
    for (double x : xs) s += x * x;
    return std::sqrt(s / static_cast<double>(xs.size()));
}

double aav(const std::vector<double>& xs) {
    double s = 0;
    for (double x : xs) s += std::fabs(x);
    return s / static_cast<double>(xs.size());
}

// Averages the logarithms instead of taking a root of the product, which would overflow for
// hundreds of values. All values must be positive; the model term starts at 1.
double geometricMean(const std::vector<double>& xs) {
    double s = 0;
    for (double x : xs) s += std::log(x);
    return std::exp(s / static_cast<double>(xs.size()));
}

// The value at order position floor(n * ratio) (clamped), from the largest with `largest`.
double quantile(std::vector<double> xs, double ratio, bool largest) {
    // The vector was taken by value, so sorting leaves the caller's sample order intact for the
    // other statistics.
    std::sort(xs.begin(), xs.end());
    if (largest) std::reverse(xs.begin(), xs.end());
    // With 300 live scenarios and ratio 0.25, k = 75, which is the 76th value in order. Ratio 1
    // gives k = 300, one past the end, and the clamp below brings it back to 299.
    const auto k = static_cast<std::size_t>(std::floor(static_cast<double>(xs.size()) * ratio));
    return xs[std::min(k, xs.size() - 1)];
}

// The mean of the k + 1 smallest (largest) values, k = floor(n * ratio) moved into 1 .. n - 1.
double cvar(std::vector<double> xs, double ratio, bool largest) {
    std::sort(xs.begin(), xs.end());
    if (largest) std::reverse(xs.begin(), xs.end());
    auto k = static_cast<std::size_t>(std::floor(static_cast<double>(xs.size()) * ratio));
    // The lower bound makes even ratio 0 average two values; the upper bound keeps k + 1 within
    // the vector at ratio 1.
    k = std::min(std::max<std::size_t>(k, 1), xs.size() - 1);
    // The end iterator lies k + 1 past the start, matching the divisor: 300 values at ratio 0.05
    // give k = 15 and a mean of 16 values. The start value 0.0 keeps the sum a double; an integer
    // 0 would truncate at each step.
    return std::accumulate(xs.begin(), xs.begin() + static_cast<long>(k) + 1, 0.0) / static_cast<double>(k + 1);
}

// The division is done in double, as integer counts would yield 0 for any share below 1.
double share(const std::vector<double>& xs, const std::function<bool(double)>& matches) {
    return static_cast<double>(std::count_if(xs.begin(), xs.end(), matches)) / static_cast<double>(xs.size());
}

// Pairs one way of building an aggregate with the same statistic on a plain vector. The test
// applies byHand twice, once to all samples and once to the live scenarios, so it must not depend
// on the number of values.
struct AggregateCase {
    const char* name;
    std::function<Nevora::Term(Nevora::Env&, const Nevora::Term&)> build;
    // Over all samples, and over the live scenarios.
    std::function<double(const std::vector<double>&)> byHand;
};

// The model term t = x + y + 1 takes the values 1 .. 11 (x integer 0 .. 9, y in [0, 1)); the thresholds
// below cut through them.
const std::vector<AggregateCase>& aggregateCases() {
    // Built once and kept, so the loop that creates the aggregates and the loop that checks them
    // see the same order and can be matched by index.
    static const std::vector<AggregateCase> cases = {
        {"mean", [](Nevora::Env& e, const Nevora::Term& t) { return e.aggregate_mean(t); }, mean},
        {"min", [](Nevora::Env& e, const Nevora::Term& t) { return e.aggregate_min(t); },
         [](const std::vector<double>& xs) { return *std::min_element(xs.begin(), xs.end()); }},
        {"max", [](Nevora::Env& e, const Nevora::Term& t) { return e.aggregate_max(t); },
         [](const std::vector<double>& xs) { return *std::max_element(xs.begin(), xs.end()); }},
        {"variance", [](Nevora::Env& e, const Nevora::Term& t) { return e.aggregate_variance(t); },
         variance},
        {"sample_variance",
         [](Nevora::Env& e, const Nevora::Term& t) { return e.aggregate_sample_variance(t); },
         sampleVariance},
        {"stdev", [](Nevora::Env& e, const Nevora::Term& t) { return e.aggregate_stdev(t); },
         [](const std::vector<double>& xs) { return std::sqrt(variance(xs)); }},
        {"rmsv", [](Nevora::Env& e, const Nevora::Term& t) { return e.aggregate_rmsv(t); }, rmsv},
        {"aav", [](Nevora::Env& e, const Nevora::Term& t) { return e.aggregate_aav(t); }, aav},
        {"geometric_mean",
         [](Nevora::Env& e, const Nevora::Term& t) { return e.aggregate_geometric_mean(t); },
         geometricMean},
        // By type: the way Python reaches every scenario statistic, and the only way to the Boolean 'or'.
        {"variance_by_type",
         [](Nevora::Env& e, const Nevora::Term& t) {
             // Checked against the same hand calculation as aggregate_variance, so the route by
             // type has to agree with the named method.
             return e.aggregate_scenarios(Nevora::Variance, t);
         },
         variance},
        {"or_by_type",
         [](Nevora::Env& e, const Nevora::Term& t) { return e.aggregate_scenarios(Nevora::Or, t); },
         [](const std::vector<double>& xs) {
             // 1 as soon as one value is not 0. The model term is at least 1, so the expected
             // result here is 1.
             return share(xs, [](double v) { return v != 0; }) > 0 ? 1.0 : 0.0;
         }},
        {"quantile_quarter",
         [](Nevora::Env& e, const Nevora::Term& t) { return e.aggregate_quantile(t, 0.25, false); },
         [](const std::vector<double>& xs) { return quantile(xs, 0.25, false); }},
        {"quantile_largest",
         [](Nevora::Env& e, const Nevora::Term& t) { return e.aggregate_quantile(t, 0.1, true); },
         [](const std::vector<double>& xs) { return quantile(xs, 0.1, true); }},
        {"quantile_top",
         [](Nevora::Env& e, const Nevora::Term& t) { return e.aggregate_quantile(t, 1.0, false); },
         [](const std::vector<double>& xs) { return quantile(xs, 1.0, false); }},
        {"cvar_quarter",
         [](Nevora::Env& e, const Nevora::Term& t) { return e.aggregate_cvar(t, 0.25, false); },
         [](const std::vector<double>& xs) { return cvar(xs, 0.25, false); }},
        {"cvar_largest",
         [](Nevora::Env& e, const Nevora::Term& t) { return e.aggregate_cvar(t, 0.05, true); },
         [](const std::vector<double>& xs) { return cvar(xs, 0.05, true); }},
        {"frequency_geq",
         [](Nevora::Env& e, const Nevora::Term& t) { return e.aggregate_relative_frequency_geq(t, 6); },
         [](const std::vector<double>& xs) { return share(xs, [](double v) { return v >= 6; }); }},
        {"frequency_leq",
         [](Nevora::Env& e, const Nevora::Term& t) {
             // The fractional threshold lies inside the range of the term, so the share is neither
             // 0 nor 1 by construction.
             return e.aggregate_relative_frequency_leq(t, 4.5);
         },
         [](const std::vector<double>& xs) { return share(xs, [](double v) { return v <= 4.5; }); }},
        {"frequency_leq_term",
         [](Nevora::Env& e, const Nevora::Term& t) {
             // The threshold is passed as a deterministic term here, in place of a number.
             return e.aggregate_relative_frequency_leq(t, e.convert(7.25));
         },
         [](const std::vector<double>& xs) { return share(xs, [](double v) { return v <= 7.25; }); }},
        {"frequency_geq_all",
         [](Nevora::Env& e, const Nevora::Term& t) {
             // 0 lies below the smallest possible value 1, so all samples count and the share is
             // exactly 1.
             return e.aggregate_relative_frequency_geq(t, 0L);
         },
         [](const std::vector<double>&) { return 1.0; }},
    };
    return cases;
}

struct Sizes {
    // The number of samples drawn for each random term; the live scenarios stay at 300 for both
    // sizes.
    int resolution;
    // Used only as the test's name suffix, so it has to be unique and limited to letters, digits
    // and underscores.
    const char* walk;
};

class ScenarioAggregateOfAModelTerm : public testing::TestWithParam<Sizes> {};

TEST_P(ScenarioAggregateOfAModelTerm, MatchesTheSamplesAndTheLiveScenarios) {
    EnvHandle env(true);
    // Set before the random terms are created, so that their samples are drawn at this resolution.
    env->set_stochastic_parameters(GetParam().resolution, 0.0);
    Nevora_Impl::Env& impl = env.impl();
    Nevora::Term x = env->discrete_uniform(0, 9);
    Nevora::Term y = env->continuous_uniform(0.0, 1.0);
    // Built directly from the implementation's wrappers: first x + y, then the constant 1 added on
    // the right. The environment's serial ties the new handle to its environment.
    Nevora::Term t(Nevora_Impl::makeSumProdWrapperValueRight(
                       0, Nevora_Impl::makeSumProdWrapper(0, x.wrapper, y.wrapper), Value(1L)),
                   impl.serial);

    // All aggregates are created before the single evaluation, so one walk over the stages has to
    // fill them all side by side.
    std::vector<Nevora::Term> aggregates;
    for (const AggregateCase& c : aggregateCases()) {
        aggregates.push_back(c.build(env.handle, t));
        // The result of aggregating over the futures no longer varies between them: it is
        // deterministic, belongs to the stage after its random operand and needs just one scenario
        // term.
        EXPECT_TRUE(aggregates.back().is_deterministic()) << c.name;
        EXPECT_EQ(aggregates.back().wrapper->mainTerm->stage, 1) << c.name;
        ASSERT_EQ(aggregates.back().wrapper->scenarioTerms.size(), 1u) << c.name;
    }
    evaluateAll(impl);
    // Read after the evaluation, so these are the samples from which the main terms were computed.
    const std::vector<double> samples = t.get_values();
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(GetParam().resolution));
    const std::vector<double> live = liveValues(t);
    // The live count is fixed at 300, which is what the hand calculations over the scenario values
    // divide by.
    ASSERT_EQ(live.size(), 300u);

    for (std::size_t i = 0; i < aggregates.size(); ++i) {
        const AggregateCase& c = aggregateCases()[i];
        const double overSamples = c.byHand(samples);
        const double overLive = c.byHand(live);
        // The tolerance is relative above 1 and absolute below. The variance of the model term is
        // about 8.3, which allows roughly 8.3e-12, while a share below 1 is held to 1e-12.
        EXPECT_NEAR(aggregates[i].get_value(), overSamples, 1e-12 * std::max(1.0, std::fabs(overSamples)))
            << c.name;
        EXPECT_NEAR(scenarioValue(aggregates[i]), overLive, 1e-12 * std::max(1.0, std::fabs(overLive))) << c.name;
    }
}

// The two sizes differ only in the number of samples, so each aggregate is checked with the 300
// live scenarios being under a third and then half of them.
INSTANTIATE_TEST_SUITE_P(ScenarioAggregates, ScenarioAggregateOfAModelTerm,
                         testing::Values(Sizes{1000, "every_sample"}, Sizes{600, "live_scenarios_reused"}),
                         [](const testing::TestParamInfo<Sizes>& info) { return std::string(info.param.walk); });

// The acceptance at the default sizes: 100000 samples, 300 live scenarios.
TEST(ScenarioAggregates, TheMeanOfANormalOverTheDefaultSizes) {
    EnvHandle env(true);
    Nevora::Term x = env->normal(3.0, 2.0, -1e9, 1e9);
    Nevora::Term m = env->aggregate_mean(x);
    // Before any evaluation: the live scenarios hold the first block of the arrangement, and the main
    // term the mean of the new store's placeholder.
    EXPECT_DOUBLE_EQ(scenarioValue(m), mean(liveValues(x)));
    // The scenario side already has a real mean at this point, while the main side waits for the
    // first evaluation.
    EXPECT_EQ(m.get_value(), 0.0);

    evaluateAll(env.impl());
    const std::vector<double> samples = x.get_values();
    ASSERT_EQ(samples.size(), 100000u);
    // Exact equality: the aggregate has to arrive at the very double that adding in sample order
    // and dividing once gives.
    EXPECT_EQ(m.get_value(), mean(samples));
    std::vector<double> live;
    // A live scenario's id is the index of its sample, so the scenario values must be the samples
    // at those positions, in the same order.
    for (int id : env.impl().activeScenarioIds) live.push_back(samples[static_cast<std::size_t>(id)]);
    EXPECT_EQ(liveValues(x), live);
    EXPECT_DOUBLE_EQ(scenarioValue(m), mean(live));
    // The standard error of a mean of 100000 draws with deviation 2 is about 0.006, so this bound
    // leaves about eight of them.
    EXPECT_NEAR(m.get_value(), 3.0, 0.05);
}

// A stage-2 aggregate over a stage-1 term that reads a stage-0 sample: the root mean square of the
// deviations from the mean is the standard deviation.
TEST(ScenarioAggregates, AnAggregateOfDeviationsFromAnAggregateIsTheNextStage) {
    EnvHandle env(true);
    env->set_stochastic_parameters(1000, 0.0);
    Nevora::Term x = env->triangular(0.0, 10.0, 3.0);
    Nevora::Term m = env->aggregate_mean(x);
    // The deviation reads both the random x and its mean m, so it can be computed only once stage
    // 1 has produced m. That is what pushes the next aggregate to stage 2.
    Nevora::Term deviation(Nevora_Impl::makeBinaryWrapper(0, x.wrapper, m.wrapper), env.impl().serial);
    Nevora::Term spread = env->aggregate_rmsv(deviation);
    EXPECT_EQ(spread.wrapper->mainTerm->stage, 2);
    evaluateAll(env.impl());
    const std::vector<double> samples = x.get_values();
    // For the values 1 and 3 the mean is 2, the deviations are -1 and 1, and their root mean
    // square is 1, which equals the standard deviation.
    EXPECT_NEAR(spread.get_value(), std::sqrt(variance(samples)), 1e-12);
    // On the scenario side the mean is taken over the live scenarios too, so the expected value
    // uses their own mean and not that of all samples.
    EXPECT_NEAR(scenarioValue(spread), std::sqrt(variance(liveValues(x))), 1e-12);
    EXPECT_EQ(deviation.get_values().size(), 1000u);
}

TEST(ScenarioAggregates, GetValuesCollectsTheSampleOnce) {
    EnvHandle env(true);
    env->set_stochastic_parameters(1000, 0.0);
    Nevora::Term x = env->discrete_uniform(0, 100);
    Nevora_Impl::Env& impl = env.impl();
    // A copy, taken while the store of x is the newest one. The get_values call below changes the
    // stores, so a reference into them could be left dangling.
    const std::vector<DataStructures::Value> fixed = impl.stores.back().samples;
    ASSERT_EQ(fixed.size(), 1000u);

    // No evaluation is run first: get_values has to bring about the collection itself.
    const std::vector<double> values = x.get_values();
    ASSERT_EQ(values.size(), fixed.size());
    // The collected values keep the sample order, compared position by position and without
    // tolerance.
    for (std::size_t k = 0; k < fixed.size(); ++k) EXPECT_EQ(values[k], fixed[k].toDouble());
    // The first call gave the term a collected store through one aggregate at the next stage.
    EXPECT_EQ(impl.stageCount, 2);
    // The aggregators are indexed by stage, so index 1 holds those that run after the samples of
    // stage 0.
    EXPECT_EQ(impl.stageAggregators[1].size(), 1u);
    // The lookup by main term now leads to a store of stage 1, the collected one, and no longer to
    // the original samples.
    EXPECT_EQ(impl.stores[static_cast<std::size_t>(impl.storeIndexByTerm.at(x.wrapper->mainTerm))].stage, 1);
    EXPECT_EQ(x.get_values(), values);
    // The second call reuses that store; another aggregate here would mean that the sample is
    // collected again on each call.
    EXPECT_EQ(impl.stageAggregators[1].size(), 1u);
}

TEST(ScenarioAggregates, QuantilePositionsAtTheEnds) {
    EnvHandle env(true);
    env->set_stochastic_parameters(1000, 0.0);
    Nevora::Term x = env->continuous_uniform(-1.0, 1.0);
    // Ratio 0 selects position 0, the minimum. Ratio 1 gives position 1000, clamped to 999: the
    // maximum when counted from the smallest, and the minimum again when counted from the largest.
    Nevora::Term smallest = env->aggregate_quantile(x, 0.0, false);
    Nevora::Term largest = env->aggregate_quantile(x, 1.0, false);
    Nevora::Term smallestFromTop = env->aggregate_quantile(x, 1.0, true);
    Nevora::Term middle = env->aggregate_quantile(x, 0.5, false);
    Nevora::Term nearlyAll = env->aggregate_quantile(x, 0.999, false);
    // The ranked aggregates start from the integer 0 until the first evaluation.
    EXPECT_EQ(describe(middle), "long 0");
    // The live-scenario position is a constant child of the selection.
    auto positionOf = [](const Nevora::Term& q) {
        // The cast yields null if the scenario term is not a composite, so this helper fits only
        // ranked aggregates, whose first child holds the position.
        const auto* selection = dynamic_cast<const Nevora_Impl::Composite*>(q.wrapper->firstScenarioTerm());
        return selection->children[0]->value.toLong();
    };
    // 300 * 0.5 = 150, a position among the live scenarios and not among the 1000 samples.
    EXPECT_EQ(positionOf(middle), 150);
    // 300 * 0.999 = 299.7 is rounded down to 299, the last valid index; rounding to nearest would
    // give 300 and run past the end.
    EXPECT_EQ(positionOf(nearlyAll), 299);
    evaluateAll(env.impl());
    const std::vector<double> samples = x.get_values();
    // Exact comparison works because a quantile picks one of the samples and does not interpolate
    // between neighbours.
    EXPECT_EQ(smallest.get_value(), *std::min_element(samples.begin(), samples.end()));
    EXPECT_EQ(largest.get_value(), *std::max_element(samples.begin(), samples.end()));
    EXPECT_EQ(smallestFromTop.get_value(), smallest.get_value());
}

TEST(ScenarioAggregates, NumericThresholdsBecomeConstantsOfTheirKind) {
    EnvHandle env(true);
    Nevora::Term x = env->discrete_uniform(0, 9);
    Nevora_Impl::Env& impl = env.impl();
    // Looks at the newest aggregator of stage 1, so it has to be called straight after the
    // aggregate under test. The static cast relies on that entry being a scenario aggregator.
    auto lastThreshold = [&] {
        auto* record = static_cast<Nevora_Impl::ScenarioAggregator*>(impl.stageAggregators[1].back());
        return describe(record->thresholdTerm->value);
    };
    env->aggregate_relative_frequency_leq(x, 3);
    // Both int and long thresholds end up as long constants.
    EXPECT_EQ(lastThreshold(), "long 3");
    env->aggregate_relative_frequency_eq(x, 3L);
    EXPECT_EQ(lastThreshold(), "long 3");
    env->aggregate_relative_frequency_geq(x, 3.0);
    // A whole-numbered double stays a double and is not narrowed to an integer constant.
    EXPECT_EQ(lastThreshold(), "double 3.000000");
    env->aggregate_relative_frequency_geq(x, 0.5f);
    // A float widens to double; 0.5 is exact in both types, so the printed value is unchanged.
    EXPECT_EQ(lastThreshold(), "double 0.500000");
}

TEST(ScenarioAggregates, TheResultsCanBeConstrainedAndOptimised) {
    EnvHandle env(true);
    env->set_stochastic_parameters(1000, 0.0);
    Nevora::Term x = env->bernoulli(0.5);
    Nevora::Term m = env->aggregate_mean(x);
    // An aggregate is deterministic and can therefore stand in a constraint like an ordinary term.
    // The constraint is added before the first evaluation, while the aggregate still has its
    // starting value.
    env->enforce_leq(m, 0.75, "share");
    evaluateAll(env.impl());
    EXPECT_EQ(env->get_number_constraints(), 1);
    // The standard error of 1000 independent draws would be about 0.016, so this bound asks for
    // samples spread more evenly than that.
    EXPECT_NEAR(m.get_value(), 0.5, 0.01);
}

// --- refusals ------------------------------------------------------------------------------------------

constexpr const char* deterministicTerm = "Creating a Scenario Aggregator for a deterministic term!\n";
// The ranked aggregates, quantile and cvar, report a deterministic operand with this text, while
// the others use the one above. The cases below have to pick the matching one.
constexpr const char* identicalForAllFutures =
    "Creating Scenario Aggregator for a term that is identical for all futures\n";
constexpr const char* ratioOutside = "Aggregation ratio must be in [0,1]!\n";
constexpr const char* randomThreshold =
    "Relative frequency for probabilistic variable cannot be assessed using a probabilistic threshold!\n";

struct Refusal {
    const char* name;
    // Given the environment, a random term and a deterministic one.
    std::function<void(Nevora::Env&, const Nevora::Term&, const Nevora::Term&)> call;
    // Compared as a whole, including the closing line break where the text has one.
    const char* message;
};

class RefusedAggregate : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedAggregate, BuildsNothing) {
    EnvHandle env(true);
    Nevora::Term random = env->bernoulli(0.5);
    Nevora::Term constant = env->convert(2.5);
    Nevora_Impl::Env& impl = env.impl();
    // Counted after both operands exist, so any difference later comes from the refused call
    // alone.
    const std::size_t stores = impl.stores.size();
    const std::size_t leaves = impl.leaves.size();
    EXPECT_EQ(errorOf([&] { GetParam().call(env.handle, random, constant); }), GetParam().message);
    EXPECT_EQ(impl.stores.size(), stores);
    EXPECT_EQ(impl.leaves.size(), leaves);
    // A count of 1 shows that the refused call did not open the next stage either.
    EXPECT_EQ(impl.stageCount, 1);
}

INSTANTIATE_TEST_SUITE_P(
    ScenarioAggregates, RefusedAggregate,
    testing::Values(Refusal{"mean_of_constant",
                            [](Nevora::Env& e, const Nevora::Term&, const Nevora::Term& c) {
                                e.aggregate_mean(c);
                            },
                            deterministicTerm},
                    Refusal{"stdev_of_constant",
                            [](Nevora::Env& e, const Nevora::Term&, const Nevora::Term& c) {
                                e.aggregate_stdev(c);
                            },
                            deterministicTerm},
                    Refusal{"frequency_of_constant",
                            [](Nevora::Env& e, const Nevora::Term& r, const Nevora::Term& c) {
                                // The operands are swapped on purpose: the term is constant and
                                // the threshold random. The deterministic term is reported first.
                                e.aggregate_relative_frequency_geq(c, r);
                            },
                            deterministicTerm},
                    Refusal{"random_threshold",
                            [](Nevora::Env& e, const Nevora::Term& r, const Nevora::Term&) {
                                // The same random term serves as operand and threshold; only the
                                // threshold is at fault, as a random operand is what the aggregate
                                // needs.
                                e.aggregate_relative_frequency_eq(r, r);
                            },
                            randomThreshold},
                    Refusal{"quantile_of_constant",
                            [](Nevora::Env& e, const Nevora::Term&, const Nevora::Term& c) {
                                e.aggregate_quantile(c, 0.5, false);
                            },
                            identicalForAllFutures},
                    Refusal{"cvar_of_constant",
                            [](Nevora::Env& e, const Nevora::Term&, const Nevora::Term& c) {
                                // The ratio 2.0 is out of range as well, yet the message is about
                                // the term, so the term is checked before the ratio.
                                e.aggregate_cvar(c, 2.0, true);
                            },
                            identicalForAllFutures},
                    Refusal{"quantile_below",
                            [](Nevora::Env& e, const Nevora::Term& r, const Nevora::Term&) {
                                // Here the term is random and valid, leaving the ratio as the only
                                // reason for the refusal; the next case does the same for the
                                // upper end.
                                e.aggregate_quantile(r, -0.1, false);
                            },
                            ratioOutside},
                    Refusal{"cvar_above",
                            [](Nevora::Env& e, const Nevora::Term& r, const Nevora::Term&) {
                                e.aggregate_cvar(r, 1.1, false);
                            },
                            ratioOutside},
                    Refusal{"user_defined_of_constant",
                            [](Nevora::Env& e, const Nevora::Term&, const Nevora::Term& c) {
                                // A minimal evaluator that exists so that the pointer is not null;
                                // the constant term is then the only cause of the refusal.
                                struct Evaluator : Nevora::UserEvalTerm {
                                    double evaluate(std::vector<double>) override { return 0; }
                                    bool incremental() override { return false; }
                                } evaluator;
                                e.aggregate_user_defined(
                                    c, [](std::vector<double>) { return 1.0; }, &evaluator);
                            },
                            deterministicTerm},
                    Refusal{"user_defined_without_evaluator",
                            [](Nevora::Env& e, const Nevora::Term& r, const Nevora::Term&) {
                                // The reverse of the case before: the term is random, and only the
                                // evaluator is absent.
                                e.aggregate_user_defined(
                                    r, [](std::vector<double>) { return 1.0; }, nullptr);
                            },
                            "No evaluator was given for the user-defined scenario aggregate.\n"},
                    Refusal{"empty_term",
                            [](Nevora::Env& e, const Nevora::Term&, const Nevora::Term&) {
                                // Aggregates throw on an empty term and do not hand back an empty
                                // result.
                                e.aggregate_max(Nevora::Term());
                            },
                            "This term is empty.\n"},
                    Refusal{"sum_by_type",
                            [](Nevora::Env& e, const Nevora::Term& r, const Nevora::Term&) {
                                // Sum is a genuine aggregator type but not one over scenarios, so
                                // the entry by type has to turn it down.
                                e.aggregate_scenarios(Nevora::Sum, r);
                            },
                            "This aggregator does not aggregate over scenarios.\n"},
                    Refusal{"unknown_type",
                            [](Nevora::Env& e, const Nevora::Term& r, const Nevora::Term&) {
                                // The enumeration value is made from the kind count by a cast and
                                // must be refused with the same message as Sum, before it is used
                                // to select anything.
                                e.aggregate_scenarios(
                                    static_cast<Nevora::AggregatorType>(Nevora::aggregateKindCount), r);
                            },
                            "This aggregator does not aggregate over scenarios.\n"},
                    Refusal{"empty_threshold",
                            [](Nevora::Env& e, const Nevora::Term& r, const Nevora::Term&) {
                                e.aggregate_relative_frequency_leq(r, Nevora::Term());
                            },
                            "This term is empty.\n"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// The threshold's constant is made before the aggregate is refused; the refused call takes it back.
TEST(ScenarioAggregates, ARefusedFrequencyTakesItsNumericThresholdBack) {
    EnvHandle env(true);
    Nevora::Term constant = env->convert(1);
    // The constant term itself is already included in these three counts, so they isolate what the
    // threshold 3 adds and the refusal removes.
    const std::size_t wrappers = env.impl().wrappers.size();
    const std::size_t leaves = env.impl().leaves.size();
    const std::size_t scenarioLeaves = env.impl().scenarioEnv->leaves.size();
    EXPECT_EQ(errorOf([&] { env->aggregate_relative_frequency_leq(constant, 3); }), deterministicTerm);
    EXPECT_EQ(env.impl().wrappers.size(), wrappers);
    EXPECT_EQ(env.impl().leaves.size(), leaves);
    // A constant also leaves its mark in the scenario environment, so taking it back in the main
    // environment alone would not be enough.
    EXPECT_EQ(env.impl().scenarioEnv->leaves.size(), scenarioLeaves);
}

TEST(ScenarioAggregates, TermsOfOtherOrEndedEnvironmentsAreRefused) {
    EnvHandle first(true);
    EnvHandle second(true);
    Nevora::Term foreign = second->bernoulli(0.5);
    EXPECT_EQ(errorOf([&] { first->aggregate_mean(foreign); }), "This term belongs to another environment.\n");
    // The aggregated term belongs to the invoking environment and only the threshold does not,
    // which shows that both operands are checked.
    EXPECT_EQ(errorOf([&] { first->aggregate_relative_frequency_geq(first->bernoulli(0.5), second->convert(1)); }),
              "This term belongs to another environment.\n");
    // From here on the foreign term outlives its environment, and the same call as above has to
    // report the ended environment instead of a different one.
    second.handle.end();
    EXPECT_EQ(errorOf([&] { first->aggregate_mean(foreign); }),
              "This term belongs to an environment that has ended.\n");
    // The term's environment has ended too, but the invoking environment is checked first, so the
    // message speaks of this environment.
    EXPECT_EQ(errorOf([&] { second->aggregate_mean(foreign); }), "This environment has ended.\n");
}

}  // namespace
}  // namespace api_tests
