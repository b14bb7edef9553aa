/*
 * Tests how random data enter a model: buildRandomData turns arranged samples into terms and a
 * store, and the distribution creators draw or fetch samples before doing the same. One sample
 * list feeds three places: its first value shows in the main term, its leading values become the
 * live scenario terms, and the whole list is kept in the store. A StochasticModel supplies the
 * resolution, the number of live scenarios and the tables that the calls fill. Tests that depend
 * on particular draws seed the global generator first. The refusal tests also check that a failed
 * call leaves no store behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Random.hpp"
#include "stochastic/DistributionCreators.hpp"
#include "stochastic/UserInterfaces.hpp"
#include "tests/cpp/stochastic/StochasticFixture.hpp"

using Nevora_Impl::globalGenerator;
using Nevora_Impl::seedGlobalGenerator;

namespace {

using DataStructures::Value;
using namespace Nevora_Impl;
using stochastic_tests::StochasticModel;

TEST(RandomData, BuildsTheMainTermTheLiveScenariosAndTheStore) {
    StochasticModel model(10, 3);
    // This term takes leaf index 0, so the data term gets index 1, and a mix-up of the leaf index
    // with a position that is 0 would show in the checks below.
    new MutableData(&model.env, 0, Value(0L));  // the data term's leaf index is not 0
    auto tables = model.tables();
    const std::vector<double> arranged{0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5};
    const RandomDataTerms terms = buildRandomData(tables, arranged);

    ASSERT_NE(terms.mainTerm, nullptr);
    EXPECT_TRUE(terms.mainTerm->value.isDouble());
    EXPECT_EQ(terms.mainTerm->value.toDouble(), 0.5);
    EXPECT_FALSE(terms.mainTerm->deterministic);
    EXPECT_EQ(terms.mainTerm->stage, 0);
    ASSERT_EQ(terms.scenarioTerms.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // The live scenarios are the first three of the ten samples, in the same order: 0.5, 1.5
        // and 2.5.
        EXPECT_EQ(terms.scenarioTerms[i]->value.toDouble(), arranged[i]);
        EXPECT_TRUE(terms.scenarioTerms[i]->deterministic);
        EXPECT_EQ(terms.scenarioTerms[i]->env, model.scenarioEnv.get());
    }
    ASSERT_EQ(model.stores.size(), 1u);
    EXPECT_EQ(model.stores[0].stage, 0);
    EXPECT_TRUE(model.stores[0].multiSample);
    ASSERT_EQ(model.stores[0].samples.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(model.stores[0].samples[i].toDouble(), arranged[i]);
    EXPECT_TRUE(model.storeIndexByTerm.empty()) << "fixed samples are no collected store";
    ASSERT_EQ(model.stageDataTerms[0].size(), 1u);
    // The first number of the pair is the leaf index of the main term, as the next check confirms.
    EXPECT_EQ(model.stageDataTerms[0][0], std::make_pair(1, 0));
    EXPECT_EQ(model.env.leaves[1], terms.mainTerm);
    ASSERT_EQ(model.liveScenarioValues.size(), 1u);
    EXPECT_EQ(model.liveScenarioValues[0], terms.scenarioTerms);
}

TEST(RandomData, BoolDataShowABoolButStoreIntegers) {
    StochasticModel model(4, 2);
    auto tables = model.tables();
    const RandomDataTerms terms = buildRandomData(tables, std::vector<bool>{true, false, true, true});
    EXPECT_TRUE(terms.mainTerm->value.isBool());
    EXPECT_TRUE(terms.mainTerm->value.toBool());
    EXPECT_TRUE(terms.scenarioTerms[1]->value.isLong());
    // Scenario 1 comes from the sample false, held as the integer 0; only the main term keeps the
    // bool type.
    EXPECT_EQ(terms.scenarioTerms[1]->value.toLong(), 0);
    for (const Value& v : model.stores[0].samples) EXPECT_TRUE(v.isLong());
    EXPECT_EQ(model.stores[0].samples[3].toLong(), 1);
}

TEST(RandomData, ResolutionOneKeepsASingleSample) {
    StochasticModel model(1, 1);
    auto tables = model.tables();
    buildRandomData(tables, std::vector<long>{42});
    EXPECT_FALSE(model.stores[0].multiSample);
    ASSERT_EQ(model.stores[0].samples.size(), 1u);
    EXPECT_EQ(model.stores[0].samples[0].toLong(), 42);
}

TEST(RandomData, RefusesAnEnvironmentWithoutScenariosAfterTheDraws) {
    // The third argument leaves the model without a scenario environment, which is what
    // createNormal refuses here.
    StochasticModel model(200, 10, false);
    auto tables = model.tables();
    seedGlobalGenerator(1);
    try {
        createNormal(tables, 0, 1);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Creating random data for non-stochastic environment!\n");
    }
    EXPECT_TRUE(model.env.leaves.empty());
    EXPECT_TRUE(model.stores.empty());
    EXPECT_TRUE(model.stageDataTerms[0].empty());
    // Had createNormal drawn nothing, the global generator would still give the first number of an
    // engine seeded with 1. A different number shows that the refusal came after the draws.
    std::mt19937 fresh(1u);
    EXPECT_NE(globalGenerator(), fresh()) << "the seed draw and the arrangement came first";
}

TEST(DistributionCreators, ResolutionBelowTheSampleSizeStillDrawsAHundred) {
    StochasticModel model(50, 5);
    auto tables = model.tables();
    seedGlobalGenerator(4);
    const RandomDataTerms terms = createDiscreteUniform(tables, 0, 99);
    EXPECT_EQ(model.stores[0].samples.size(), 50u);
    EXPECT_EQ(terms.scenarioTerms.size(), 5u);
    // Whatever arrangement the samples get, the main term must show the one stored first, not the
    // one drawn first.
    EXPECT_EQ(terms.mainTerm->value.toLong(), model.stores[0].samples[0].toLong());
}

TEST(DistributionCreators, AStoredNormalSampleHasTheDistributionsMoments) {
    StochasticModel model;
    auto tables = model.tables();
    seedGlobalGenerator(6);
    createNormal(tables, 10, 2);
    const auto& samples = model.stores[0].samples;
    ASSERT_EQ(samples.size(), 100000u);
    double mean = 0, square = 0;
    for (const Value& v : samples) mean += v.toDouble();
    mean /= 1e5;
    for (const Value& v : samples) square += (v.toDouble() - mean) * (v.toDouble() - mean);
    // With standard deviation 2 and 100000 samples the standard error of a random mean is about
    // 0.0063, so 0.03 leaves almost five of them.
    EXPECT_NEAR(mean, 10, 0.03);
    // The second moment is taken around the sample mean and divided by n; the expected value is 2
    // squared. For independent draws its standard error would be about 0.018.
    EXPECT_NEAR(square / 1e5, 4, 0.1);
    // Every block of 300 stored samples (the live scenarios and each block the
    // resampling may pick) holds one value per stratum, so its mean stays
    // close to the sample mean; blocks of random values would stray about
    // ten times as far (standard error 2 / sqrt(300) = 0.115).
    double worst = 0;
    // 333 blocks of 300 cover samples 0 to 99899; the last 100 do not fill a block and are left
    // out.
    for (int b = 0; b < 333; ++b) {
        double block = 0;
        for (int i = 0; i < 300; ++i) block += samples[b * 300 + i].toDouble();
        worst = std::max(worst, std::fabs(block / 300 - mean));
    }
    // The bound is about half the standard error of one random block, and it applies to the worst
    // of 333 blocks, so samples in random order would not pass.
    EXPECT_LT(worst, 0.06);
}

TEST(DistributionCreators, TwoCreatorsInARowGiveDifferentSamples) {
    StochasticModel model(1000, 10);
    auto tables = model.tables();
    // Seeding happens once, before both calls. The second creator goes on from the state the first
    // one left, which is why equal parameters still give different samples.
    seedGlobalGenerator(9);
    createGamma(tables, 2, 1, 100);
    createGamma(tables, 2, 1, 100);
    EXPECT_NE(model.stores[0].samples[0].toDouble(), model.stores[1].samples[0].toDouble());
}

// Returns the preset values whatever number is asked for, and records that number so a test can
// check the request separately from the reply.
class FixedDistribution : public Nevora::UserDistribution {
public:
    std::vector<double> values;
    int asked = 0;
    std::vector<double> sample_n(int n) override {
        asked = n;
        return values;
    }
};

// Fewer samples than asked for, or one that is not a finite number: refused, nothing stored.
TEST(DistributionCreators, AUserDistributionsSamplesAreCheckedBeforeAnythingIsStored) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<double> values;
        const char* message;
    };
    // Both lists are long enough to pass the length check, so only the bad value can cause the
    // refusal. The infinity sits at index 249, past the 200 samples needed, which shows that
    // surplus samples are checked as well.
    std::vector<double> withNan(200, 1.0), withInf(250, 1.0);
    withNan[7] = nan;
    withInf[249] = -inf;
    const std::vector<Case> cases = {
        {{3, 1, 2}, "User distribution returned fewer samples than the stochastic resolution!\n"},
        {{}, "User distribution returned fewer samples than the stochastic resolution!\n"},
        {withNan, "User distribution returned a sample that is not a finite number!\n"},
        {withInf, "User distribution returned a sample that is not a finite number!\n"},
    };
    for (const Case& c : cases) {
        // A new model for each case keeps the check for empty stores independent of the cases
        // before it.
        StochasticModel model(200, 4);
        auto tables = model.tables();
        FixedDistribution dist;
        dist.values = c.values;
        try {
            createUserDistribution(tables, dist);
            ADD_FAILURE() << "no error for " << c.values.size() << " values";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        // The request equals the resolution even in the cases where the reply is refused.
        EXPECT_EQ(dist.asked, 200);
        EXPECT_TRUE(model.stores.empty());
    }
}

class ThrowingDistribution : public Nevora::UserDistribution {
public:
    // A std::logic_error is not a std::runtime_error, so an error rewrapped as the type the
    // creators raise themselves would not match the expectation below.
    std::vector<double> sample_n(int) override { throw std::logic_error("raised in the user's sampler"); }
};

TEST(DistributionCreators, AUserErrorPassesThroughUnchanged) {
    StochasticModel model(200, 4);
    auto tables = model.tables();
    ThrowingDistribution dist;
    EXPECT_THROW(createUserDistribution(tables, dist), std::logic_error);
    EXPECT_TRUE(model.stores.empty());
}

// Ignores the requested number of vectors, so a test can hand over too few, uneven or no vectors.
class VectorDistribution : public Nevora::UserVectorDistribution {
public:
    std::vector<std::vector<double>> values;
    std::vector<std::vector<double>> sample_n(int) override { return values; }
};

TEST(DistributionCreators, VectorComponentsStayTogetherInEveryPosition) {
    StochasticModel model(200, 10);
    auto tables = model.tables();
    VectorDistribution dist;
    for (int i = 0; i < 200; ++i) {
        const double x = std::sin(i * 0.37) * 5;
        // The second component can be recomputed from the first, while the cosine in the third
        // cannot be derived from x alone without knowing the row. Together they show whether a
        // stored position mixes values from different vectors.
        dist.values.push_back({x, 2 * x + 1, -x + 0.25 * std::cos(i)});
    }
    seedGlobalGenerator(12);
    const std::vector<RandomDataTerms> terms = createUserVectorDistribution(tables, dist);
    ASSERT_EQ(terms.size(), 3u);
    ASSERT_EQ(model.stores.size(), 3u);
    for (int p = 0; p < 200; ++p) {
        const double x = model.stores[0].samples[p].toDouble();
        EXPECT_DOUBLE_EQ(model.stores[1].samples[p].toDouble(), 2 * x + 1);
        // The exact comparison works because stored samples keep the bits of the values supplied;
        // x identifies the row since no two rows share it.
        const auto match = std::find_if(dist.values.begin(), dist.values.end(),
                                        [&](const auto& v) { return v[0] == x; });
        ASSERT_NE(match, dist.values.end());
        EXPECT_EQ(model.stores[2].samples[p].toDouble(), (*match)[2]);
    }
    std::vector<double> xs;
    for (const Value& v : model.stores[0].samples) xs.push_back(v.toDouble());
    std::sort(xs.begin(), xs.end());
    // 200 positions without a repeated x, each matched to one of the 200 rows above, mean that no
    // vector is left out or reused.
    EXPECT_EQ(std::adjacent_find(xs.begin(), xs.end()), xs.end()) << "each sample vector is used once";
}

TEST(DistributionCreators, VectorsWithoutVarianceKeepTheirOrderWithAWarning) {
    StochasticModel model(5, 1);
    auto tables = model.tables();
    VectorDistribution dist;
    // Three equal vectors leave no direction to order by. They are also fewer than the resolution
    // of 5, yet they are accepted and reused until each store holds 5 samples, unlike the scalar
    // user distribution, which refuses a short reply.
    dist.values.assign(3, {1.0, 2.0});
    testing::internal::CaptureStdout();
    const std::vector<RandomDataTerms> terms = createUserVectorDistribution(tables, dist);
    // The comparison covers all captured output, so a second warning or any other print would fail
    // it. Fetching the text also ends the capture.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Data has no variance!\n");
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(model.stores[1].samples.size(), 5u);
    for (const Value& v : model.stores[1].samples) EXPECT_EQ(v.toDouble(), 2.0);
}

TEST(DistributionCreators, VectorSamplesOfUnequalLengthOrNoneAreRefused) {
    StochasticModel model(5, 1);
    auto tables = model.tables();
    VectorDistribution dist;
    dist.values = {{1, 2}, {2, 3}, {4}};
    try {
        createUserVectorDistribution(tables, dist);
        // FAIL records a failure and returns without throwing, so the handler below cannot hide
        // it.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "All vectors in data must have the same size.");
    }
    dist.values.clear();
    // An empty list is refused with the same exception type; its message is left open here.
    EXPECT_THROW(createUserVectorDistribution(tables, dist), std::runtime_error);
    EXPECT_TRUE(model.stores.empty());
}

TEST(DistributionCreators, CategoricalBoolsBuildBoolData) {
    StochasticModel model(100, 10);
    auto tables = model.tables();
    const RandomDataTerms terms =
        createCategorical(tables, std::vector<long>{1, 1}, std::vector<bool>{false, true});
    // The categories are bools, so the main term must be a bool although the weights are integers;
    // the scenario terms hold integers, as with bool data built directly.
    EXPECT_TRUE(terms.mainTerm->value.isBool());
    EXPECT_TRUE(terms.scenarioTerms[0]->value.isLong());
}

}  // namespace
