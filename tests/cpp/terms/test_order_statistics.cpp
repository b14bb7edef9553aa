/*
 * Checks the node that reads the element at a given rank and the node that averages the elements
 * up to that rank, along with the position term each carries. The children are a rank leaf
 * followed by the element leaves, and positions count the elements alone, from 0. A node has its
 * value as soon as it is built; later changes are set on a leaf and checked after drain has run.
 * The global generator is shared state, and its being unchanged serves as evidence that no new
 * selection took place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/Random.hpp"
#include "terms/CVAR.hpp"
#include "terms/IthValue.hpp"
#include "tests/cpp/terms/TermTestSupport.hpp"

using Nevora_Impl::globalGenerator;

namespace {

using DataStructures::Value;
using Nevora_Impl::CVAR;
using Nevora_Impl::Env;
using Nevora_Impl::IthValue;
using Nevora_Impl::MutableData;
using Nevora_Impl::Term;
using term_tests::drain;
using term_tests::makeLeaves;

// The rank counts from 0 and is a double so that fractional, infinite and NaN ranks can be passed
// unchanged. The position is an index into the elements as given, not into sorted order: {5, 1, 4}
// at rank 2 gives the value 5 and position 0. For an average it is the position of the last
// element taken in.
struct RankCase {
    std::string name;
    bool cvar;
    bool largest;
    std::vector<Value> elements;
    double rank;
    double expected;
    long position;
};

class RankSelection : public ::testing::TestWithParam<RankCase> {};

TEST_P(RankSelection, ValueAndPosition) {
    const RankCase& c = GetParam();
    Env env;
    std::vector<MutableData*> e;
    auto* rank = term_tests::data(env, Value(c.rank));
    std::vector<Term*> children{rank};
    for (Term* t : makeLeaves(env, e, c.elements)) children.push_back(t);
    Nevora_Impl::OrderSelection* node;
    if (c.cvar)
        node = new CVAR(&env, children, c.largest);
    else
        node = new IthValue(&env, children, c.largest);
    // The elements may be longs, but the value must be a double; the assertion stops the test
    // before doubleRef is called on another type.
    ASSERT_TRUE(node->value.isDouble());
    EXPECT_DOUBLE_EQ(node->value.doubleRef(), c.expected);
    EXPECT_EQ(node->value.undefined, 0);
    EXPECT_EQ(node->position->value.longRef(), c.position);
    // The position depends on the selection made by its node, so it must sit on a higher level
    // than the node.
    EXPECT_GT(node->position->level, node->level);
}

// In ascending order this is 1, 4, 5 at positions 1, 2, 0; the longer list is 1, 2, 4, 5 at
// positions 1, 3, 2, 0.
const std::vector<Value> fiveOneFour{Value(5L), Value(1L), Value(4L)};
const std::vector<Value> fiveOneFourTwo{Value(5L), Value(1L), Value(4L), Value(2L)};
constexpr double inf = std::numeric_limits<double>::infinity();

// Ranks round half away from zero and are then clamped to the elements present: 1.5 becomes 2 and
// reads 5, -0.5 becomes -1 and then 0, and NaN counts as 0. The average covers ranks 0 up to the
// given one, but at least two elements if there are two: rank 0 gives (1 + 2) / 2 = 1.5, rank 2
// gives (1 + 2 + 4) / 3 with the position of the 4, and a single 7 gives 7.
INSTANTIATE_TEST_SUITE_P(
    OrderStatistics, RankSelection,
    ::testing::Values(
        RankCase{"Smallest", false, false, fiveOneFour, 0, 1, 1},
        RankCase{"Third", false, false, fiveOneFour, 2, 5, 0},
        RankCase{"RankAboveClamped", false, false, fiveOneFour, 7, 5, 0},
        RankCase{"RankBelowClamped", false, false, fiveOneFour, -3, 1, 1},
        RankCase{"HalfRoundsUp", false, false, fiveOneFour, 1.5, 5, 0},
        RankCase{"NegativeHalfRoundsAwayThenClamped", false, false, fiveOneFour, -0.5, 1, 1},
        RankCase{"Largest", false, true, fiveOneFour, 0, 5, 0},
        // Ranks far beyond the int range are clamped before they are
        // narrowed.
        RankCase{"HugeRank", false, false, fiveOneFour, 1e300, 5, 0},
        RankCase{"HugeNegativeRank", false, false, fiveOneFour, -1e300, 1, 1},
        RankCase{"InfiniteRank", false, false, fiveOneFour, inf, 5, 0},
        RankCase{"NaNRank", false, false, fiveOneFour, std::nan(""), 1, 1},
        RankCase{"CvarRankZeroTakesTwo", true, false, fiveOneFourTwo, 0, 1.5, 3},
        RankCase{"CvarRankOne", true, false, fiveOneFourTwo, 1, 1.5, 3},
        RankCase{"CvarRankTwo", true, false, fiveOneFourTwo, 2, 7.0 / 3, 2},
        RankCase{"CvarRankAboveClamped", true, false, fiveOneFourTwo, 9, 3, 0},
        RankCase{"CvarLargest", true, true, fiveOneFourTwo, 1, 4.5, 2},
        RankCase{"CvarHugeRank", true, false, fiveOneFourTwo, 3e12, 3, 0},
        RankCase{"CvarOfOne", true, false, {Value(7L)}, 3, 7, 0}),
    [](const ::testing::TestParamInfo<RankCase>& info) { return info.param.name; });

// Undefined elements rank behind every defined one, in element order, smallest or largest first alike: a rank
// among the defined ones reads a defined value, a rank among the undefined ones reads undefined.
TEST(RankSelection, UndefinedElementsRankLast) {
    struct Case {
        bool cvar;
        bool largest;
        double rank;
        bool undefined;
        double expected;  // when defined
        long position;
    };
    // The elements are undefined, 3, undefined, 1, so ascending order is positions 3, 1, 0, 2 and
    // descending order is 1, 3, 0, 2. The average at rank 1 is (1 + 3) / 2 = 2, while at rank 3 it
    // takes in undefined elements and is undefined itself.
    for (const Case& c : {Case{false, false, 0, false, 1, 3}, Case{false, false, 1, false, 3, 1},
                          Case{false, false, 2, true, 0, 0}, Case{false, false, 3, true, 0, 2},
                          Case{false, true, 0, false, 3, 1}, Case{false, true, 2, true, 0, 0},
                          Case{true, false, 1, false, 2, 1}, Case{true, true, 3, true, 0, 2}}) {
        Env env;
        std::vector<MutableData*> e;
        auto* rank = term_tests::data(env, Value(c.rank));
        std::vector<Term*> children{rank};
        for (Term* t : makeLeaves(env, e, {term_tests::undefinedValue(Value(2L)), Value(3L),
                                           term_tests::undefinedValue(Value(-9L)), Value(1L)}))
            children.push_back(t);
        Nevora_Impl::OrderSelection* node;
        if (c.cvar)
            node = new CVAR(&env, children, c.largest);
        else
            node = new IthValue(&env, children, c.largest);
        EXPECT_EQ(node->value.isUndefined(), c.undefined) << c.rank;
        if (!c.undefined) {
            EXPECT_DOUBLE_EQ(node->value.toDouble(), c.expected) << c.rank;
        }
        EXPECT_EQ(node->position->value.longRef(), c.position) << c.rank;
        // An element that becomes defined takes its place among the others.
        e[0]->setValue(Value(0L));
        term_tests::drain(env);
        // With element 0 now defined there are three defined elements, so ranks 0 and 1 must both
        // read a defined value.
        EXPECT_FALSE(node->value.isUndefined() && c.rank < 2) << c.rank;
    }
}

// Skipping the selection shows in the generator: a selection draws pivots.
TEST(OrderStatistics, BalancedChangesKeepTheSelectionWithoutDrawing) {
    Env env;
    std::vector<MutableData*> e;
    auto* rank = term_tests::data(env, Value(1L));
    std::vector<Term*> children{rank};
    for (Term* t : makeLeaves(env, e, {Value(0L), Value(4L), Value(6L), Value(8L), Value(9L)})) children.push_back(t);
    auto* ith = new IthValue(&env, children, false);
    EXPECT_EQ(ith->value.doubleRef(), 4.0);
    // Rank 1 of 0, 4, 6, 8, 9 is the 4, which is element 1.
    EXPECT_EQ(ith->selected, 1);

    e[0]->setValue(Value(3L));  // stays below 4
    e[2]->setValue(Value(7L));  // stays above 4
    // The state is copied before the drain, so a single number drawn while the changes are
    // processed makes the comparison fail.
    const std::mt19937 before = globalGenerator;
    drain(env);
    EXPECT_TRUE(globalGenerator == before);
    EXPECT_EQ(ith->value.doubleRef(), 4.0);

    // Only the number of elements on each side of the selected 4 matters. With one crossing each
    // way the elements are 5, 4, 7, 1, 9, and 4 is still second smallest.
    e[3]->setValue(Value(1L));  // 8 crosses down
    e[0]->setValue(Value(5L));  // 3 crosses up: balanced
    drain(env);
    EXPECT_TRUE(globalGenerator == before);
    EXPECT_EQ(ith->value.doubleRef(), 4.0);

    // An unmatched crossing leaves two elements below 4, so the selection has to move: 5, 4, 2, 1,
    // 9 has 2 at rank 1, position 2.
    e[2]->setValue(Value(2L));  // 7 crosses down alone
    drain(env);
    EXPECT_EQ(ith->value.doubleRef(), 2.0);
    EXPECT_EQ(ith->position->value.longRef(), 2);

    // A new rank alone must also move the selection, here to the 1 at position 3.
    rank->setValue(Value(0L));
    drain(env);
    EXPECT_EQ(ith->value.doubleRef(), 1.0);
    EXPECT_EQ(ith->position->value.longRef(), 3);
}

TEST(OrderStatistics, CvarFollowsItemChanges) {
    Env env;
    std::vector<MutableData*> e;
    auto* rank = term_tests::data(env, Value(1L));
    std::vector<Term*> children{rank};
    for (Term* t : makeLeaves(env, e, {Value(5L), Value(1L), Value(4L), Value(2L)})) children.push_back(t);
    auto* cvar = new CVAR(&env, children, false);
    e[1]->setValue(Value(10L));
    drain(env);
    EXPECT_DOUBLE_EQ(cvar->value.doubleRef(), 3.0);  // 2 and 4
    EXPECT_EQ(cvar->position->value.longRef(), 2);
    // Rank 3 takes in all four elements, 5 + 10 + 4 + 2 = 21.
    rank->setValue(Value(3L));
    drain(env);
    EXPECT_DOUBLE_EQ(cvar->value.doubleRef(), 21.0 / 4);
}

TEST(OrderStatistics, PositionIsRandomExactlyWhenTheSelectionIs) {
    Env env;
    std::vector<MutableData*> e;
    auto* rank = term_tests::data(env, Value(1L));
    std::vector<Term*> children{rank};
    for (Term* t : makeLeaves(env, e, {Value(5L), Value(1L), Value(4L)})) children.push_back(t);
    auto* fixed = new IthValue(&env, children, false);
    EXPECT_TRUE(fixed->position->deterministic);
    // The flag is cleared between the two constructions, so only the second node is built over an
    // element that is not deterministic.
    e[2]->deterministic = false;  // stands for data that varies with the scenarios
    auto* random = new IthValue(&env, children, true);
    EXPECT_FALSE(random->deterministic);
    EXPECT_FALSE(random->position->deterministic);
}

TEST(OrderStatistics, NoElementsGiveNoValue) {
    Env env;
    auto* rank = term_tests::data(env, Value(0L));
    auto* ith = new IthValue(&env, {rank}, false);
    EXPECT_EQ(ith->value.undefined, 1);
    // With no element to point at the position is -1, and a later change of the rank must not make
    // the value defined.
    EXPECT_EQ(ith->position->value.longRef(), -1);
    rank->setValue(Value(2L));
    drain(env);
    EXPECT_EQ(ith->value.undefined, 1);
}

}  // namespace
