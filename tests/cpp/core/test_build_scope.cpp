// The build scope: a build that fails leaves its environment, and the chained scenario environment, as the
// build found them (every table, map, stage, subscription, registration and queued update), and usable; a
// build that does not fail keeps what it made.

#include <gtest/gtest.h>

#include <cctype>
#include <new>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "builders/ConditionBuilders.hpp"
#include "builders/EnvBuilders.hpp"
#include "builders/EnvStochastic.hpp"
#include "builders/WrapperBuilders.hpp"
#include "conditions/SwitchConditionals.hpp"
#include "core/BuildScope.hpp"
#include "core/Composite.hpp"
#include "core/Enums.hpp"
#include "core/Env.hpp"
#include "core/HandleObjects.hpp"
#include "core/Leaves.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/TermWrapper.hpp"
#include "core/VariableTerm.hpp"
#include "terms/Binary.hpp"
#include "terms/AggregateFactory.hpp"
#include "terms/Unary.hpp"
#include "tests/cpp/core/EnvTestSupport.hpp"
#include "tests/cpp/support/EnvFigures.hpp"
#include "tests/cpp/support/FailingAllocations.hpp"

using Nevora_Impl::IndexSet;

namespace env_tests {
namespace {

using Nevora_Impl::BuildScope;
using Nevora_Impl::Composite;

constexpr int sumCode = Nevora::Sum;

// Calls of the function of the user aggregate below.
int userAggregateCalls = 0;

TermWrapper* binary(Nevora_Impl::BinaryOp op, TermWrapper* a, TermWrapper* b) {
    return Nevora_Impl::makeBinaryWrapper(static_cast<int>(op), a, b);
}

// A small two-sided model: an integer variable x in 0..2 as the selector of a switch condition over the
// constants 0, 1, 2, a conditional sum of two constants over it, a random term r with its scenario mean,
// and a sum over x and that mean; evaluated once.
struct Model {
    Env env{nullptr, nullptr, true};
    TermWrapper* x;
    Nevora_Impl::SwitchConditionWrapper* condition;
    TermWrapper* switched;
    TermWrapper* r;
    TermWrapper* mean;
    TermWrapper* total;
    std::unique_ptr<env_figures::ModelPicture> picture;

    Model() {
        env.resolution = 12;
        env.activeScenarios = 3;
        env.activeScenarioIds = {0, 1, 2};
        env.activeScenarioSet = std::make_unique<IndexSet>();
        env.activeScenarioSet->reset(env.resolution, false);
        x = env.addVariable(1, true, 0, 2, 0);
        condition = makeSwitchCondition(
            env, {x, makeConstant(env, Value(0L)), makeConstant(env, Value(1L)), makeConstant(env, Value(2L))});
        switched = makeSwitchAggregate(env, sumCode, {makeConstant(env, Value(10L)), makeConstant(env, Value(20L))},
                                       {condition, condition}, std::vector<int>{0, 1});
        std::vector<double> samples(12);
        std::iota(samples.begin(), samples.end(), 1.0);
        r = makeRandomDoubleData(env, samples);
        mean = makeScenarioAggregator(env, r, Nevora::Mean);
        total = makeSum(env, {x, mean});
        evaluate();
        picture = std::make_unique<env_figures::ModelPicture>(env);
    }

    void evaluate() {
        env.prepareUpdates();
        if (env.activeScenarioSet->empty()) env.resampleScenarios();
        env.processUpdates(false);
        env.scenarioEnv->drain();
    }

    env_figures::Figures figures() const { return env_figures::Figures(env, *picture); }

    // Moves x in both environments and brings the model up to date.
    void setX(long v) {
        static_cast<Nevora_Impl::VariableTerm*>(x->mainTerm)->setValue(static_cast<double>(v));
        static_cast<Nevora_Impl::VariableTerm*>(x->firstScenarioTerm())->setValue(static_cast<double>(v));
        evaluate();
    }

