// How the user's priorities, blocks and assignment preferences steer the
// choice of move variables and the proposed values, and that every choice is
// a fixed function of the process-wide generator.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/Composite.hpp"
#include "core/Env.hpp"
#include "core/Random.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/Sorting.hpp"
#include "core/VadrinVariable.hpp"
#include "core/VariableTerm.hpp"
#include "search/MoveProposals.hpp"
#include "tests/cpp/core/EnvTestSupport.hpp"

using Nevora_Impl::IndexPermutation;
using Nevora_Impl::globalGenerator;
using Nevora_Impl::randomIntBetween;
using Nevora_Impl::seedGlobalGenerator;

namespace env_tests {
namespace {

using Nevora_Impl::buildPriorityTerms;
using Nevora_Impl::chooseMoveVariables;
using Nevora_Impl::MutableData;
using Nevora_Impl::preferredValue;
using Nevora_Impl::variablePriorities;
using Nevora_Impl::VariableTerm;

// The cast is unchecked, so the wrapper must come from a variable; the block, priority and
// preference maps are keyed by this term.
VariableTerm* termOf(TermWrapper* variable) { return static_cast<VariableTerm*>(variable->mainTerm); }

// n continuous variables on [0, 1].
std::vector<TermWrapper*> addVariables(Env& env, int n) {
    // Variables are added in index order, so entry i of the result is the variable that the
    // choices report as i.
    std::vector<TermWrapper*> variables;
    for (int i = 0; i < n; ++i) variables.push_back(env.addVariable(0, false, 0.0, 1.0, 0.0));
    return variables;
}

// The order that chooseMoveVariables draws first, for the generator as it
// stands now.
std::vector<int> nextRandomOrder(int n) {
    // The shuffle advances the global generator, so a caller that wants to compare must seed again
    // before calling the code under test.
    IndexPermutation order;
    order.init(n);
    order.shuffle();
    return order.order;
}

// Drops order and duplicates; where a repeated pick would matter, the tests check the size as
// well.
std::set<int> asSet(const std::vector<int>& v) { return {v.begin(), v.end()}; }

// ------------------------------------------------------------ choice without priorities

struct UniformCase {
    int n;
    // The two pick counts, passed on in this order; without priorities only their sum matters, and
    // it may exceed n.
    int a;
    int b;
};

class UniformChoice : public testing::TestWithParam<UniformCase> {};

// Predicts the shuffle from seed 31, then seeds again so that chooseMoveVariables starts from the
// same generator state.
TEST_P(UniformChoice, TakesTheFirstVariablesOfOneShuffle) {
    const UniformCase c = GetParam();
    Env env;
    addVariables(env, c.n);
    seedGlobalGenerator(31);
    const std::vector<int> order = nextRandomOrder(c.n);
    seedGlobalGenerator(31);
    const std::vector<int> chosen = chooseMoveVariables(env, c.a, c.b, false);
    // Requests beyond the pool are cut to its size: 6 + 7 picks from 10 variables give 10, and 2 +
    // 2 from none give an empty result.
    const std::size_t expected = static_cast<std::size_t>(std::min(c.n, c.a + c.b));
    EXPECT_EQ(chosen, std::vector<int>(order.begin(), order.begin() + static_cast<long>(expected)));
    // Nothing else was drawn.
    const auto nextWord = globalGenerator();
    // Replays the shuffle alone; the next word matches only if the choice left the generator at
    // the same place.
    seedGlobalGenerator(31);
    nextRandomOrder(c.n);
    EXPECT_EQ(nextWord, globalGenerator());
}

INSTANTIATE_TEST_SUITE_P(Sizes, UniformChoice,
                         testing::Values(UniformCase{10, 3, 0}, UniformCase{10, 0, 4}, UniformCase{10, 2, 3},
                                         UniformCase{10, 6, 7}, UniformCase{1, 1, 0}, UniformCase{0, 2, 2},
                                         // Long enough that some draws fall into the rare
                                         // words that the bucket method may reject.
                                         UniformCase{200000, 5, 5}));

// ------------------------------------------------------------ blocks

TEST(Blocks, BlockedVariablesAreNeverChosenAndFollowTheirConditions) {
    Env env;
    const auto variables = addVariables(env, 6);
    // One block is constant and the other can be switched during the test, so both a lasting and a
    // changing condition are covered.
    TermWrapper* always = makeConstant(env, Value(true));
    TermWrapper* switchable = dataWrapper(env, Value(false));
    env.blockTerms[termOf(variables[1])].push_back(always);
    env.blockTerms[termOf(variables[4])].push_back(switchable);
    env.prepareUpdates();
    seedGlobalGenerator(5);
    for (int k = 0; k < 50; ++k) {
        // Asking for far more than six picks returns the whole eligible pool, which shows exactly
        // who is blocked. Variable 4 is still in it because its condition is false.
        const std::vector<int> all = chooseMoveVariables(env, 100, 100, false);
        EXPECT_EQ(asSet(all), (std::set<int>{0, 2, 3, 4, 5}));
        // A small request could miss variable 1 by luck, hence the repetition over 50 rounds.
        const std::vector<int> two = chooseMoveVariables(env, 0, 2, false);
        ASSERT_EQ(two.size(), 2u);
        EXPECT_EQ(asSet(two).count(1), 0u);
    }
    // The new value is followed by a drain before the next choice, so that the choice sees the
    // updated condition; variable 4 then leaves the pool too.
    static_cast<MutableData*>(switchable->mainTerm)->setValue(Value(true));
    env.drain();
    EXPECT_EQ(asSet(chooseMoveVariables(env, 100, 0, false)), (std::set<int>{0, 2, 3, 5}));
}

TEST(Blocks, SeveralConditionsBlockWhenAnyHolds) {
    Env env;
    const auto variables = addVariables(env, 3);
    TermWrapper* first = dataWrapper(env, Value(false));
    TermWrapper* second = dataWrapper(env, Value(false));
    // Two conditions on one variable act as a logical or: the test turns on the second alone, then
    // the first alone, and variable 0 must be missing both times.
    env.blockTerms[termOf(variables[0])] = {first, second};
    env.prepareUpdates();
    EXPECT_EQ(asSet(chooseMoveVariables(env, 0, 10, false)), (std::set<int>{0, 1, 2}));
    static_cast<MutableData*>(second->mainTerm)->setValue(Value(true));
    env.drain();
    EXPECT_EQ(asSet(chooseMoveVariables(env, 0, 10, false)), (std::set<int>{1, 2}));
    // Both changes go into one drain, so the block passes from one condition to the other without
    // a choice in between.
    static_cast<MutableData*>(second->mainTerm)->setValue(Value(false));
    static_cast<MutableData*>(first->mainTerm)->setValue(Value(true));
    env.drain();
    EXPECT_EQ(asSet(chooseMoveVariables(env, 0, 10, false)), (std::set<int>{1, 2}));
}

// The facade takes Python's True as the integer 1: a block is read as a truth value.
TEST(Blocks, AnIntegerConditionIsReadAsATruthValue) {
    Env env;
    const auto variables = addVariables(env, 2);
    env.blockTerms[termOf(variables[0])].push_back(makeConstant(env, Value(1L)));
    // The integer 0 must count as false, otherwise both variables would be blocked and the result
    // would be empty.
    env.blockTerms[termOf(variables[1])].push_back(makeConstant(env, Value(0L)));
    EXPECT_EQ(chooseMoveVariables(env, 0, 2, false), std::vector<int>{1});
}

TEST(Blocks, AreReadOnTheScenarioSideUnlessSampledAsksForTheMainSide) {
    Env env(nullptr, nullptr, true);
    const auto variables = addVariables(env, 2);
    // The wrapper is put together by hand so that its two sides disagree: false on the main side,
    // true on the scenario side. The result then reveals which side was read.
    auto* block = new TermWrapper(&env);
    block->mainTerm = new MutableData(&env, 0, Value(false));
    block->scenarioTerms.push_back(new MutableData(env.scenarioEnv.get(), 0, Value(true)));
    env.registerWrapper(block);
    env.blockTerms[termOf(variables[0])].push_back(block);
    EXPECT_EQ(chooseMoveVariables(env, 0, 2, false), std::vector<int>{1});
    // With sampled set, the main side's false is read and variable 0 becomes eligible again.
    EXPECT_EQ(asSet(chooseMoveVariables(env, 0, 2, true)), (std::set<int>{0, 1}));
}

// ------------------------------------------------------------ priorities

TEST(Priorities, ReportTheSumOfAVariablesTermsAndMinusInfinityWhenBlocked) {
    // Variable 1 has no terms and must report 0, so the list keeps one entry per variable and its
    // indices stay aligned with them. Variable 0 mixes an integer and a double: 1 + 2.5 = 3.5.
    Env env;
    const auto variables = addVariables(env, 3);
    TermWrapper* p1 = dataWrapper(env, Value(1L));
    TermWrapper* p2 = dataWrapper(env, Value(2.5));
    env.priorityTerms[termOf(variables[0])] = {p1, p2};
    env.priorityTerms[termOf(variables[2])] = {dataWrapper(env, Value(7L))};
    env.prepareUpdates();
    EXPECT_EQ(variablePriorities(env, false), (std::vector<double>{3.5, 0, 7}));

    // The built sum follows its terms.
    static_cast<MutableData*>(p1->mainTerm)->setValue(Value(4L));
    // After the drain the sum is 4 + 2.5 = 6.5; the other entries must not move.
    env.drain();
    EXPECT_EQ(variablePriorities(env, false), (std::vector<double>{6.5, 0, 7}));

    // The block replaces the priority 7 rather than adding to it, and the result is the finite
    // number -1e30, not an IEEE infinity.
    env.blockTerms[termOf(variables[2])].push_back(makeConstant(env, Value(true)));
    EXPECT_EQ(variablePriorities(env, false), (std::vector<double>{6.5, 0, -1e30}));
}

// The answer is an empty list, not three zeros, so a caller can tell that no priorities are in
// use.
TEST(Priorities, WithoutPriorityTermsThereIsNoList) {
    Env env;
    addVariables(env, 3);
    EXPECT_TRUE(variablePriorities(env, false).empty());
}

TEST(Priorities, ARebuildRetiresTheSumsOfTheEarlierBuild) {
    Env env;
    const auto variables = addVariables(env, 2);
    // Two terms give variable 0 a built sum, which the cast below expects to be a Composite.
    env.priorityTerms[termOf(variables[0])] = {dataWrapper(env, Value(1L)), dataWrapper(env, Value(2L))};
    env.prepareUpdates();
    buildPriorityTerms(env);
    auto* firstSum = dynamic_cast<Nevora_Impl::Composite*>(env.variablePriorityTerms[0]->mainTerm);
    ASSERT_NE(firstSum, nullptr);
    env.priorityTerms[termOf(variables[0])].push_back(dataWrapper(env, Value(4L)));
    // Resetting the count makes the next request build the sums again with the added term: 1 + 2 +
    // 4 = 7.
    env.priorityTermCount = 0;
    EXPECT_EQ(variablePriorities(env, false), (std::vector<double>{7, 0}));
    // The old sum is read through its earlier pointer, so it must outlive the rebuild; it is
    // marked as deactivated instead of being destroyed.
    EXPECT_EQ(firstSum->state, Nevora_Impl::Composite::Deactivated);
    // A frozen variable shortens the list at the next build.
    env.freezeVariable(variables[1]);
    // Once variable 1 is frozen, a position in the list counts only the variables still being
    // searched.
    EXPECT_EQ(variablePriorities(env, false), (std::vector<double>{7}));
}

// With more priority picks than the pool holds, the first picks of the
// random order are taken; the uniform pick is the candidate that the erasures
// moved to the front of the remaining set (the last one).
TEST(Priorities, PicksBeyondThePoolTakeTheFrontOfTheRandomOrder) {
    Env env;
    const auto variables = addVariables(env, 10);
    // The priorities differ on purpose: with eight priority picks from a pool of ten they must not
    // change which variables are taken.
    for (int i = 0; i < 10; ++i) env.priorityTerms[termOf(variables[i])] = {makeConstant(env, Value(i))};
    for (int seed : {1, 2, 3, 4}) {
        seedGlobalGenerator(seed);
        const std::vector<int> order = nextRandomOrder(10);
        seedGlobalGenerator(seed);
        const std::vector<int> chosen = chooseMoveVariables(env, 8, 1, false);
        // The first eight of the order are the priority picks, which leaves order[8] and order[9];
        // the single uniform pick must be order[9].
        std::set<int> expected(order.begin(), order.begin() + 8);
        expected.insert(order[9]);
        // The size is checked on the list itself, because a duplicate would vanish in the set.
        EXPECT_EQ(chosen.size(), 9u);
        EXPECT_EQ(asSet(chosen), expected) << "seed " << seed;
    }
}

TEST(Priorities, HigherPrioritiesAreChosenMoreOften) {
    Env env;
    const int n = 20;
    const auto variables = addVariables(env, n);
    for (int i = 0; i < n; ++i) env.priorityTerms[termOf(variables[i])] = {makeConstant(env, Value(i))};
    // 4000 rounds of two picks make 8000 in all, an average of 400 per variable. Without any
    // steering, five variables together would reach about 2000.
    seedGlobalGenerator(77);
    std::vector<int> counts(n, 0);
    for (int k = 0; k < 4000; ++k) {
        const std::vector<int> chosen = chooseMoveVariables(env, 2, 0, false);
        ASSERT_EQ(chosen.size(), 2u);
        ASSERT_NE(chosen[0], chosen[1]);
        for (int i : chosen) ++counts[static_cast<std::size_t>(i)];
    }
    // Compares variables 0 to 4 with 15 to 19. Summing five at each end evens out the noise of
    // single counts, and the factor 3 asks for a clear preference, not an exact distribution.
    int low = 0, high = 0;
    for (int i = 0; i < 5; ++i) {
        low += counts[static_cast<std::size_t>(i)];
        high += counts[static_cast<std::size_t>(n - 1 - i)];
    }
    EXPECT_GT(high, 3 * low) << "lowest five " << low << ", highest five " << high;
}

TEST(Priorities, EqualPrioritiesAreChosenAlike) {
    Env env;
    const int n = 10;
    const auto variables = addVariables(env, n);
    // Equal but nonzero priorities keep the priority path in use, while giving it no reason to
    // favour a variable.
    for (int i = 0; i < n; ++i) env.priorityTerms[termOf(variables[i])] = {makeConstant(env, Value(3L))};
    seedGlobalGenerator(78);
    std::vector<int> counts(n, 0);
    for (int k = 0; k < 5000; ++k)
        for (int i : chooseMoveVariables(env, 1, 1, false)) ++counts[static_cast<std::size_t>(i)];
    // 5000 rounds of two picks over ten variables give 1000 each. The standard deviation is about
    // 28 (the root of 5000 * 0.2 * 0.8), so 150 leaves ample room for chance.
    for (int i = 0; i < n; ++i) EXPECT_NEAR(counts[static_cast<std::size_t>(i)], 1000, 150) << i;
}

TEST(Priorities, TheSameSeedGivesTheSameChoices) {
    Env env;
    const int n = 40;
    const auto variables = addVariables(env, n);
    // The remainder by 7 creates ties among the 40 priorities, so the order of equal ones must be
    // repeatable too.
    for (int i = 0; i < n; ++i)
        env.priorityTerms[termOf(variables[i])] = {makeConstant(env, Value(static_cast<double>(i % 7)))};
    env.blockTerms[termOf(variables[3])].push_back(makeConstant(env, Value(true)));
    // Seeds at its start, so each call replays from the same state and the two results can be
    // compared directly.
    auto sequence = [&] {
        seedGlobalGenerator(12177);
        std::vector<std::vector<int>> picks;
        // The counts run through all 45 pairs of 0 to 8 and 0 to 4, including no picks at all. At
        // most 12 are asked for from 39 eligible variables.
        for (int k = 0; k < 200; ++k) picks.push_back(chooseMoveVariables(env, k % 9, k % 5, false));
        return picks;
    };
    const auto first = sequence();
    EXPECT_EQ(first, sequence());
    for (const auto& picks : first) {
        // Priority and uniform picks share one pool, so an index must not appear twice in a
        // result.
        EXPECT_EQ(asSet(picks).size(), picks.size());
        EXPECT_EQ(asSet(picks).count(3), 0u);
    }
}

// ------------------------------------------------------------ proposed values

TEST(PreferredValue, WithoutPreferencesDrawsOneWordBeforeTheDomainDraw) {
    Env env;
    env.addVariable(1, false, 0, 9, 0);
    seedGlobalGenerator(9);
    const double proposed = preferredValue(env, 0, false);
    seedGlobalGenerator(9);
    // Throws away the word that is drawn even when there is no preference to choose. Skipping that
    // draw would shift later random numbers and change seeded runs.
    globalGenerator();
    EXPECT_EQ(proposed, randomIntBetween(0, 9));
}

struct DomainCase {
    int kind;
    double lower;
    double upper;
    double expected;
};

class DegenerateDomain : public testing::TestWithParam<DomainCase> {};

TEST_P(DegenerateDomain, GivesItsOnlyValue) {
    const DomainCase c = GetParam();
    Env env;
    env.addVariable(0, false, 0, 10, 0);
    Nevora_Impl::VadrinVariable& v = *env.searchVariables[0];
    // The fields are overwritten after the variable was added, so preferredValue gets these bounds
    // directly. For kind 1 with [2.7, 2.9] the expected value is 2, which lies below the lower
    // bound.
    v.kind = c.kind;
    v.lower = c.lower;
    v.upper = c.upper;
    EXPECT_EQ(preferredValue(env, 0, false), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DegenerateDomain,
                         testing::Values(DomainCase{0, 1.5, 1.5, 1.5}, DomainCase{4, 0.25, 0.25, 0.25},
                                         DomainCase{1, 2.7, 2.9, 2}, DomainCase{3, 4, 4, 4}));

TEST(PreferredValue, ListedValuesAreDrawnFromWhatIsLeftAndAnEmptyListKeepsTheValue) {
    Env env;
    env.addCategorical({1, 4, 6}, 0, 9, 4);
    seedGlobalGenerator(10);
    std::set<double> seen;
    // With three values, 300 draws make it practically certain that each turns up, and the set
    // comparison also rules out values of [0, 9] that are not listed.
    for (int k = 0; k < 300; ++k) seen.insert(preferredValue(env, 0, false));
    EXPECT_EQ(seen, (std::set<double>{1, 4, 6}));
    // With nothing left to draw from, the variable's current value 4 comes back, so the proposal
    // changes nothing.
    env.searchVariables[0]->availableValues.clear();
    EXPECT_EQ(preferredValue(env, 0, false), 4);
}

TEST(PreferredValue, ContinuousValuesStayInsideEvenAcrossTheWholeDoubleRange) {
    Env env;
    env.addVariable(0, false, -2, 3, 0);
    // The width of this interval, twice DBL_MAX, overflows to infinity; a draw computed as lower +
    // u * (upper - lower) would not be finite.
    env.addVariable(0, false, -DBL_MAX, DBL_MAX, 0);
    seedGlobalGenerator(11);
    for (int k = 0; k < 500; ++k) {
        const double x = preferredValue(env, 0, false);
        ASSERT_GE(x, -2);
        // The upper bound itself is excluded, whereas the lower one may be returned.
        ASSERT_LT(x, 3);
        const double wide = preferredValue(env, 1, false);
        ASSERT_TRUE(std::isfinite(wide));
    }
}

TEST(PreferredValue, AHoldingConditionGivesItsValueAboutSixInSevenTimes) {
    Env env;
    const TermWrapper* x = env.addVariable(1, false, 0, 1000, 0);
    VariableTerm* term = termOf(const_cast<TermWrapper*>(x));
    TermWrapper* holds = dataWrapper(env, Value(true));
    TermWrapper* fails = dataWrapper(env, Value(false));
    // Values and conditions are paired by position: 500 goes with the condition that holds, 700
    // with the one that fails.
    env.preferenceValues[term] = {makeConstant(env, Value(500L)), makeConstant(env, Value(700L))};
    env.preferenceConditions[term] = {holds, fails};
    seedGlobalGenerator(12);
    std::map<double, int> seen;
    const int draws = 10000;
    for (int k = 0; k < draws; ++k) ++seen[preferredValue(env, 0, false)];
    // Preference 0 is chosen half the time, and then taken 85 percent of the
    // time; preference 1 never holds.
    EXPECT_NEAR(seen[500] / double(draws), 0.5 * 0.85, 0.02);
    // The limit is not zero because 700 lies in the domain [0, 1000], so an ordinary domain draw
    // can still hit it now and then. If it was never seen, the map lookup yields 0.
    EXPECT_LT(seen[700], 10);
}

TEST(PreferredValue, AnIntegerConditionIsReadAsATruthValue) {
    Env env;
    TermWrapper* x = env.addVariable(1, false, 0, 10, 0);
    env.preferenceValues[termOf(x)] = {makeConstant(env, Value(5L))};
    env.preferenceConditions[termOf(x)] = {makeConstant(env, Value(1L))};
    seedGlobalGenerator(13);
    // The condition is read whenever the word allows the preference: mostly the preferred value.
    int preferred = 0;
    for (int k = 0; k < 50; ++k) preferred += preferredValue(env, 0, false) == 5.0 ? 1 : 0;
    // If the integer 1 were read as false, 5 would come only from draws over the 11 values of the
    // domain, about 4 or 5 times in 50; more than 25 shows that the preference was applied.
    EXPECT_GT(preferred, 25);
}

}  // namespace
}  // namespace env_tests
