/*
 * Checks which condition classes and how many scenario copies the environment builds, and that
 * aggregates over a partition follow its items. Conditions and terms are made through the
 * environment handle, and the tests then look behind each handle at its wrapper, which keeps one
 * main object beside a list of scenario objects. The first test uses a deterministic environment,
 * where that list stays empty. The other two use a stochastic one, where its length shows whether
 * anything feeding the object varies with the scenarios. Values are read only after an evaluation.
 */
#include <gtest/gtest.h>

#include <typeinfo>
#include <vector>

#include "api/Env.hpp"
#include "conditions/IntervalConditionals.hpp"
#include "conditions/Partition.hpp"
#include "conditions/SwitchConditionals.hpp"
#include "core/HandleObjects.hpp"
#include "tests/cpp/api/ApiTestSupport.hpp"

namespace {

using api_tests::EnvHandle;
using Nevora::Term;

// Makes one constant per value in the order given, so position i in the result belongs to
// values[i]. The aggregates below pair terms with conditions or partition items by that position.
std::vector<Term> constants(EnvHandle& env, std::vector<long> values) {
    std::vector<Term> terms;
    for (long v : values) terms.push_back(env->constant(DataStructures::Value(v)));
    return terms;
}

// The class follows the selector and the case terms.
TEST(SwitchConditionApi, ChoosesTheConditionClassFromItsTerms) {
    EnvHandle env;
    // The three selectors differ in what decides the class: a whole-number range of 0 to 3, a
    // whole-number range up to 20000, and a range that is not restricted to whole numbers.
    const Term small = env->ordinal(0.0, 3.0);
    const Term huge = env->ordinal(0.0, 20000.0);
    const Term continuous = env->continuous(0.0, 3.0);
    struct Case {
        Nevora::SwitchCondition condition;
        // type_info objects cannot be copied, so the case holds a reference. What typeid refers to
        // lives until the program ends, so the reference stays valid.
        const std::type_info& kind;
        int caseCount;
    };
    // The first row expects 5 for a requested count of 4, one more than asked, while the rows with
    // a count of 2 expect exactly 2. For case lists the count is the list length. The small
    // selector alone gives four different classes: by count, by the small values 0 and 2, by the
    // large value 10001, and by the fractional value 2.5.
    const std::vector<Case> cases{
        {env->switch_condition(small, 4), typeid(Nevora_Impl::ConstSwitchConditional), 5},
        {env->switch_condition(small, constants(env, {0, 2})), typeid(Nevora_Impl::MapIntSwitchConditional), 2},
        {env->switch_condition(small, constants(env, {10001})), typeid(Nevora_Impl::IntSwitchConditional), 1},
        {env->switch_condition(huge, 2), typeid(Nevora_Impl::IntSwitchConditional), 2},
        {env->switch_condition(continuous, 2), typeid(Nevora_Impl::FullSwitchConditional), 2},
        {env->switch_condition(small, std::vector<Term>{env->constant(DataStructures::Value(2.5))}),
         typeid(Nevora_Impl::FullSwitchConditional), 1},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto* condition = cases[i].condition.wrapper->mainCondition;
        // typeid needs the dereferenced object to report its dynamic class; applied to the pointer
        // it would give the same static type for each row.
        EXPECT_EQ(typeid(*condition), cases[i].kind) << "case " << i;
        // The cast is not checked at run time. It relies on the main condition of a switch
        // condition being derived from SwitchConditionalBase.
        EXPECT_EQ(static_cast<Nevora_Impl::SwitchConditionalBase*>(condition)->caseCount, cases[i].caseCount)
            << "case " << i;
        EXPECT_TRUE(cases[i].condition.wrapper->scenarioConditions.empty());
    }
}

// One scenario copy serves every scenario while nothing varies with them; otherwise one per live
// scenario.
TEST(ConditionsApi, ScenarioCopiesFollowWhatVariesWithTheScenarios) {
    EnvHandle env(true);
    // Read from the environment instead of written as a number, so the expectations below hold for
    // whatever default count of live scenarios is in force.
    const int live = env.impl().activeScenarios;
    const Term x = env->ordinal(0.0, 3.0);
    const Term random = env->normal(0.0, 1.0);
    const std::vector<Term> fixed = constants(env, {1, 2});
    // One random element is enough to make the whole list vary; the constant beside it does not
    // change that.
    const std::vector<Term> varying{random, env->constant(DataStructures::Value(2L))};

    const Nevora::SwitchCondition onX = env->switch_condition(x, 4);
    const Nevora::SwitchCondition onRandom = env->switch_condition(random, 2);
    const Nevora::IntervalCondition intervalOnX = env->interval_condition(x);
    const Nevora::IntervalCondition intervalOnRandom = env->interval_condition(random);
    EXPECT_EQ(onX.wrapper->scenarioConditions.size(), 1u);
    EXPECT_EQ(onRandom.wrapper->scenarioConditions.size(), static_cast<std::size_t>(live));
    EXPECT_EQ(intervalOnX.wrapper->scenarioConditions.size(), 1u);
    EXPECT_EQ(intervalOnRandom.wrapper->scenarioConditions.size(), static_cast<std::size_t>(live));

    const Nevora::Partition p = env->partition(2, 2);
    // Stops the test here if the scenario side of the partition is missing, as the partition
    // aggregates below depend on it.
    ASSERT_NE(p.wrapper->scenarioPartition, nullptr);

    struct Built {
        Term term;
        std::size_t scenarios;
    };
    // A single varying input decides the count. With fixed terms, {onX, onX} gives 1 but {onX,
    // onRandom} gives one per live scenario, and varying terms do the same even where both
    // conditions are fixed. The partition rows follow the same rule, as do the bool_ rows, which
    // have a condition but no terms.
    const std::vector<Built> built{
        {env->aggregate_if(Nevora::Sum, fixed, {onX, onX}, 0), 1},
        {env->aggregate_if(Nevora::Sum, fixed, {onX, onRandom}, std::vector<int>{0, 1}), static_cast<std::size_t>(live)},
        {env->aggregate_if(Nevora::Sum, varying, {onX, onX}, 0), static_cast<std::size_t>(live)},
        {env->aggregate_if(Nevora::Sum, fixed, {intervalOnX, intervalOnX}, 0.0, 1.0), 1},
        {env->aggregate_if(Nevora::Sum, fixed, {intervalOnRandom, intervalOnX}, 0.0, 1.0),
         static_cast<std::size_t>(live)},
        {env->aggregate_if(Nevora::Sum, fixed, p, 0), 1},
        {env->aggregate_if(Nevora::Sum, varying, p, 0), static_cast<std::size_t>(live)},
        {env->bool_(p, 1, 1), 1},
        {env->bool_(onRandom, 1), static_cast<std::size_t>(live)},
        {env->bool_(intervalOnX, 0.0, 2.0), 1},
    };
    for (std::size_t i = 0; i < built.size(); ++i)
        EXPECT_EQ(built[i].term.wrapper->scenarioTerms.size(), built[i].scenarios) << "build " << i;
    // Entry 4 sums constants, yet its condition on the random interval makes it non-deterministic.
    // Entry 5 sums the same constants over the partition and stays deterministic.
    EXPECT_FALSE(built[4].term.wrapper->mainTerm->deterministic);
    EXPECT_TRUE(built[5].term.wrapper->mainTerm->deterministic);
}

// Moving an item of a stochastic model's partition moves it on both sides.
TEST(ConditionsApi, PartitionAggregatesFollowMovesInAStochasticEnvironment) {
    EnvHandle env(true);
    const Nevora::Partition p = env->partition(3, 4, {0, 2, 2, 1});
    const std::vector<Term> terms = constants(env, {10, 20, 30, 40});
    // Items 1 and 2 start in part 2, so the sum is 20 + 30 = 50.
    const Term part2 = env->aggregate_if(Nevora::Sum, terms, p, 2);
    // Variable 1 belongs to the second item, the one that contributes 20.
    const Term items = p.get_variables()[1];
    api_tests::evaluate(env.impl());
    EXPECT_EQ(api_tests::describe(part2), "long 50");
    // setValue acts on one term object only, so the main variable and its scenario copy are both
    // moved to part 0. With just one of them moved, the two sums checked below would disagree.
    static_cast<Nevora_Impl::VariableTerm*>(items.wrapper->mainTerm)->setValue(0);
    static_cast<Nevora_Impl::VariableTerm*>(items.wrapper->scenarioTerms[0])->setValue(0);
    api_tests::evaluate(env.impl());
    // The scenario environment has its own pending updates; they are worked off before the
    // scenario term is read directly.
    env.impl().scenarioEnv->drain();
    // Only item 2 is left in part 2, so 50 - 20 = 30 on the main side, and the scenario copy must
    // agree.
    EXPECT_EQ(api_tests::describe(part2), "long 30");
    EXPECT_EQ(part2.wrapper->scenarioTerms[0]->value.toLong(), 30);
}

}  // namespace
