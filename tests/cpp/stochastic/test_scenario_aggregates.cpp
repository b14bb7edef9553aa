/*
 * Tests aggregates over the samples of a random term, first as bare kernels and then as
 * aggregators built into a model. A kernel reads a store and returns one value; plain kernels are
 * looked up by a numeric code, while ranked and threshold kernels also take a position or a
 * comparison. A builder checks its terms, makes sure the term has a store, computes a first result
 * from a placeholder sample of 0 and files the aggregator one stage above its inputs. Later,
 * refresh runs the kernel on the filled store and updates the result term. The parameterised
 * tables hold the edge cases of the kernels, and the builder tests check stages, stores and
 * refusals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Random.hpp"
#include "stochastic/ScenarioAggregates.hpp"
#include "stochastic/ScenarioKernels.hpp"
#include "tests/cpp/stochastic/StochasticFixture.hpp"

using Nevora_Impl::seedGlobalGenerator;

namespace {

using DataStructures::Value;
using namespace Nevora_Impl;
using stochastic_tests::StochasticModel;

// Sets only the flag on a copy, so the number stays readable: an undefined 3 still counts as 3 in
// the kernels below.
Value undefinedValue(Value v) {
    v.undefined = 1;
    return v;
}

// Fields other than the samples keep their defaults; the kernels are tested on the samples alone.
StochasticStore storeOf(std::vector<Value> samples) {
    StochasticStore store;
    store.samples = std::move(samples);
    return store;
}

enum class Kind { Bool, Long, Double };

struct KernelCase {
    std::string name;
    // In the table, codes 14 and 10 differ only in the divisor. For 1, 2, 3, 4 the squared
    // deviations add up to 5, so code 14 gives 5 / 4 = 1.25 and code 10 gives 5 / 3. Code 12 is
    // the square root of the first form: 1, 2, 3, 6 give sqrt(14 / 4) = sqrt(3.5).
    unsigned code;
    std::vector<Value> samples;
    Kind kind;
    double number;
    bool undefined;
};

// GoogleTest finds this overload by argument lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

class PlainKernels : public ::testing::TestWithParam<KernelCase> {};

TEST_P(PlainKernels, GiveExactValuesOnSmallStores) {
    const KernelCase& c = GetParam();
    const ScenarioKernel kernel = scenarioKernel(c.code);
    // A code without a kernel yields null, so the test has to stop here before the call.
    ASSERT_NE(kernel, nullptr);
    const Value v = kernel(storeOf(c.samples));
    switch (c.kind) {
        case Kind::Bool: EXPECT_TRUE(v.isBool()); break;
        case Kind::Long: EXPECT_TRUE(v.isLong()); break;
        case Kind::Double: EXPECT_TRUE(v.isDouble()); break;
    }
    EXPECT_DOUBLE_EQ(v.toDouble(), c.number);
    EXPECT_EQ(v.isUndefined(), c.undefined);
}

const Value u3 = undefinedValue(Value(3L));

INSTANTIATE_TEST_SUITE_P(
    Table, PlainKernels,
    ::testing::Values(
        KernelCase{"max_longs", 1, {3L, 7L, 5L}, Kind::Long, 7, false},
        KernelCase{"max_within_margin_keeps_first", 1, {1.0, 1.00000005}, Kind::Double, 1.0, false},
        KernelCase{"max_keeps_the_samples_flag", 1, {1L, u3, 2L}, Kind::Long, 3, true},
        KernelCase{"max_empty", 1, {}, Kind::Double, -1e20, true},
        KernelCase{"min_longs", 3, {3L, 7L, -5L}, Kind::Long, -5, false},
        KernelCase{"min_empty", 3, {}, Kind::Double, 1e20, true},
        KernelCase{"mean", 2, {1L, 2L}, Kind::Double, 1.5, false},
        KernelCase{"mean_whole", 2, {2L, 2L}, Kind::Double, 2.0, false},
        KernelCase{"mean_undefined_sample", 2, {1L, u3}, Kind::Double, 2.0, true},
        KernelCase{"mean_empty", 2, {}, Kind::Long, 0, false},
        KernelCase{"mean_placeholder", 2, {0L}, Kind::Double, 0, false},
        KernelCase{"average_absolute", 5, {-1L, 3.0, -2L}, Kind::Double, 2.0, false},
        KernelCase{"average_absolute_empty", 5, {}, Kind::Double, 0, true},
        KernelCase{"rmsv", 7, {3L, -4L}, Kind::Double, std::sqrt(12.5), false},
        KernelCase{"rmsv_empty", 7, {}, Kind::Double, 0, true},
        KernelCase{"geometric_mean", 11, {1L, 4L}, Kind::Double, 2.0, false},
        KernelCase{"geometric_mean_tiny_sample", 11, {4L, 5e-8}, Kind::Double, std::exp((std::log(4) - 1e8) / 2),
                   true},
        KernelCase{"or_below_tolerance", 8, {0L, 5e-9}, Kind::Bool, 0, false},
        KernelCase{"or_true", 8, {0L, 2L}, Kind::Bool, 1, false},
        KernelCase{"or_ignores_flags", 8, {u3}, Kind::Bool, 1, false},
        KernelCase{"or_empty", 8, {}, Kind::Bool, 0, false},
        KernelCase{"stdev_single", 12, {5.5}, Kind::Long, 0, false},
        KernelCase{"variance_single", 14, {5.5}, Kind::Long, 0, false},
        KernelCase{"sample_variance_single", 10, {5.5}, Kind::Long, 0, false},
        KernelCase{"variance", 14, {1L, 3L}, Kind::Double, 1.0, false},
        KernelCase{"sample_variance", 10, {1L, 3L}, Kind::Double, 2.0, false},
        KernelCase{"stdev", 12, {1L, 3L}, Kind::Double, 1.0, false},
        KernelCase{"variance_of_four", 14, {1L, 2L, 3L, 4L}, Kind::Double, 1.25, false},
        KernelCase{"sample_variance_of_four", 10, {1.0, 2.0, 3.0, 4.0}, Kind::Double, 5.0 / 3, false},
        KernelCase{"stdev_of_four", 12, {1L, 2L, 3L, 6L}, Kind::Double, std::sqrt(3.5), false}),
    [](const auto& info) { return info.param.name; });

TEST(PlainKernels, OnlyTheAggregateCodesOfScenarioAggregatesHaveKernels) {
    // These codes appear in no row of the table above; a lookup must answer null for them rather
    // than fall back to some kernel.
    for (unsigned code : {0u, 4u, 6u, 9u, 13u, 15u, 16u, 17u}) EXPECT_EQ(scenarioKernel(code), nullptr) << code;
}

// The rank counts from 0, starting at the smallest sample, or at the largest sample when largest
// is set.
struct RankedCase {
    std::string name;
    bool cvar;
    int rank;
    bool largest;
    double expected;
};

class RankedKernels : public ::testing::TestWithParam<RankedCase> {};

TEST_P(RankedKernels, SelectFromEitherEnd) {
    const RankedCase& c = GetParam();
    // Shuffled, with an integer, a bool and an undefined sample: all are read
    // as numbers.
    const StochasticStore store = storeOf({3.0, Value(true), 4L, undefinedValue(Value(2.0))});
    // The answer must not depend on the state of the global generator, so the same selection is
    // repeated under three seeds.
    for (int seed : {1, 2, 3}) {
        seedGlobalGenerator(seed);
        // Both kernels share one signature, which lets a single test body serve both halves of the
        // table.
        const Value v = (c.cvar ? scenarioCvarKernel : scenarioQuantileKernel)(c.rank, store, c.largest);
        EXPECT_TRUE(v.isDouble());
        EXPECT_FALSE(v.isUndefined());
        EXPECT_DOUBLE_EQ(v.toDouble(), c.expected) << c.name;
    }
}

// Read as numbers and sorted, the samples are 1, 2, 3, 4. Quantile ranks are clamped to 0 to 3:
// rank 4 gives 4, and rank -3 gives 1, or 4 from the top. The cvar kernel averages the samples
// from rank 0 up to the given rank, but at least two of them: rank 0 gives (1 + 2) / 2 = 1.5, rank
// 2 gives (1 + 2 + 3) / 3 = 2, and rank 10 averages all four to 2.5.
INSTANTIATE_TEST_SUITE_P(Table, RankedKernels,
                         ::testing::Values(RankedCase{"quantile_first", false, 0, false, 1},
                                           RankedCase{"quantile_second", false, 1, false, 2},
                                           RankedCase{"quantile_second_largest", false, 1, true, 3},
                                           RankedCase{"quantile_rank_beyond", false, 4, false, 4},
                                           RankedCase{"quantile_rank_beyond_largest", false, 9, true, 1},
                                           RankedCase{"quantile_negative_rank", false, -3, false, 1},
                                           RankedCase{"quantile_negative_rank_largest", false, -3, true, 4},
                                           RankedCase{"cvar_rank_zero", true, 0, false, 1.5},
                                           RankedCase{"cvar_rank_zero_largest", true, 0, true, 3.5},
                                           RankedCase{"cvar_rank_two", true, 2, false, 2},
                                           RankedCase{"cvar_rank_beyond", true, 10, false, 2.5}),
                         [](const auto& info) { return info.param.name; });

TEST(RankedKernels, ASingleSampleIsItsOwnQuantileAndRisk) {
    const StochasticStore store = storeOf({Value(6L)});
    EXPECT_EQ(scenarioQuantileKernel(5, store, true).toDouble(), 6);
    // The rule of averaging at least two samples has to give way when the store holds only one.
    EXPECT_EQ(scenarioCvarKernel(5, store, false).toDouble(), 6);
}

TEST(RankedKernels, AgreeWithASortedCopyOnALargeStore) {
    seedGlobalGenerator(31);
    std::vector<Value> samples;
    std::vector<double> sorted;
    for (int i = 0; i < 1001; ++i) {
        // 7919 and 1001 share no factor, so the remainders run through 0 to 1000 once each in
        // scattered order. The samples are therefore 0.0 to 100.0 in steps of 0.1, without ties.
        const double x = std::fmod(i * 7919.0, 1001.0) / 10;
        samples.emplace_back(x);
        sorted.push_back(x);
    }
    std::sort(sorted.begin(), sorted.end());
    const StochasticStore store = storeOf(samples);
    for (int rank : {0, 1, 500, 999, 1000}) {
        EXPECT_DOUBLE_EQ(scenarioQuantileKernel(rank, store, false).toDouble(), sorted[rank]);
        EXPECT_DOUBLE_EQ(scenarioQuantileKernel(rank, store, true).toDouble(), sorted[1000 - rank]);
        // Repeats the clamping of the cvar kernel: ranks 0 and 1 both average the two smallest
        // samples, 0 and 0.1, to 0.05.
        const int k = std::min(std::max(rank, 1), 1000);
        double sum = 0;
        for (int i = 0; i <= k; ++i) sum += sorted[i];
        // The kernel may add the samples in another order than this loop, so the sums can differ
        // by rounding and need a tolerance.
        EXPECT_NEAR(scenarioCvarKernel(rank, store, false).toDouble(), sum / (k + 1), 1e-9);
    }
}

struct ThresholdCase {
    std::string name;
    std::vector<Value> samples;
    Value threshold;
    // 1 counts samples at least as large as the threshold, -1 those at most as large, and 0 those
    // equal to it.
    int comparison;
    Kind kind;
    double expected;
};

class ThresholdKernel : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(ThresholdKernel, CountsTheMatchingShare) {
    const ThresholdCase& c = GetParam();
    const Value v = scenarioThresholdKernel(c.threshold, storeOf(c.samples), c.comparison);
    // The table expects only integers and doubles, so testing for an integer is enough to tell the
    // two apart.
    EXPECT_EQ(v.isLong(), c.kind == Kind::Long);
    EXPECT_DOUBLE_EQ(v.toDouble(), c.expected);
    EXPECT_FALSE(v.isUndefined());
}

const std::vector<Value> oneToFour{1L, 2L, 3L, 4L};

// Against threshold 3, the samples 1 to 4 give 2 / 4 for at least, 3 / 4 for at most and 1 / 4 for
// equal. A share of none or all comes back as integer 0 or 1, not as a double. The tolerance for
// equality is tighter than the margin of the inequalities: 2.99999995 passes as at least 3 but
// does not equal 3.
INSTANTIATE_TEST_SUITE_P(
    Table, ThresholdKernel,
    ::testing::Values(ThresholdCase{"at_least", oneToFour, Value(3L), 1, Kind::Double, 0.5},
                      ThresholdCase{"at_most", oneToFour, Value(3L), -1, Kind::Double, 0.75},
                      ThresholdCase{"equal", oneToFour, Value(3L), 0, Kind::Double, 0.25},
                      ThresholdCase{"all_match_is_integer_one", oneToFour, Value(0L), 1, Kind::Long, 1},
                      ThresholdCase{"none_match_is_integer_zero", oneToFour, Value(9.5), 1, Kind::Long, 0},
                      ThresholdCase{"at_least_within_margin", {2.99999995, 3.0}, Value(3L), 1, Kind::Long, 1},
                      ThresholdCase{"equal_within_tolerance", {2.99999995, 3.0}, Value(3L), 0, Kind::Double, 0.5},
                      ThresholdCase{"at_most_within_margin", {3.00000005, 4.0}, Value(3.0), -1, Kind::Double, 0.5},
                      ThresholdCase{"bools_count_as_numbers", {Value(true), Value(false)}, Value(1L), 1,
                                    Kind::Double, 0.5}),
    [](const auto& info) { return info.param.name; });

TEST(ThresholdKernel, NoSamplesGiveAnUndefinedZero) {
    const Value v = scenarioThresholdKernel(Value(1L), storeOf({}), 1);
    // An empty store has no share to compute; the result is 0 with the undefined flag, not a
    // division by zero.
    EXPECT_EQ(v.toDouble(), 0);
    EXPECT_TRUE(v.isUndefined());
}

// ------------------------------------------------------------- builders

TEST(ScenarioAggregates, APlainAggregateStartsFromThePlaceholderAndFilesItself) {
    StochasticModel model(100, 10);
    auto tables = model.tables();
    // The term's own value 4.0 must not show up in the first results below, since these are
    // computed from the placeholder.
    MutableData* x = model.randomTerm(Value(4.0));
    ScenarioAggregator* mean = makeScenarioAggregator(tables, x, 2);
    ScenarioAggregator* max = makeScenarioAggregator(tables, x, 1);
    ScenarioAggregator* variance = makeScenarioAggregator(tables, x, 14);
    ScenarioAggregator* geo = makeScenarioAggregator(tables, x, 11);

    EXPECT_EQ(model.stageCount, 2);
    EXPECT_EQ(model.stores.size(), 1u) << "one store serves every aggregate of the term";
    // The list keeps creation order, and the aggregators sit at stage 1 because their term belongs
    // to stage 0.
    EXPECT_EQ(model.stageAggregators[1], (std::vector<StageAggregator*>{mean, max, variance, geo}));
    EXPECT_EQ(mean->storeIndex, 0);
    EXPECT_TRUE(mean->result->value.isDouble());
    EXPECT_EQ(mean->result->value.toDouble(), 0.0);
    EXPECT_TRUE(max->result->value.isLong());
    EXPECT_EQ(max->result->value.toLong(), 0);
    EXPECT_EQ(variance->result->value.toLong(), 0);
    // The placeholder 0 has no logarithm to average, so the geometric mean starts out undefined
    // while the other three start at a defined 0.
    EXPECT_TRUE(geo->result->value.isUndefined());
    EXPECT_EQ(mean->result->stage, 1);
    EXPECT_TRUE(mean->result->deterministic);
    EXPECT_EQ(mean->result->env, &model.env);

    // The stochastic evaluation refreshes from the completed store.
    model.stores[0].samples = {Value(1L), Value(2L), Value(6L)};
    // Refresh reads the store passed to it: the mean becomes (1 + 2 + 6) / 3 = 3, and the value it
    // replaces moves to previousValue.
    mean->refresh(model.stores[0]);
    max->refresh(model.stores[0]);
    EXPECT_DOUBLE_EQ(mean->result->value.toDouble(), 3.0);
    EXPECT_EQ(mean->result->previousValue.toDouble(), 0.0);
    EXPECT_EQ(max->result->value.toLong(), 6);
    max->result->frozen = true;
    model.stores[0].samples = {Value(9L)};
    max->refresh(model.stores[0]);
    EXPECT_EQ(max->result->value.toLong(), 6) << "a frozen result keeps its value";
}

TEST(ScenarioAggregates, AnAggregateOfALaterStageSitsOneStageHigher) {
    StochasticModel model(100, 10);
    // The model is extended to two stages by hand. The three per-stage lists have to grow together
    // with stageCount, because the builder files its entries by stage.
    model.stageCount = 2;
    model.stageDataTerms.resize(2);
    model.stageStores.resize(2);
    model.stageAggregators.resize(2);
    auto tables = model.tables();
    MutableData* y = model.randomTerm(Value(1L), 1);
    ScenarioAggregator* a = makeScenarioAggregator(tables, y, 3);
    EXPECT_EQ(model.stageCount, 3);
    EXPECT_EQ(a->result->stage, 2);
    // The store takes the next free stage, like the aggregator, but it is listed under stage 1,
    // where the term's values are collected.
    EXPECT_EQ(model.stores[a->storeIndex].stage, 2);
    EXPECT_EQ(model.stageStores[1].size(), 1u);
    EXPECT_EQ(model.stageAggregators[2].size(), 1u);
}

TEST(ScenarioAggregates, DeterministicTermsAreRefusedBeforeAnythingIsMade) {
    StochasticModel model(100, 10);
    auto tables = model.tables();
    auto* constant = new ConstantData(&model.env, Value(3L));
    const std::string plain = "Creating a Scenario Aggregator for a deterministic term!\n";
    const std::string ranked = "Creating Scenario Aggregator for a term that is identical for all futures\n";
    // Turns a call into the text of its std::runtime_error, or "accepted" when nothing is thrown,
    // so that one comparison covers both outcomes.
    auto message = [&](auto call) {
        try {
            call();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("accepted");
    };
    EXPECT_EQ(message([&] { makeScenarioAggregator(tables, constant, 2); }), plain);
    EXPECT_EQ(message([&] { makeUserScenarioAggregator(tables, constant, [](std::vector<double>) { return 0.0; }); }),
              plain);
    // The ratio 2.0 is invalid too, so the message received shows which check runs first.
    EXPECT_EQ(message([&] { makeRankedScenarioAggregator(tables, constant, 2.0, false, scenarioQuantileKernel); }),
              ranked)
        << "the term is checked before the ratio";
    MutableData* x = model.randomTerm(Value(1.0));
    for (double ratio : {-0.1, 1.1})
        EXPECT_EQ(message([&] { makeRankedScenarioAggregator(tables, x, ratio, false, scenarioCvarKernel); }),
                  "Aggregation ratio must be in [0,1]!\n");
    // The argument order is tables, threshold, random term. Here both terms are wrong, a random
    // threshold and a constant term, and the message has to be the one about the term.
    EXPECT_EQ(message([&] { makeRelativeFrequency(tables, x, constant, 1); }), plain)
        << "the random term is checked first";
    EXPECT_EQ(message([&] { makeRelativeFrequency(tables, x, x, 1); }),
              "Relative frequency for probabilistic variable cannot be assessed using a probabilistic threshold!\n");
    // After all the refused calls, including those made with the valid random term x, no store,
    // stage or aggregator may exist.
    EXPECT_TRUE(model.stores.empty());
    EXPECT_EQ(model.stageCount, 1);
    EXPECT_TRUE(model.stageAggregators[0].empty());
}

TEST(ScenarioAggregates, RankedAggregatesStartAtZeroWithTheirPosition) {
    StochasticModel model(1000, 300);
    auto tables = model.tables();
    MutableData* x = model.randomTerm(Value(5.0));
    ScenarioAggregator* q = makeRankedScenarioAggregator(tables, x, 0.999, true, scenarioQuantileKernel);
    // The position comes from the resolution, 1000 * 0.999 = 999, and not from the number of live
    // scenarios or of samples held at the time.
    EXPECT_EQ(q->rank, 999);
    EXPECT_TRUE(q->largest);
    EXPECT_EQ(q->result->value.toLong(), 0);
    EXPECT_TRUE(q->result->value.isLong());
    model.stores[0].samples = {Value(1L), Value(5L), Value(3L)};
    // With three samples, position 999 is cut to 2, and the third largest of 1, 5, 3 is 1.
    q->refresh(model.stores[0]);
    EXPECT_EQ(q->result->value.toDouble(), 1.0) << "the position is clamped to the samples held";
    EXPECT_EQ(scenarioRankPosition(300, 0.5), 150);
    // 300 * 0.999 = 299.7 is cut down to 299, not rounded. A ratio of 1 gives 300, one past the
    // last index, and relies on the clamping in the kernels.
    EXPECT_EQ(scenarioRankPosition(300, 0.999), 299);
    EXPECT_EQ(scenarioRankPosition(300, 1.0), 300);
}

TEST(ScenarioAggregates, AUserAggregateIsCalledOnceAtCreationAndAtEachRefresh) {
    StochasticModel model(100, 10);
    auto tables = model.tables();
    MutableData* x = model.randomTerm(Value(5.0));
    std::vector<std::vector<double>> calls;
    // The function records its input in calls by reference, so calls has to outlive each refresh.
    // The result is 10 plus the number of samples: 11 for the single placeholder and 13 for the
    // three samples later.
    ScenarioAggregator* a = makeUserScenarioAggregator(tables, x, [&](std::vector<double> v) {
        calls.push_back(v);
        return 10.0 + static_cast<double>(v.size());
    });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::vector<double>{0.0});
    EXPECT_EQ(a->result->value.toDouble(), 11.0);
    model.stores[0].samples = {Value(true), Value(2L), Value(0.5)};
    a->refresh(model.stores[0]);
    // Samples of mixed types reach the user function as doubles, in store order, with true as 1.0.
    EXPECT_EQ(calls.back(), (std::vector<double>{1.0, 2.0, 0.5}));
    EXPECT_EQ(a->result->value.toDouble(), 13.0);
}

TEST(ScenarioAggregates, AUserErrorLeavesTheCallUnchanged) {
    StochasticModel model(100, 10);
    auto tables = model.tables();
    MutableData* x = model.randomTerm(Value(5.0));
    // Counted after x is created, so any further leaf could only come from the failed call.
    const std::size_t leaves = model.env.leaves.size();
    EXPECT_THROW(makeUserScenarioAggregator(tables, x, [](std::vector<double>) -> double { throw std::domain_error("x"); }),
                 std::domain_error);
    EXPECT_EQ(model.env.leaves.size(), leaves) << "no result term for a failed first call";
    EXPECT_TRUE(model.stageAggregators[1].empty());
    // An empty function fails as soon as it is called, and since creation already makes the first
    // call, the error appears here instead of at a later refresh.
    EXPECT_THROW(makeUserScenarioAggregator(tables, x, ScenarioFunction()), std::bad_function_call);
}

TEST(ScenarioAggregates, RelativeFrequencyFollowsTheThresholdAndItsStage) {
    StochasticModel model(100, 10);
    model.stageCount = 2;
    model.stageDataTerms.resize(2);
    model.stageStores.resize(2);
    model.stageAggregators.resize(2);
    auto tables = model.tables();
    MutableData* x = model.randomTerm(Value(2L));
    // The threshold lives at stage 1 and the random term at stage 0. The result has to come after
    // both, hence stage 2 below.
    auto* threshold = new MutableData(&model.env, 1, Value(3L));  // e.g. an aggregate of another term
    ScenarioAggregator* f = makeRelativeFrequency(tables, threshold, x, -1);
    EXPECT_EQ(f->result->stage, 2);
    EXPECT_EQ(model.stageCount, 3);
    EXPECT_EQ(f->thresholdTerm, threshold);
    EXPECT_EQ(f->comparison, -1);
    EXPECT_TRUE(f->result->value.isLong());
    // The whole placeholder store matches, so the share is the integer 1, in line with the
    // kernel's rule for a full match.
    EXPECT_EQ(f->result->value.toLong(), 1) << "the placeholder 0 is at most 3";
    EXPECT_EQ(model.stageStores[0].size(), 1u) << "the random term's values are collected at its own stage";

    model.stores[0].samples = {Value(1L), Value(2L), Value(3L), Value(4L)};
    f->refresh(model.stores[0]);
    EXPECT_DOUBLE_EQ(f->result->value.toDouble(), 0.75);
    // Only the threshold changes and the store stays the same, so the share falls from 3 / 4 to 1
    // / 4, as only the sample 1 is at most 1.
    threshold->setValue(Value(1L));
    f->refresh(model.stores[0]);
    EXPECT_DOUBLE_EQ(f->result->value.toDouble(), 0.25) << "the threshold is read when the stage begins";
}

}  // namespace
