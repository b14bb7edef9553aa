// Convex combinations and split totals: their variables, the normalising
// component terms, and random starts.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <random>
#include <vector>

#include "builders/ConvexCombination.hpp"
#include "core/Env.hpp"
#include "core/Random.hpp"
#include "core/VadrinVariable.hpp"
#include "tests/cpp/core/EnvTestSupport.hpp"

using Nevora_Impl::globalGenerator;
using Nevora_Impl::seedGlobalGenerator;

namespace env_tests {
namespace {

using Nevora_Impl::ConvexCombination;
using Nevora_Impl::VariableTerm;

// Reads the current value of each wrapper in list order, from the main term or, with
// `scenarioSide`, from the first scenario term. It runs no update, so after a change the queue
// must be drained first, as `setVariables` does.
std::vector<double> valuesOf(const std::vector<TermWrapper*>& list, bool scenarioSide = false) {
    std::vector<double> values;
    for (TermWrapper* w : list) values.push_back(valueOf(scenarioSide ? w->firstScenarioTerm() : w->mainTerm));
    return values;
}

// Writes the variables' main terms only, so scenario terms keep their values. `values` may be
// shorter than `c.variables` but not longer, since it drives the index. All writes come before the
// one drain, so the components are recomputed from the complete new vector.
void setVariables(Env& env, const ConvexCombination& c, const std::vector<double>& values) {
    env.prepareUpdates();
    for (std::size_t i = 0; i < values.size(); ++i)
        static_cast<VariableTerm*>(c.variables[i]->mainTerm)->setValue(values[i]);
    env.drain();
}

TEST(ConvexCombinations, ComponentsStartAtTheInitialVector) {
    Env env;
    auto* c = new ConvexCombination(&env, std::vector<double>{0.2, 0.3, 0.5});
    EXPECT_EQ(c->size, 3);
    EXPECT_EQ(valuesOf(c->variables), (std::vector<double>{0.2, 0.3, 0.5}));
    // The components are computed from the variables, so they are compared with a rounding
    // tolerance, whereas the variables hold the initial numbers exactly.
    const std::vector<double> components = valuesOf(c->combination);
    ASSERT_EQ(components.size(), 3u);
    EXPECT_DOUBLE_EQ(components[0], 0.2);
    EXPECT_DOUBLE_EQ(components[1], 0.3);
    EXPECT_DOUBLE_EQ(components[2], 0.5);
    EXPECT_EQ(c->guarded.size(), 3u);
    // The combination is itself a registered wrapper and comes before those of its variables and
    // components.
    EXPECT_EQ(env.wrappers.front(), c);

    ASSERT_EQ(env.searchVariables.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const Nevora_Impl::VadrinVariable& v = *env.searchVariables[static_cast<std::size_t>(i)];
        EXPECT_EQ(v.kind, Dialectic::convexKind);
        EXPECT_EQ(v.lower, 0.0);
        EXPECT_EQ(v.upper, 1.0);
        EXPECT_EQ(v.range, 1.0);
        EXPECT_EQ(v.transitionLevel, 0.0);
        EXPECT_TRUE(v.availableValues.empty());
        EXPECT_EQ(v.group, 3);
        EXPECT_EQ(v.member, i);
        // Search variables follow component order: entry i points back to the wrapper of variable
        // i and carries i as its `member`.
        EXPECT_EQ(v.wrapper, c->variables[static_cast<std::size_t>(i)]);
        EXPECT_EQ(static_cast<VariableTerm*>(v.wrapper->mainTerm)->type, 4);
    }
}

TEST(ConvexCombinations, ComponentsNormaliseTheVariables) {
    Env env;
    auto* c = new ConvexCombination(&env, std::vector<double>{0.2, 0.3, 0.5});
    // These values sum to exactly 1 and are exact in binary, so normalising must return them
    // unchanged to the last bit.
    setVariables(env, *c, {0.5, 0.25, 0.25});
    EXPECT_EQ(valuesOf(c->combination), (std::vector<double>{0.5, 0.25, 0.25}));
    // The sum is 1.5, giving 0.6 / 1.5 = 0.4 and 0.3 / 1.5 = 0.2.
    setVariables(env, *c, {0.6, 0.6, 0.3});
    const std::vector<double> shares = valuesOf(c->combination);
    EXPECT_DOUBLE_EQ(shares[0], 0.4);
    EXPECT_DOUBLE_EQ(shares[1], 0.4);
    EXPECT_DOUBLE_EQ(shares[2], 0.2);
    // A variable below 0.00001 counts as 0.
    setVariables(env, *c, {5e-6, 0.5, 0.5});
    // The small variable is left out of the divisor too: had 5e-6 stayed in the sum, the others
    // would be 0.5 / 1.000005 and this exact comparison would fail.
    EXPECT_EQ(valuesOf(c->combination), (std::vector<double>{0.0, 0.5, 0.5}));
    // With no mass at all, every component is 1/n.
    setVariables(env, *c, {5e-6, 0.0, 9e-6});
    // The cut applies to each variable by itself: the raw sum, 1.4e-5, lies above 0.00001, yet no
    // variable counts.
    for (double share : valuesOf(c->combination)) EXPECT_DOUBLE_EQ(share, 1.0 / 3);
}

// With two components the first is the variable's own wrapper and the second is 1 minus it, so
// 0.625 gives 0.375. No normalising is involved, and `guarded` stays empty.
TEST(ConvexCombinations, TwoComponentsShareOneContinuousVariable) {
    Env env;
    auto* c = new ConvexCombination(&env, std::vector<double>{0.25, 0.75});
    ASSERT_EQ(c->variables.size(), 1u);
    EXPECT_EQ(env.searchVariables[0]->kind, Dialectic::continuousKind);
    EXPECT_EQ(c->combination[0], c->variables[0]);
    EXPECT_EQ(valuesOf(c->combination), (std::vector<double>{0.25, 0.75}));
    setVariables(env, *c, {0.625});
    EXPECT_EQ(valuesOf(c->combination), (std::vector<double>{0.625, 0.375}));
    EXPECT_TRUE(c->guarded.empty());
}

// One component leaves nothing to search, so it becomes an integer constant 1 without a variable.
// Both combinations share the environment, so the last check covers the two of them.
TEST(ConvexCombinations, OneComponentIsTheConstantOneAndNoneNothing) {
    Env env;
    auto* one = new ConvexCombination(&env, std::vector<double>{1.0});
    ASSERT_EQ(one->combination.size(), 1u);
    EXPECT_EQ(one->combination[0]->mainTerm->value.kind(), Value::Long);
    EXPECT_EQ(one->combination[0]->mainTerm->value.toLong(), 1);
    auto* none = new ConvexCombination(&env, 0);
    EXPECT_TRUE(none->combination.empty());
    EXPECT_TRUE(none->variables.empty());
    EXPECT_TRUE(env.searchVariables.empty());
}

// The start sums to 1.0009, off by 0.0009, and is accepted; normalising then brings the components
// back to a sum of 1.
TEST(ConvexCombinations, ASumWithinAThousandthOfOnePasses) {
    Env env;
    auto* c = new ConvexCombination(&env, std::vector<double>{0.3, 0.3, 0.4009});
    double total = 0;
    for (double share : valuesOf(c->combination)) total += share;
    EXPECT_DOUBLE_EQ(total, 1.0);
}

TEST(ConvexCombinations, RandomStartsAreOneDrawPerComponentFromTheGlobalGenerator) {
    Env env;
    seedGlobalGenerator(99);
    std::vector<double> expected;
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<double>(globalGenerator()) / 4294967296.0);
    // The fifth draw is kept to show later that construction consumed exactly four.
    const std::uint32_t next = globalGenerator();

