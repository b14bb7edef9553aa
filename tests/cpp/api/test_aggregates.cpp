// Aggregates over term lists, conjunction and disjunction of constraints, order statistics and the
// conditional value at risk: value kinds, scenario copies and refusals that Python does not show.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ApiTestSupport.hpp"
#include "api/Env.hpp"
#include "core/InternalError.hpp"
#include "core/Leaves.hpp"
#include "terms/OrderSelection.hpp"

namespace api_tests {
namespace {

using Nevora_Impl::TermWrapper;

// A term that varies with the scenarios: in scenario i it holds first + i.
Nevora::Term randomTerm(EnvHandle& env, long first) {
    Nevora_Impl::Env& impl = env.impl();
    auto* wrapper = new TermWrapper(&impl);
    auto* main = new Nevora_Impl::MutableData(&impl, 0, Value(first));
    // The main term and its copies are all flagged as varying; an aggregate over this term is then
    // expected to get one copy per scenario instead of a single shared one.
    main->deterministic = false;
    wrapper->mainTerm = main;
    for (int i = 0; i < impl.activeScenarios; ++i) {
        // The copies live in the scenario environment, so a test that calls this must create its
        // EnvHandle with true. The push order makes the index in scenarioTerms the scenario
        // number.
        auto* copy = new Nevora_Impl::MutableData(impl.scenarioEnv.get(), 0, Value(first + i));
        copy->deterministic = false;
        wrapper->scenarioTerms.push_back(copy);
    }
    impl.registerWrapper(wrapper);
    return Nevora::Term(wrapper, impl.serial);
}

std::vector<Nevora::Term> constants(EnvHandle& env, std::initializer_list<long> values) {
    std::vector<Nevora::Term> terms;
    // Each conversion may add wrappers and leaves to the environment, so tests that compare counts
    // call this before they take the first count.
    for (long v : values) terms.push_back(env->convert(v));
    return terms;
}

bool registered(EnvHandle& env, const Nevora::Term& term) {
    // Compares wrapper pointers, so an equal value held by another wrapper does not count.
    const auto& filed = env.impl().stageZeroWrappers;
    return std::find(filed.begin(), filed.end(), term.wrapper) != filed.end();
}

double scenarioValue(const Nevora::Term& term, int scenario) {
    // Where a wrapper has a single shared copy, the tests ask for scenario 0 only.
    return term.wrapper->termForScenario(scenario)->value.toDouble();
}

TEST(ListAggregates, KeepTheValueKindOfTheirAggregate) {
    EnvHandle env;
    // The repeated 5 counts twice: 3 + 5 + 5 = 13, 3 * 5 * 5 = 75 and 13 / 3 = 4.333333, printed
    // with the six decimals of std::to_string. The sum and product of longs stay long, while the
    // mean becomes a double.
    const std::vector<Nevora::Term> items = constants(env, {3, 5, 5});
    EXPECT_EQ(describe(env->sum(items)), "long 13");
    EXPECT_EQ(describe(env->prod(items)), "long 75");
    EXPECT_EQ(describe(env->and_(items)), "bool true");
    EXPECT_EQ(describe(env->or_(constants(env, {0, 0}))), "bool false");
    EXPECT_EQ(describe(env->mean(items)), "double 4.333333");
}

TEST(ListAggregates, OverAnEmptyListGiveTheConstantOverNothing) {
    EnvHandle env;
    const std::vector<Nevora::Term> none;
    // The capture starts before the first call because each call prints its own warning line.
    testing::internal::CaptureStdout();
    EXPECT_EQ(describe(env->sum(none)), "long 0");
    EXPECT_EQ(describe(env->prod(none)), "long 1");
    EXPECT_EQ(describe(env->geometric_mean(none)), "long 1");
    EXPECT_EQ(describe(env->and_(none)), "bool true");
    EXPECT_EQ(describe(env->or_(none)), "bool false");
    EXPECT_EQ(describe(env->argmin(none)), "double 100000000.000000 undefined");
    const std::string warning = "Warning: Your model aggregates over an empty list using aggregator ";
    // The whole output is compared, so the warnings must come in the order of the calls above,
    // once each and with nothing between them.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), warning + "Sum\n" + warning + "Product\n" + warning +
                                                          "Geometric_Mean\n" + warning + "And\n" + warning + "Or\n" +
                                                          warning + "ArgMin\n");
}

TEST(ListAggregates, AnUnknownTypeOverAnEmptyListIsAnInternalError) {
    EnvHandle env;
    testing::internal::CaptureStdout();
    // The cast gets a code past the compiler that names no aggregator. The list is empty, so the
    // warning comes first, with nothing after its last space, and the error follows.
    const std::string error = errorOf([&] { env->aggregate(static_cast<Nevora::AggregatorType>(17), {}); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: Your model aggregates over an empty list using aggregator \n");
    EXPECT_EQ(error, std::string("Internal Error! Please report Error Number 130 to ") + Nevora_Impl::supportContact());
}

TEST(ListAggregates, AForeignOrEmptyItemIsRefusedBeforeAnythingIsBuilt) {
    EnvHandle env;
    EnvHandle other;
    const std::vector<Nevora::Term> items = {env->convert(1), other->convert(2)};
    // Counted after items is built, so its constant from this environment is already included and
    // a refused call must leave both numbers unchanged.
    const std::size_t wrappers = env.impl().wrappers.size();
    const std::size_t composites = env.impl().composites.size();
    EXPECT_EQ(errorOf([&] { env->sum(items); }),
              "Aggregate operator on terms that do not share the same environment!\n");
    EXPECT_EQ(errorOf([&] { env->max({env->convert(1), Nevora::Term()}); }), "This term is empty.\n");
    EXPECT_EQ(env.impl().wrappers.size(), wrappers + 1);  // the constant of the second call only
    EXPECT_EQ(env.impl().composites.size(), composites);
}

TEST(ListAggregates, OfDeterministicItemsGetOneScenarioTerm) {
    EnvHandle env(true);
    const Nevora::Term total = env->sum(constants(env, {1, 2, 3}));
    // Nothing varies between the scenarios, so one copy stands for all of them.
    ASSERT_EQ(total.wrapper->scenarioTerms.size(), 1u);
    EXPECT_EQ(scenarioValue(total, 0), 6.0);
    EXPECT_TRUE(registered(env, total));
}

TEST(ListAggregates, OfARandomItemGetOneScenarioTermPerScenarioInOrder) {
    EnvHandle env(true);
    const Nevora::Term total = env->sum({env->convert(10), randomTerm(env, 0)});
    // One copy for each of the 300 scenarios, in order: scenario s holds 10 + s, so the last one,
    // 299, gives 309. The loop samples both ends, a neighbour and the middle.
    ASSERT_EQ(total.wrapper->scenarioTerms.size(), 300u);
    EXPECT_FALSE(total.is_deterministic());
    for (int s : {0, 1, 150, 299}) EXPECT_EQ(scenarioValue(total, s), 10.0 + s) << s;
    EXPECT_TRUE(registered(env, total));
}

TEST(ListAggregates, WithoutScenarioEnvironmentAreNotRegistered) {
    EnvHandle env;
    const Nevora::Term total = env->sum(constants(env, {1}));
    // Without a stochastic environment there is nothing to copy into, and the list of registered
    // wrappers stays empty.
    EXPECT_TRUE(total.wrapper->scenarioTerms.empty());
    EXPECT_TRUE(env.impl().stageZeroWrappers.empty());
}

TEST(ConstraintCombinations, RefuseARandomConstraintBeforeBuilding) {
    EnvHandle env(true);
    const Nevora::Constraint holds = env->leq(env->convert(1), 2);
    Nevora::Constraint random = env->leq(env->convert(1), 2);
    // Clearing the flag on a finished constraint is enough to make it count as random; no varying
    // term has to be built.
    random.wrapper->mainTerm->deterministic = false;
    // Taken after both constraints exist, so any further composite would come from a refused
    // combination.
    const std::size_t composites = env.impl().composites.size();
    EXPECT_EQ(errorOf([&] { env->and_(std::vector<Nevora::Constraint>{holds, random}); }),
              "Error in Env::and_: All constraints must be deterministc!\n");
    EXPECT_EQ(errorOf([&] { env->or_(std::vector<Nevora::Constraint>{random}); }),
              "Error in Env::or_: All constraints must be deterministc!\n");
    EXPECT_EQ(env.impl().composites.size(), composites);
}

TEST(ConstraintCombinations, GetExactlyOneScenarioTerm) {
    EnvHandle env(true);
    const Nevora::Constraint broken = env->leq(env->convert(5), 2);
    const Nevora::Constraint holds = env->leq(env->convert(1), 2);
    const Nevora::Constraint both = env->and_(std::vector<Nevora::Constraint>{broken, holds});
    const Nevora::Constraint either = env->or_(std::vector<Nevora::Constraint>{broken, holds});
    ASSERT_EQ(both.wrapper->scenarioTerms.size(), 1u);
    ASSERT_EQ(either.wrapper->scenarioTerms.size(), 1u);
    // A constraint's value measures its violation, with 0 meaning that it holds. Here 5 exceeds 2
    // by 3, so the conjunction is at least 3, while the disjunction is 0 because its second
    // constraint holds.
    EXPECT_GE(valueOf(both).toDouble(), 3.0);
    EXPECT_EQ(both.wrapper->scenarioTerms[0]->value.toDouble(), valueOf(both).toDouble());
    EXPECT_EQ(valueOf(either).toDouble(), 0.0);
    EXPECT_EQ(either.wrapper->scenarioTerms[0]->value.toDouble(), 0.0);
}

TEST(ConstraintCombinations, OverNothingAlwaysHoldOrNeverDoes) {
    EnvHandle env(true);
    testing::internal::CaptureStdout();
    const Nevora::Constraint always = env->and_(std::vector<Nevora::Constraint>{});
    const Nevora::Constraint never = env->or_(std::vector<Nevora::Constraint>{});
    // Unlike the empty lists of terms, empty lists of constraints print no warning.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(describe(valueOf(always)), "long 0");
    // No constraint can hold in an empty disjunction, so its value is a huge violation, 1e20
    // written out in full by std::to_string, and is flagged undefined.
    EXPECT_EQ(describe(valueOf(never)), "double 100000000000000000000.000000 undefined");
    EXPECT_EQ(always.wrapper->scenarioTerms.size(), 1u);
}

TEST(OrderStatisticHandles, GiveADoubleValueAndAnIntegerPosition) {
    EnvHandle env;
    // Ranks and positions both count from 0: rank 0 is the smallest item, 3, which stands at
    // position 1 of the list.
    const std::vector<Nevora::Term> result = env->ith_smallest_value(0, constants(env, {5, 3, 9}));
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(describe(result[0]), "double 3.000000");
    EXPECT_EQ(describe(result[1]), "long 1");
}

TEST(OrderStatisticHandles, HoldAConstantIndexAsAnUnwrappedIntegerLeaf) {
    EnvHandle env;
    const std::vector<Nevora::Term> items = constants(env, {5, 3, 9});
    const std::size_t wrappers = env.impl().wrappers.size();
    const std::vector<Nevora::Term> result = env->ith_largest_value(1, items);
    // The value and the position wrapper only.
    EXPECT_EQ(env.impl().wrappers.size(), wrappers + 2);
    // The value wrapper holds the selection node itself, and the position wrapper holds a term
    // that belongs to this node.
    auto* node = dynamic_cast<Nevora_Impl::OrderSelection*>(result[0].wrapper->mainTerm);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(result[1].wrapper->mainTerm, node->position);
    ASSERT_NE(dynamic_cast<Nevora_Impl::ConstantData*>(node->children[0]), nullptr);
    EXPECT_EQ(describe(node->children[0]->value), "long 1");
    // The index is child 0 and the items follow it, so item i is child i + 1. In descending order
    // 9, 5, 3, rank 1 is 5.
    EXPECT_EQ(node->children[2], items[1].wrapper->mainTerm);
    EXPECT_EQ(describe(result[0]), "double 5.000000");
}

TEST(OrderStatisticHandles, TakeBothIndexWidthsAlike) {
    EnvHandle env;
    const std::vector<Nevora::Term> items = constants(env, {5, 1, 4});
    EXPECT_EQ(env->ith_smallest_value(1, items)[0].get_value(), 4.0);
    EXPECT_EQ(env->ith_smallest_value(1L, items)[0].get_value(), 4.0);
    // An index beyond the list is clamped to its nearest end: the last of 5, 4, 1 is 1, and a
    // negative index gives the first, 5. Cut down to 32 bits, 1L << 40 would be 0 and give 5
    // instead of 1. The shift needs a 64-bit long.
    EXPECT_EQ(env->ith_largest_value(1L << 40, items)[0].get_value(), 1.0);
    EXPECT_EQ(env->ith_largest_value(-(1L << 40), items)[0].get_value(), 5.0);
}

TEST(OrderStatisticHandles, OfDeterministicItemsShareOneScenarioCopy) {
    EnvHandle env(true);
    const std::vector<Nevora::Term> result = env->ith_smallest_value(2, constants(env, {5, 1, 4}));
    ASSERT_EQ(result[0].wrapper->scenarioTerms.size(), 1u);
    ASSERT_EQ(result[1].wrapper->scenarioTerms.size(), 1u);
    auto* copy = static_cast<Nevora_Impl::OrderSelection*>(result[0].wrapper->scenarioTerms[0]);
    // Value and position come from the same scenario node, as they do for the main terms, so the
    // two cannot disagree.
    EXPECT_EQ(result[1].wrapper->scenarioTerms[0], copy->position);
    EXPECT_EQ(copy->env, env.impl().scenarioEnv.get());
    EXPECT_EQ(describe(copy->children[0]->value), "long 2");
    EXPECT_EQ(scenarioValue(result[0], 0), 5.0);
    EXPECT_TRUE(registered(env, result[0]));
    EXPECT_TRUE(registered(env, result[1]));
}

TEST(OrderStatisticHandles, OfARandomItemGetACopyPerScenarioOverOneConstantIndex) {
    EnvHandle env(true);
    const std::vector<Nevora::Term> items = {env->convert(5), randomTerm(env, 0), env->convert(3)};
    const std::vector<Nevora::Term> result = env->ith_largest_value(0, items);
    ASSERT_EQ(result[0].wrapper->scenarioTerms.size(), 300u);
    ASSERT_EQ(result[1].wrapper->scenarioTerms.size(), 300u);
    auto* first = static_cast<Nevora_Impl::OrderSelection*>(result[0].wrapper->scenarioTerms[0]);
    auto* last = static_cast<Nevora_Impl::OrderSelection*>(result[0].wrapper->scenarioTerms[299]);
    // The same pointer, not just an equal value: the copies share one constant index leaf.
    EXPECT_EQ(first->children[0], last->children[0]);
    // Scenario s: the largest of 5, s and 3.
    for (int s : {0, 4, 6, 299}) {
        EXPECT_EQ(scenarioValue(result[0], s), std::max(5.0, 1.0 * s)) << s;
        // The random item stands at position 1 and wins once s exceeds 5. Scenarios 4 and 6 lie on
        // either side of the tie at 5, which is left out.
        EXPECT_EQ(scenarioValue(result[1], s), s > 5 ? 1.0 : 0.0) << s;
    }
}

TEST(OrderStatisticHandles, WithARandomIndexTermUseItsScenarioTerms) {
    EnvHandle env(true);
    // In scenario s the rank is s, so scenarios 0 to 2 walk through 10, 20, 30 and scenario 250 is
    // clamped to the last rank.
    const Nevora::Term rank = randomTerm(env, 0);
    const std::vector<Nevora::Term> result =
        env->ith_smallest_value(rank, constants(env, {30, 10, 20}));
    ASSERT_EQ(result[0].wrapper->scenarioTerms.size(), 300u);
    EXPECT_EQ(scenarioValue(result[0], 0), 10.0);
    EXPECT_EQ(scenarioValue(result[0], 1), 20.0);
    EXPECT_EQ(scenarioValue(result[0], 2), 30.0);
    EXPECT_EQ(scenarioValue(result[0], 250), 30.0);
}

TEST(OrderStatisticHandles, AreRefusedOverAnEmptyListBeforeAnythingIsBuilt) {
    EnvHandle env;
    const Nevora::Term rank = env->convert(0);
    // Counted after rank is converted, since that conversion belongs to the setup and not to the
    // refused calls.
    const std::size_t leaves = env.impl().leaves.size();
    const std::size_t wrappers = env.impl().wrappers.size();
    EXPECT_EQ(errorOf([&] { env->ith_smallest_value(0, {}); }), "Order statistics need a non-empty list of terms.\n");
    EXPECT_EQ(errorOf([&] { env->ith_largest_value(rank, {}); }), "Order statistics need a non-empty list of terms.\n");
    EXPECT_EQ(errorOf([&] { env->cvar({}, rank, true); }),
              "The conditional value at risk needs a non-empty list of terms.\n");
    EXPECT_EQ(env.impl().leaves.size(), leaves);
    EXPECT_EQ(env.impl().wrappers.size(), wrappers);
}

TEST(ValueAtRiskHandles, AveragesFromTheIndexTerm) {
    EnvHandle env(true);
    const std::vector<Nevora::Term> items = constants(env, {5, 1, 4, 2});
    const std::vector<Nevora::Term> low = env->cvar(items, env->convert(2), false);
    // Index 2 from the low side averages the three smallest, 1, 2 and 4, giving 7/3. The reported
    // position, 2, is that of the 4, the last item taken in.
    EXPECT_DOUBLE_EQ(low[0].get_value(), 7.0 / 3.0);
    EXPECT_EQ(describe(low[1]), "long 2");
    const std::vector<Nevora::Term> high = env->cvar(items, env->convert(0), true);
    // From the high side the average covers 5 and 4, and the position is again that of the 4.
    EXPECT_EQ(describe(high[0]), "double 4.500000");
    EXPECT_EQ(describe(high[1]), "long 2");
    ASSERT_EQ(high[0].wrapper->scenarioTerms.size(), 1u);
    EXPECT_EQ(scenarioValue(high[0], 0), 4.5);
}

TEST(ValueAtRiskHandles, FollowsARandomItemPerScenario) {
    EnvHandle env(true);
    const std::vector<Nevora::Term> result =
        env->cvar({env->convert(100), randomTerm(env, 0), env->convert(50)}, env->convert(1), false);
    ASSERT_EQ(result[0].wrapper->scenarioTerms.size(), 300u);
    // Scenario s: the mean of the two smallest of 100, s and 50, and the position of the larger one.
    EXPECT_EQ(scenarioValue(result[0], 0), 25.0);
    // The three scenarios put the larger of the two at each position in turn: 0 and 50 give 25
    // with the 50 at position 2, 50 and 60 give 55 with the 60 at position 1, and 50 and 100 give
    // 75 with the 100 at position 0.
    EXPECT_EQ(scenarioValue(result[1], 0), 2.0);
    EXPECT_EQ(scenarioValue(result[0], 60), 55.0);
    EXPECT_EQ(scenarioValue(result[1], 60), 1.0);
    EXPECT_EQ(scenarioValue(result[0], 200), 75.0);
    EXPECT_EQ(scenarioValue(result[1], 200), 0.0);
}

}  // namespace
}  // namespace api_tests