    // The model follows x as a fresh model would: case 0 selects 10, case 1 selects 20, case 2 nothing;
    // the mean of 1 .. 12 is 6.5.
    void expectFollowsX() {
        for (const long v : {1L, 2L, 0L}) {
            setX(v);
            const double expected = v == 0 ? 10 : v == 1 ? 20 : 0;
            EXPECT_EQ(switched->mainTerm->value.toDouble(), expected) << "x = " << v;
            EXPECT_EQ(switched->firstScenarioTerm()->value.toDouble(), expected) << "x = " << v;
            EXPECT_DOUBLE_EQ(mean->mainTerm->value.toDouble(), 6.5);
            EXPECT_DOUBLE_EQ(total->mainTerm->value.toDouble(), static_cast<double>(v) + 6.5) << "x = " << v;
        }
    }
};

struct Failure : std::runtime_error {
    Failure() : std::runtime_error("late failure") {}
};

// Runs `build` in a scope and fails after it.
void failAfter(Env& env, const std::function<void()>& build) {
    EXPECT_THROW(
        {
            const BuildScope scope(env);
            build();
            throw Failure();
        },
        Failure);
}

struct BuildCase {
    const char* name;
    std::function<void(Model&)> build;
    // Runs the update queue in the middle, as no model-building operation does.
    bool drains = false;
};

// Each build reaches into a different part of the environment's state; every one of them is taken back.
const std::vector<BuildCase> builds = {
    {"terms over older terms, queued for an update",
     [](Model& m) {
         TermWrapper* product = binary(Nevora_Impl::BinaryOp::AbsDiff, m.x, m.r);
         TermWrapper* sum = makeSum(m.env, {m.x, m.total, product});
         m.env.schedule(dynamic_cast<Composite*>(sum->mainTerm)->index);
         m.env.scenarioEnv->schedule(dynamic_cast<Composite*>(sum->firstScenarioTerm())->index);
     }},
    {"elements registered with an older condition",
     [](Model& m) {
         makeSwitchAggregate(m.env, sumCode, {m.x, m.total}, {m.condition, m.condition}, std::vector<int>{0, 0});
         makeBoolean(m.env, m.condition, 2);
         makeSwitchAggregate(m.env, Nevora::Max, {makeConstant(m.env, Value(5L))}, {m.condition}, 1);
     }},
    {"switches filed for a later stage while the build evaluates",
     [](Model& m) {
         // The sum over the stage-1 mean lies at stage 1; moving the selector in the scenario environment
         // files its switches for the samples of the live scenarios.
         TermWrapper* late = makeSwitchAggregate(m.env, sumCode, {m.mean, m.mean}, {m.condition, m.condition},
                                                 std::vector<int>{0, 1});
         ASSERT_EQ(late->mainTerm->stage, 1);
         auto* selector = static_cast<Nevora_Impl::VariableTerm*>(m.x->firstScenarioTerm());
         selector->setValue(1.0);
         m.env.scenarioEnv->drain();
         long filed = 0;
         for (const auto& list : m.env.sampleSwitches[1]) filed += static_cast<long>(list.size());
         ASSERT_GT(filed, 0);
         // Back where it was, so that only what the build added differs.
         selector->setValue(0.0);
         m.env.scenarioEnv->drain();
     },
     true},
    {"stages, stores and stage copies of older random terms",
     [](Model& m) {
         // r - mean lies at stage 1 and reads a copy of r lifted to it; its aggregate lies at stage 2.
         TermWrapper* deviation = binary(Nevora_Impl::BinaryOp::Sub, m.r, m.mean);
         makeScenarioAggregator(m.env, deviation, Nevora::Max);
         makeScenarioAggregator(m.env, m.r, Nevora::Min);
         makeRandomDoubleData(m.env, std::vector<double>(12, 1.5));
     }},
    {"a user aggregate over an older random term",
     [](Model& m) {
         makeUserScenarioAggregator(
             m.env,
             m.r,
             [](std::vector<double> samples) {
                 ++userAggregateCalls;
                 return samples.empty() ? 0.0 : samples.front();
             },
             [](Env* scenario, const std::vector<Term*>& terms) {
                 return Nevora_Impl::makeAggregate(Nevora::Max, scenario, terms);
             });
     }},
    {"decision variables, a permutation, a partition, constraints and targets",
     [](Model& m) {
         TermWrapper* y = m.env.addVariable(0, false, 0, 1, 0);
         m.env.createPermutation(4, {}, 0.5);
         addPartition(m.env, 3, 2);
         enforceLeq(m.env, y, m.x, "");
         makeMinimizationTarget(m.env, m.total, Value(0.0));
         m.env.userObjects.push_back(std::make_shared<int>(1));
     }},
};

class FailedBuild : public testing::TestWithParam<BuildCase> {};

TEST_P(FailedBuild, LeavesBothEnvironmentsAsTheyWereAndUsable) {
    Model m;
    const env_figures::Figures before = m.figures();
    userAggregateCalls = 0;
    failAfter(m.env, [&] { GetParam().build(m); });
    EXPECT_EQ(m.figures().differencesFrom(before), std::vector<std::string>{});
    const int callsOfTheBuild = userAggregateCalls;
    m.expectFollowsX();
    // Nothing of the build is evaluated any more.
    EXPECT_EQ(userAggregateCalls, callsOfTheBuild);
}

// Without the failure the same builds keep what they made, and the model still follows x.
TEST_P(FailedBuild, IsKeptWhenNothingFails) {
    Model m;
    const env_figures::Figures before = m.figures();
    {
        const BuildScope scope(m.env);
        GetParam().build(m);
    }
    EXPECT_NE(m.figures().values, before.values);
    m.expectFollowsX();
}

std::string caseName(const testing::TestParamInfo<BuildCase>& info) {
    std::string name;
    for (const char c : std::string(info.param.name))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(BuildScope, FailedBuild, testing::ValuesIn(builds), caseName);

// An inner build that fails takes back only its own part; the outer build goes on and keeps the rest.
TEST(BuildScope, AnInnerFailureTakesBackOnlyTheInnerPart) {
    Model m;
    const std::size_t wrappers = m.env.wrappers.size();
    TermWrapper* kept = nullptr;
    {
        const BuildScope outer(m.env);
        kept = makeSum(m.env, {m.x, m.total});
        failAfter(m.env, [&] { makeSwitchAggregate(m.env, sumCode, {m.x}, {m.condition}, 2); });
    }
    EXPECT_EQ(m.env.wrappers.size(), wrappers + 1);
    EXPECT_EQ(m.env.wrappers.back(), kept);
    EXPECT_EQ(static_cast<Nevora_Impl::SwitchConditionalBase*>(m.condition->mainCondition)->aggregates.size(), 2u);
    m.setX(1);
    EXPECT_DOUBLE_EQ(kept->mainTerm->value.toDouble(), 1 + (1 + 6.5));
}

// The holds of user objects taken back by a failed build are let go; the older ones stay.
TEST(BuildScope, AFailedBuildLetsGoOfItsHoldsOnly) {
    Model m;
    auto older = std::make_shared<int>(1);
    std::weak_ptr<int> olderWatch = older;
    m.env.userObjects.push_back(std::move(older));
    auto newer = std::make_shared<int>(2);
    std::weak_ptr<int> newerWatch = newer;
    failAfter(m.env, [&] { m.env.userObjects.push_back(std::move(newer)); });
    EXPECT_TRUE(newerWatch.expired());
    EXPECT_FALSE(olderWatch.expired());
}

// A node whose own construction fails (the normal quantile of a NaN) takes itself out of the composite
// table and its children's subscriber lists, so that the scope, taking back the rest of the build, never
// touches the freed node.
TEST(BuildScope, ANodeThatFailsToConstructLeavesNothingForTheScope) {
    Model m;
    const env_figures::Figures before = m.figures();
    EXPECT_THROW(
        {
            const BuildScope scope(m.env);
            TermWrapper* nan = makeConstant(m.env, Value(std::nan("")));
            Nevora_Impl::makeUnaryWrapper(static_cast<int>(Nevora_Impl::UnaryOp::Probit),
                                          binary(Nevora_Impl::BinaryOp::Sub, nan, m.x));
        },
        std::exception);
    EXPECT_EQ(m.figures().differencesFrom(before), std::vector<std::string>{});
    m.expectFollowsX();
}

// Memory that runs out at any allocation of a build: whichever allocation fails, the build is taken back
// and the model follows x as before.
class FailingAllocation : public testing::TestWithParam<BuildCase> {};

TEST_P(FailingAllocation, TakesBackTheBuildWhicheverAllocationFails) {
    std::unique_ptr<env_figures::Figures> before;
    const long failedBuilds = failing_allocations::sweep(
        [&] {
            auto m = std::make_unique<Model>();
            before = std::make_unique<env_figures::Figures>(m->figures());
            return m;
        },
        [&](Model& m) {
            const BuildScope scope(m.env);
            GetParam().build(m);
        },
        [&](Model& m, long k) {
            EXPECT_EQ(m.figures().differencesFrom(*before), std::vector<std::string>{}) << "allocation " << k;
            m.expectFollowsX();
            return !testing::Test::HasFailure();
        });
    EXPECT_GT(failedBuilds, 10);
}

// A build that runs the update queue on the way is left out: a drain that memory cuts short is the
// failure of an evaluation.
std::vector<BuildCase> buildsWithoutDrain() {
    std::vector<BuildCase> cases;
    for (const BuildCase& c : builds)
        if (!c.drains) cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(BuildScope, FailingAllocation, testing::ValuesIn(buildsWithoutDrain()), caseName);

}  // namespace
}  // namespace env_tests