    seedGlobalGenerator(99);
    auto* c = new ConvexCombination(&env, 4);
    // The variables hold the raw draws, each in [0, 1); only the components are normalised.
    EXPECT_EQ(valuesOf(c->variables), expected);
    EXPECT_EQ(globalGenerator(), next);
    double total = 0;
    for (double share : valuesOf(c->combination)) total += share;
    EXPECT_NEAR(total, 1.0, 1e-12);

    seedGlobalGenerator(99);
    auto* pair = new ConvexCombination(&env, 2);
    EXPECT_EQ(valuesOf(pair->variables), (std::vector<double>{expected[0]}));
    auto* single = new ConvexCombination(&env, 1);
    EXPECT_TRUE(single->variables.empty());
    // The pair took one draw and the single component none, so the generator must now give its
    // second number. Multiplying back is exact, because a 32-bit integer over 2^32 fits a double
    // without rounding.
    EXPECT_EQ(globalGenerator(), static_cast<std::uint32_t>(expected[1] * 4294967296.0));
}

TEST(SplitTotals, PartsAreRoundedSharesOfWhatIsLeft) {
    Env env;
    // The reciprocal matters to the exact comparison below: 0.1 * 3 is 0.30000000000000004, while
    // 3 / 10 would give 0.3.
    auto* c = new ConvexCombination(&env, std::vector<long>{2, 3, 5}, 10);
    // Each start is init[i] times 1/total.
    EXPECT_EQ(valuesOf(c->variables), (std::vector<double>{0.1 * 2, 0.1 * 3, 0.1 * 5}));
    EXPECT_EQ(valuesOf(c->combination), (std::vector<double>{2, 3, 5}));
    for (TermWrapper* part : c->combination) EXPECT_EQ(part->mainTerm->value.kind(), Value::Long);
    // Each part takes its rounded share, but never more than is left.
    setVariables(env, *c, {0.75, 0.25, 0.0});
    // 7.5 rounds to 8; 2.5 would round to 3, but only 2 is left, and the last part gets 0.
    EXPECT_EQ(valuesOf(c->combination), (std::vector<double>{8, 2, 0}));
    setVariables(env, *c, {0.0, 0.0, 0.0});
    // Without mass each share is 1/3: 3.33 rounds to 3 twice, and the last part takes the
    // remaining 4 so that the total holds.
    EXPECT_EQ(valuesOf(c->combination), (std::vector<double>{3, 3, 4}));
}

TEST(SplitTotals, TwoPartsRoundTheFirstShareHalvesAwayFromZero) {
    Env env;
    auto* c = new ConvexCombination(&env, 2, 7L);
    ASSERT_EQ(c->variables.size(), 1u);
    setVariables(env, *c, {0.5});
    // Half of 7 is 3.5, which rounds to 4; the second part is the remainder 3, not a rounding of
    // its own, which would make the sum 8.
    EXPECT_EQ(valuesOf(c->combination), (std::vector<double>{4, 3}));
}

// A count of 1, a count of 0 and a one-element vector all give a single constant part. A count of
// 0 thus differs from the combination without a total, which has no components.
TEST(SplitTotals, OnePartIsTheTotal) {
    Env env;
    for (auto* c : {new ConvexCombination(&env, 1, 6L), new ConvexCombination(&env, 0, 6L),
                    new ConvexCombination(&env, std::vector<long>{6}, 6L)}) {
        ASSERT_EQ(c->combination.size(), 1u);
        EXPECT_EQ(c->combination[0]->mainTerm->value.toLong(), 6);
        EXPECT_TRUE(c->variables.empty());
    }
}

TEST(SplitTotals, PartsAlwaysSumToTheTotal) {
    const unsigned seed = testSeed();
    // Printed before the rounds so that a failure can be replayed through the variable `testSeed`
    // reads.
    std::cout << "split total seed " << seed << std::endl;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    Env env;
    // One split serves all rounds, so each update starts from the state the previous round left.
    auto* c = new ConvexCombination(&env, 6, 37L);
    for (int round = 0; round < 200; ++round) {
        std::vector<double> values;
        // Every seventh round, from round 0 on, sets variables 0, 2 and 4 to zero, mixing empty
        // shares with random ones.
        for (int i = 0; i < 6; ++i) values.push_back(round % 7 == 0 && i % 2 == 0 ? 0.0 : share(random));
        setVariables(env, *c, values);
        long total = 0;
        for (double part : valuesOf(c->combination)) {
            EXPECT_GE(part, 0.0);
            // Also makes the cast below lossless.
            EXPECT_EQ(part, std::round(part));
            total += static_cast<long>(part);
        }
        ASSERT_EQ(total, 37) << "round " << round;
    }
}

// The reciprocal of the total does not exist here, and 0 times infinity would be NaN; the starts
// must be plain zeros. The massless shares of 1/3 then each take 0 of 0.
TEST(SplitTotals, AZeroTotalStartsEveryShareAtZero) {
    Env env;
    auto* c = new ConvexCombination(&env, std::vector<long>{0, 0, 0}, 0L);
    EXPECT_EQ(valuesOf(c->variables), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(valuesOf(c->combination), (std::vector<double>{0, 0, 0}));
}

TEST(ConvexCombinations, TheScenarioSideHoldsOneCopyOfEachTerm) {
    Env env(nullptr, nullptr, true);
    auto* c = new ConvexCombination(&env, std::vector<double>{0.2, 0.3, 0.5});
    for (TermWrapper* w : c->variables) ASSERT_EQ(w->scenarioTerms.size(), 1u);
    for (TermWrapper* w : c->combination) ASSERT_EQ(w->scenarioTerms.size(), 1u);
    // Read without a drain: the scenario terms already hold their values after construction.
    const std::vector<double> shares = valuesOf(c->combination, true);
    EXPECT_DOUBLE_EQ(shares[0], 0.2);
    EXPECT_DOUBLE_EQ(shares[2], 0.5);
    auto* split = new ConvexCombination(&env, std::vector<long>{1, 2}, 3L);
    EXPECT_EQ(valuesOf(split->combination, true), (std::vector<double>{1, 2}));
}

}  // namespace
}  // namespace env_tests
