// Terms computed by user objects, made through the environment handle with native implementations of the
// interfaces: which nodes each operation builds with which evaluator, how the stochastic results are tied
// to stores, stages and live scenarios, and how long the environment keeps what it was given.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ApiTestSupport.hpp"
#include "api/Env.hpp"
#include "core/Leaves.hpp"
#include "stochastic/UserDefinedTerm.hpp"

namespace api_tests {
namespace {

class Sum : public Nevora::UserEvalTerm {
public:
    int fullCalls = 0;
    double evaluate(std::vector<double> args) override {
        ++fullCalls;
        double total = 0;
        for (double a : args) total += a;
        return total;
    }
    bool incremental() override { return false; }
};

class SumFactory : public Nevora::UserTermFactory {
public:
    std::vector<std::unique_ptr<Sum>> made;
    Nevora::UserEvalTerm& create_user_evaluator() override {
        made.push_back(std::make_unique<Sum>());
        return *made.back();
    }
};

// Output j: feature j times (j + 1).
class Scaled : public Nevora::UserEvalVector {
public:
    std::vector<double> recompute(std::vector<double> args) override {
        for (std::size_t j = 0; j < args.size(); ++j) args[j] *= static_cast<double>(j + 1);
        return args;
    }
    bool incremental() override { return false; }
};

class ScaledFactory : public Nevora::UserVectorFactory {
public:
    std::vector<std::unique_ptr<Scaled>> made;
    Nevora::UserEvalVector& create_user_evaluator() override {
        made.push_back(std::make_unique<Scaled>());
        return *made.back();
    }
};

class Counting : public Nevora::UserStochTerm {
public:
    std::vector<int> asked;
    std::vector<double> sample_n(std::vector<double> args, int n) override {
        asked.push_back(n);
        std::vector<double> samples;
        for (int i = 0; i < n; ++i) samples.push_back(args.empty() ? i : args[0] + i);
        return samples;
    }
};

TEST(UserDefinedFacade, TheFactoryGivesEveryNodeItsOwnEvaluator) {
    EnvHandle env(true);
    env->set_stochastic_parameters(50, 0.9);  // 30 live scenarios
    SumFactory factory;
    const Nevora::Term random = env->discrete_uniform(1, 6);
    const Nevora::Term term =
        env->user_defined_term({random, Nevora::Term(), env->convert(1L)}, &factory);
    ASSERT_EQ(factory.made.size(), 1u + 30u);
    for (const auto& evaluator : factory.made) EXPECT_EQ(evaluator->fullCalls, 1);
    ASSERT_EQ(term.wrapper->scenarioTerms.size(), 30u);
    // Copy i reads the live scenario i of the random feature.
    for (std::size_t i = 0; i < 30; ++i)
        EXPECT_EQ(term.wrapper->scenarioTerms[i]->value.toDouble(),
                  random.wrapper->scenarioTerms[i]->value.toDouble() + 1.0);
    // Over deterministic features a single copy serves every scenario.
    SumFactory fixed;
    const Nevora::Term single = env->user_defined_term({env->convert(2L)}, &fixed);
    EXPECT_EQ(fixed.made.size(), 2u);
    EXPECT_EQ(single.wrapper->scenarioTerms.size(), 1u);
}

TEST(UserDefinedFacade, TheVectorFactoryFormWiresOutputJIntoWrapperJ) {
    EnvHandle env(true);
    env->set_stochastic_parameters(50, 0.9);
    ScaledFactory factory;
    const Nevora::Term random = env->discrete_uniform(1, 6);
    const std::vector<Nevora::Term> outputs =
        env->user_defined_vector({env->convert(10L), random}, &factory, 2);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(factory.made.size(), 1u + 30u);
    EXPECT_EQ(valueOf(outputs[0]).toDouble(), 10.0);
    EXPECT_FALSE(outputs[1].wrapper->mainTerm->deterministic);
    ASSERT_EQ(outputs[1].wrapper->scenarioTerms.size(), 30u);
    for (std::size_t i = 0; i < 30; ++i)
        EXPECT_EQ(outputs[1].wrapper->scenarioTerms[i]->value.toDouble(),
                  2.0 * random.wrapper->scenarioTerms[i]->value.toDouble());
}

struct StageCase {
    std::string name;
    // Feature: none, a constant (stage 0), or a scenario aggregate (stage 1).
    int featureStage;
    int expectedStage;
};

class StochasticTermStage : public ::testing::TestWithParam<StageCase> {};

TEST_P(StochasticTermStage, StoreAndDataTermSitOneStageAboveTheFeatures) {
    const StageCase& c = GetParam();
    EnvHandle env(true);
    env->set_stochastic_parameters(200, 0.9);  // 30 live scenarios
    std::vector<Nevora::Term> features;
    if (c.featureStage == 0) features.push_back(env->convert(3.0));
    if (c.featureStage == 1) features.push_back(env->aggregate_mean(env->discrete_uniform(1, 3)));
    Counting model;
    const std::size_t stores = env.impl().stores.size();
    const Nevora::Term term = env->user_defined_stochastic_term(features, &model);
    EXPECT_EQ(model.asked, (std::vector<int>{200, 30}));
    Nevora_Impl::Term* data = term.wrapper->mainTerm;
    EXPECT_FALSE(data->deterministic);
    EXPECT_EQ(data->stage, c.expectedStage);
    EXPECT_GE(env.impl().stageCount, c.expectedStage + 1);
    ASSERT_EQ(env.impl().stores.size(), stores + 1);
    const Nevora_Impl::StochasticStore& store = env.impl().stores.back();
    EXPECT_EQ(store.stage, c.expectedStage);
    EXPECT_TRUE(store.keptByNode);
    EXPECT_EQ(store.samples.size(), 200u);
    const auto& listed = env.impl().stageDataTerms[static_cast<std::size_t>(c.expectedStage)];
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(env.impl().leaves[static_cast<std::size_t>(listed.back().first)], data);
    EXPECT_EQ(listed.back().second, static_cast<int>(stores));
    EXPECT_EQ(term.wrapper->scenarioTerms.size(), 30u);
}

INSTANTIATE_TEST_SUITE_P(Stages, StochasticTermStage,
                         ::testing::Values(StageCase{"NoFeatures", -1, 1}, StageCase{"StageZero", 0, 1},
                                           StageCase{"StageOne", 1, 2}),
                         [](const ::testing::TestParamInfo<StageCase>& info) { return info.param.name; });

TEST(UserDefinedFacade, TheHoldLastsUntilTheEnvironmentEnds) {
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    Sum evaluator;
    {
        EnvHandle env;
        env->user_defined_term({env->convert(1L)}, &evaluator, std::move(held));
        EXPECT_FALSE(watch.expired());
        // A failed operation keeps nothing, its hold neither.
        auto refused = std::make_shared<int>(8);
        std::weak_ptr<int> refusedWatch = refused;
        EnvHandle other;
        EXPECT_EQ(errorOf([&] { env->user_defined_term({other->convert(1L)}, &evaluator, refused); }),
                  "UserDefined operator called on terms that do not share the same environment!\n");
        refused.reset();
        EXPECT_TRUE(refusedWatch.expired());
        EXPECT_FALSE(watch.expired());
        env->end();
        EXPECT_TRUE(watch.expired());
        // After the end nothing is built, called or kept.
        auto late = std::make_shared<int>(9);
        std::weak_ptr<int> lateWatch = late;
        EXPECT_EQ(env->user_defined_term({}, &evaluator, std::move(late)).wrapper, nullptr);
        EXPECT_TRUE(lateWatch.expired());
    }
    EXPECT_EQ(evaluator.fullCalls, 1);
}

// Random data needs a scenario environment: without one the samples of a store would never be replayed.
TEST(UserDefinedFacade, ADeterministicEnvironmentRefusesUserRandomDataBeforeAnythingIsBuilt) {
    EnvHandle env;
    const Nevora::Term x = env->continuous(0.0, 10.0, 1.0);
    const std::size_t stores = env.impl().stores.size();
    const int stages = env.impl().stageCount;
    Counting model;
    EXPECT_EQ(errorOf([&] { env->user_defined_stochastic_term({x}, &model); }),
              "Creating random data for non-stochastic environment!\n");
    EXPECT_TRUE(model.asked.empty());
    EXPECT_EQ(env.impl().stores.size(), stores);
    EXPECT_EQ(env.impl().stageCount, stages);
}

// Runs `intrusion` on its first call, as a user object that reaches back into its environment would.
class Intruding : public Nevora::UserEvalTerm {
public:
    std::function<void()> intrusion;
    int calls = 0;
    double evaluate(std::vector<double> args) override {
        if (++calls == 1) intrusion();
        return args.empty() ? 0.0 : args[0];
    }
    bool incremental() override { return false; }
};

// The first values are computed inside the build: an object that tries to end or change its environment
// then is refused as during any evaluation, the build is withdrawn and the environment stays as it was.
TEST(UserDefinedFacade, AnObjectCannotEndOrChangeItsEnvironmentWhileItIsBuilt) {
    for (const bool stochastic : {false, true}) {
        EnvHandle env(stochastic);
        const Nevora::Term x = env->continuous(0.0, 10.0, 1.0);
        // A withdrawn node leaves a null entry in the composite table.
        const auto liveNodes = [&] {
            return std::count_if(env.impl().composites.begin(), env.impl().composites.end(),
                                 [](const Nevora_Impl::Composite* node) { return node != nullptr; });
        };
        const auto nodes = liveNodes();
        Intruding ending;
        ending.intrusion = [&] { env->end(); };
        Intruding setting;
        setting.intrusion = [&] { x.set_value(5.0, true); };
        for (Intruding* object : {&ending, &setting}) {
            EXPECT_EQ(errorOf([&] { env->user_defined_term({x}, object); }),
                      "This environment cannot be changed or ended while a search or an evaluation of it is "
                      "running.\n");
            ASSERT_NE(env.handle.env, nullptr);
            EXPECT_EQ(env.impl().busy, 0);
            EXPECT_EQ(liveNodes(), nodes);
            EXPECT_EQ(valueOf(x).toDouble(), 1.0);
        }
        const Nevora::Term built = env->user_defined_term({x}, &ending);
        EXPECT_EQ(valueOf(built).toDouble(), 1.0);
    }
}

}  // namespace
}  // namespace api_tests
