// The stochastic pass of a multi-stage model: random data replayed sample by sample, the samples of a
// term collected while its stage is walked, scenario aggregates computed when the next stage begins, and
// random terms lifted into later stages replaying what they collected.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "builders/EnvBuilders.hpp"
#include "builders/EnvStochastic.hpp"
#include "builders/SortingBuilders.hpp"
#include "builders/UserDefinedBuilders.hpp"
#include "builders/WrapperBuilders.hpp"
#include "conditions/DoubleSorting.hpp"
#include "core/Enums.hpp"
#include "core/Env.hpp"
#include "core/HandleObjects.hpp"
#include "core/Leaves.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/TermWrapper.hpp"
#include "stochastic/ScenarioAggregator.hpp"
#include "stochastic/UserInterfaces.hpp"
#include "terms/Binary.hpp"
#include "tests/cpp/core/EnvTestSupport.hpp"

using Nevora_Impl::IndexSet;

namespace env_tests {
namespace {

// A stochastic environment keeping `resolution` samples of which `live` are live scenarios, set up as
// the facade's set_stochastic_parameters leaves it (no live sample drawn yet).
struct StochasticEnv {
    Env env{nullptr, nullptr, true};

    StochasticEnv(int resolution, int live) {
        env.resolution = resolution;
        env.activeScenarios = live;
        env.activeScenarioIds.resize(static_cast<std::size_t>(live));
        std::iota(env.activeScenarioIds.begin(), env.activeScenarioIds.end(), 0);
        env.activeScenarioSet = std::make_unique<IndexSet>();
        env.activeScenarioSet->reset(resolution, false);
    }

    // What a full evaluation does: prepare, draw live samples when none are drawn, walk the stages, and
    // bring the live scenarios up to date.
    void evaluate() {
        env.prepareUpdates();
        if (env.activeScenarioSet->empty()) env.resampleScenarios();
        env.processUpdates(false);
        env.scenarioEnv->drain();
    }

    const std::vector<Value>& storeOf(const TermWrapper* w) {
        return env.stores.at(static_cast<std::size_t>(env.storeIndexByTerm.at(w->mainTerm))).samples;
    }
};

std::vector<double> asDoubles(const std::vector<Value>& values) {
    std::vector<double> out;
    for (const Value& v : values) out.push_back(v.toDouble());
    return out;
}

double meanOf(const std::vector<double>& xs) {
    double sum = 0;
    for (double x : xs) sum += x;
    return sum / static_cast<double>(xs.size());
}

std::vector<double> scenarioValues(const TermWrapper* w) {
    std::vector<double> out;
    for (const Term* t : w->scenarioTerms) out.push_back(t->value.toDouble());
    return out;
}

const std::vector<double> sample = {4, 1, 7, 3, 9, 2, 8, 5, 6, 0, 11, 10};

// Resolutions that walk every sample, that reuse the live scenarios for stage 0, and that keep a single
// live scenario.
struct Configuration {
    int resolution;
    int live;
};

class TwoStageModel : public testing::TestWithParam<Configuration> {};

TEST_P(TwoStageModel, CollectsStageZeroAndAggregatesInStageOne) {
    const Configuration c = GetParam();
    StochasticEnv s(c.resolution, c.live);
    const std::vector<double> values(sample.begin(), sample.begin() + c.resolution);
    TermWrapper* x = makeRandomDoubleData(s.env, values);
    TermWrapper* m = makeScenarioAggregator(s.env, x, Nevora::Mean);
    // A stage-1 term over a stage-0 random term reads a lifted copy of it.
    TermWrapper* y = Nevora_Impl::makeBinaryWrapper(static_cast<int>(Nevora_Impl::BinaryOp::Sub), x, m);
    TermWrapper* top = makeScenarioAggregator(s.env, y, Nevora::Max);
    EXPECT_EQ(s.env.stageCount, 3);
    EXPECT_EQ(m->mainTerm->stage, 1);
    EXPECT_EQ(y->mainTerm->stage, 1);
    EXPECT_EQ(top->mainTerm->stage, 2);
    ASSERT_EQ(s.env.stageDataTerms[1].size(), 1u);

    s.evaluate();
    std::vector<double> collected = asDoubles(s.storeOf(x));
    ASSERT_EQ(collected.size(), values.size());
    std::vector<double> sorted = collected;
    std::vector<double> expected = values;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);

    const double mean = meanOf(collected);
    EXPECT_DOUBLE_EQ(m->mainTerm->value.toDouble(), mean);
    std::vector<double> deviations = asDoubles(s.storeOf(y));
    ASSERT_EQ(deviations.size(), values.size());
    for (std::size_t k = 0; k < deviations.size(); ++k) EXPECT_DOUBLE_EQ(deviations[k], collected[k] - mean);
    EXPECT_DOUBLE_EQ(top->mainTerm->value.toDouble(), expected.back() - mean);

    // The live scenarios show the drawn samples; their aggregate follows them.
    for (int i = 0; i < c.live; ++i)
        EXPECT_EQ(x->scenarioTerms[static_cast<std::size_t>(i)]->value.toDouble(),
                  values[static_cast<std::size_t>(s.env.activeScenarioIds[static_cast<std::size_t>(i)])]);
    EXPECT_DOUBLE_EQ(m->firstScenarioTerm()->value.toDouble(), meanOf(scenarioValues(x)));

    // A second pass refills the collected stores instead of appending to them.
    s.evaluate();
    EXPECT_EQ(s.storeOf(x).size(), values.size());
    EXPECT_EQ(s.storeOf(y).size(), values.size());
    EXPECT_DOUBLE_EQ(m->mainTerm->value.toDouble(), meanOf(values));
}

INSTANTIATE_TEST_SUITE_P(StochasticPass, TwoStageModel,
                         testing::Values(Configuration{12, 3}, Configuration{6, 3}, Configuration{12, 1}));

std::vector<double> sortedOutputs(const Nevora_Impl::SortingTerm& sorting) {
    std::vector<double> out;
    for (const Term* t : sorting.sortedValues) out.push_back(t->value.toDouble());
    return out;
}

// The main side of nodes that no handle shows (the outputs of a sorting read only through the node) follows
// a variable like a fresh build: at stage 0 over a term that the scenario side also computes, and at stage
// 1 next to a scenario aggregate.
class MainSideNodes : public testing::TestWithParam<Configuration> {};

TEST_P(MainSideNodes, FollowTheVariables) {
    const Configuration c = GetParam();
    StochasticEnv s(c.resolution, c.live);
    const std::vector<double> values(sample.begin(), sample.begin() + c.resolution);
    TermWrapper* v = makeRandomDoubleData(s.env, values);
    TermWrapper* m = makeScenarioAggregator(s.env, v, Nevora::Mean);
    TermWrapper* x = s.env.addVariable(0, true, -20, 20, 1.0);
    TermWrapper* shifted = makeSum(s.env, {x, makeConstant(s.env, Value(0.5))});
    Nevora_Impl::SortingWrapper* early = makeFloatSorting(s.env, {shifted, makeConstant(s.env, Value(3.0))});
    Nevora_Impl::SortingWrapper* late = makeFloatSorting(s.env, {x, m});
    ASSERT_EQ(early->doubleSorting->stage, 0);
    ASSERT_EQ(late->doubleSorting->stage, 1);
    s.evaluate();
    const double mean = meanOf(values);
    const int i = static_cast<int>(s.env.variableTerms.size()) - 1;
    for (double value : {9.0, -4.0, 2.5}) {
        s.env.setVariableValue(i, value);
        s.evaluate();
        EXPECT_EQ(sortedOutputs(*early->doubleSorting), (std::vector<double>{std::min(value + 0.5, 3.0),
                                                                               std::max(value + 0.5, 3.0)}))
            << value;
        const std::vector<double> both = sortedOutputs(*late->doubleSorting);
        ASSERT_EQ(both.size(), 2u);
        EXPECT_DOUBLE_EQ(both[0], std::min(value, mean)) << value;
        EXPECT_DOUBLE_EQ(both[1], std::max(value, mean)) << value;
    }
}

// Every sample walked, the live scenarios reused for stage 0, every sample a live scenario.
INSTANTIATE_TEST_SUITE_P(StochasticPass, MainSideNodes,
                         testing::Values(Configuration{12, 3}, Configuration{6, 3}, Configuration{12, 12}));

// Each call draws samples that no other call draws: sample i of call c is
// 100 * feature + 10 * c + i.
class CountingSampler : public Nevora::UserStochTerm {
public:
    int calls = 0;
    std::vector<double> sample_n(std::vector<double> args, int n) override {
        std::vector<double> samples;
        for (int i = 0; i < n; ++i) samples.push_back(100 * args.at(0) + 10 * calls + i);
        ++calls;
        return samples;
    }
};

// With every sample live, the store of a user's random data holds the
// samples its scenarios were computed with, from the build on, and a change
// of the feature asks the sampler once, for the scenario side.
TEST(StochasticPass, WithEverySampleLiveAUserSamplerDrawsOncePerChangeAndItsStoreHoldsTheScenarioSamples) {
    StochasticEnv s(6, 6);
    TermWrapper* x = s.env.addVariable(0, true, 0, 10, 1.0);
    CountingSampler sampler;
    TermWrapper* demand = Nevora_Impl::buildUserDefinedStochasticTerm(s.env, {x}, &sampler);
    const std::size_t store = s.env.stores.size() - 1;
    const auto stored = [&] { return asDoubles(s.env.stores.at(store).samples); };
    TermWrapper* m = makeScenarioAggregator(s.env, demand, Nevora::Mean);
    EXPECT_EQ(sampler.calls, 2);
    EXPECT_EQ(stored(), scenarioValues(demand));
    const int i = static_cast<int>(s.env.variableTerms.size()) - 1;
    for (double value : {4.0, 2.0, 7.0}) {
        const int before = sampler.calls;
        s.env.setVariableValue(i, value);
        s.evaluate();
        EXPECT_EQ(sampler.calls, before + 1) << value;
        const std::vector<double> drawn = scenarioValues(demand);
        EXPECT_EQ(drawn.front(), 100 * value + 10 * before) << value;
        EXPECT_EQ(stored(), drawn) << value;
        EXPECT_DOUBLE_EQ(m->mainTerm->value.toDouble(), meanOf(drawn)) << value;
    }
}

TEST(StochasticPass, NewLiveScenariosShowTheirSamplesAfterResampling) {
    StochasticEnv s(12, 3);
    TermWrapper* x = makeRandomDoubleData(s.env, sample);
    TermWrapper* m = makeScenarioAggregator(s.env, x, Nevora::Mean);
    for (int round = 0; round < 5; ++round) {
        s.env.resampleScenarios();
        s.env.scenarioEnv->drain();
        std::vector<double> live;
        for (int id : s.env.activeScenarioIds) live.push_back(sample[static_cast<std::size_t>(id)]);
        EXPECT_EQ(scenarioValues(x), live);
        EXPECT_DOUBLE_EQ(m->firstScenarioTerm()->value.toDouble(), meanOf(live));
        for (int id : s.env.activeScenarioIds) EXPECT_TRUE(s.env.activeScenarioSet->contains(id));
    }
}

TEST(StochasticPass, ASampledPassOfAMultiStageModelOnlyUpdatesTheLiveScenarios) {
    StochasticEnv s(12, 3);
    TermWrapper* x = makeRandomDoubleData(s.env, sample);
    TermWrapper* m = makeScenarioAggregator(s.env, x, Nevora::Mean);
    s.env.prepareUpdates();
    s.env.resampleScenarios();
    s.env.processUpdates(true);
    // The main side still shows the aggregate over the placeholder sample of the new store.
    EXPECT_EQ(m->mainTerm->value.toDouble(), 0.0);
    EXPECT_EQ(s.storeOf(x).size(), 1u);
    EXPECT_DOUBLE_EQ(m->firstScenarioTerm()->value.toDouble(), meanOf(scenarioValues(x)));
}

TEST(StochasticPass, ARelativeFrequencyAboveALaterStageThresholdWaitsForIt) {
    StochasticEnv s(12, 3);
    TermWrapper* x = makeRandomDoubleData(s.env, sample);
    TermWrapper* m = makeScenarioAggregator(s.env, x, Nevora::Mean);
    TermWrapper* share = makeRelativeFrequency(s.env, m, x, 1);
    EXPECT_EQ(share->mainTerm->stage, 2);
    s.evaluate();
    const double mean = meanOf(sample);
    const auto above = std::count_if(sample.begin(), sample.end(), [&](double v) { return v >= mean; });
    EXPECT_DOUBLE_EQ(share->mainTerm->value.toDouble(), static_cast<double>(above) / 12.0);
}

TEST(StochasticPass, LiftedCopiesShareTheTermsOneCollectedStore) {
    StochasticEnv s(12, 3);
    TermWrapper* x = makeRandomDoubleData(s.env, sample);
    Term* atOne = s.env.liftToStage(x->mainTerm, 1);
    Term* atTwo = s.env.liftToStage(x->mainTerm, 2);
    EXPECT_EQ(s.env.liftToStage(x->mainTerm, 1), atOne);
    EXPECT_NE(atOne, atTwo);
    EXPECT_FALSE(atOne->deterministic);
    EXPECT_EQ(s.env.stageCount, 3);
    ASSERT_EQ(s.env.stageDataTerms[1].size(), 1u);
    ASSERT_EQ(s.env.stageDataTerms[2].size(), 1u);
    EXPECT_EQ(s.env.stageDataTerms[1][0].second, s.env.stageDataTerms[2][0].second);
    EXPECT_EQ(s.env.leaves[static_cast<std::size_t>(s.env.stageDataTerms[2][0].first)], atTwo);
    const int store = s.env.getStochasticStore(x->mainTerm);
    EXPECT_EQ(store, s.env.stageDataTerms[1][0].second);
    EXPECT_EQ(s.env.stores[static_cast<std::size_t>(store)].stage, 1);

    TermWrapper* constant = makeConstant(s.env, Value(2L));
    const auto stores = s.env.stores.size();
    EXPECT_EQ(runtimeErrorOf([&] { s.env.liftToStage(constant->mainTerm, 1); }),
              "Creating a Stochastic Store for a deterministic term!\n");
    EXPECT_EQ(runtimeErrorOf([&] { s.env.getStochasticStore(constant->mainTerm); }),
              "Creating a Stochastic Store for a deterministic term!\n");
    EXPECT_EQ(s.env.stores.size(), stores);
}

TEST(StochasticPass, RandomDataNeedAScenarioEnvironment) {
    Env env;
    EXPECT_EQ(runtimeErrorOf([&] { makeRandomLongData(env, {1, 2, 3}); }),
              "Creating random data for non-stochastic environment!\n");
    EXPECT_EQ(runtimeErrorOf([&] { makeNormal(env, 0.0, 1.0); }),
              "Creating random data for non-stochastic environment!\n");
    EXPECT_TRUE(env.stores.empty());
    EXPECT_TRUE(env.wrappers.empty());
}

TEST(StochasticPass, RandomDataKeepTheKindOfTheirValues) {
    StochasticEnv s(4, 2);
    TermWrapper* longs = makeRandomLongData(s.env, {5, 6, 7, 8});
    TermWrapper* bools = makeRandomBoolData(s.env, {true, false, false, true});
    EXPECT_TRUE(longs->mainTerm->value.isLong());
    EXPECT_TRUE(bools->mainTerm->value.isBool());
    EXPECT_FALSE(longs->mainTerm->deterministic);
    ASSERT_EQ(longs->scenarioTerms.size(), 2u);
    EXPECT_EQ(longs->scenarioTerms[1]->value.toLong(), 6);
    // Registered for the live scenarios of stage 0.
    EXPECT_EQ(s.env.scenarioOwners.at(longs->scenarioTerms[1]).first, longs->mainTerm);
    EXPECT_NE(std::find(s.env.stageZeroWrappers.begin(), s.env.stageZeroWrappers.end(), bools),
              s.env.stageZeroWrappers.end());
}

}  // namespace
}  // namespace env_tests
