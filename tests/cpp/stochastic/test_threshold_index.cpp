/*
 * Checks an index whose value is the share of its active items that match a threshold. Model
 * builds the leaves and the index, and the tests then change values or switch items on and off and
 * call drain to bring the index up to date. Item changes are followed incrementally, so the tests
 * compare the result with shares worked out by hand or with Model::recount, which counts afresh
 * from the current values.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "stochastic/ThresholdIndex.hpp"
#include "tests/cpp/terms/TermTestSupport.hpp"

namespace {

using DataStructures::Value;
using Nevora_Impl::DynamicObject;
using Nevora_Impl::Env;
using Nevora_Impl::MutableData;
using Nevora_Impl::Term;
using Nevora_Impl::ThresholdIndex;
using term_tests::data;
using term_tests::drain;

struct Model {
    Env env;
    MutableData* threshold;
    std::vector<MutableData*> items;
    ThresholdIndex* index;

    Model(const Value& t, const std::vector<Value>& values, int comparison) {
        threshold = data(env, t);
        // The threshold is child 0 and the items follow, so items[i] is child i + 1. The element
        // numbers given to removeElement and addElement are these child numbers.
        std::vector<Term*> terms{threshold};
        for (const Value& v : values) {
            items.push_back(data(env, v));
            terms.push_back(items.back());
        }
        index = new ThresholdIndex(&env, terms, comparison);
    }

    // The share by a fresh count over the active items.
    double recount() const {
        // With no active item this gives 0.0, which agrees with the index's long 0 once that is
        // read as a double.
        long matching = 0, active = 0;
        for (int i = 1; i < static_cast<int>(index->children.size()); ++i) {
            if (!index->activeChildren.contains(i)) continue;
            ++active;
            if (Nevora_Impl::thresholdMatches(index->children[i]->value, threshold->value, index->comparison))
                ++matching;
        }
        return active == 0 ? 0.0 : static_cast<double>(matching) / static_cast<double>(active);
    }
};

const std::vector<Value> oneToFour{1L, 2L, 3L, 4L};

TEST(ThresholdIndex, CountsTheShareOfItemsByComparison) {
    // Against threshold 3, comparison 1 matches 3 and 4, -1 matches 1, 2 and 3, and 0 matches 3
    // alone.
    EXPECT_EQ(Model(Value(3L), oneToFour, 1).index->value.toDouble(), 0.5);
    EXPECT_EQ(Model(Value(3L), oneToFour, -1).index->value.toDouble(), 0.75);
    EXPECT_EQ(Model(Value(3L), oneToFour, 0).index->value.toDouble(), 0.25);
    // 2.99999995 passes as at least 3 because the ordering comparison allows a small margin.
    // Equality does not accept the same value, hence 0.5 below.
    const Model margin(Value(3L), {2.99999995, 3.0}, 1);
    EXPECT_EQ(margin.index->value.toDouble(), 1.0);
    EXPECT_TRUE(margin.index->value.isDouble()) << "a share, even when every item matches";
    EXPECT_EQ(Model(Value(3L), {2.99999995, 3.0}, 0).index->value.toDouble(), 0.5);
    const Model first(Value(3L), oneToFour, 1);
    EXPECT_EQ(first.index->previousValue.toDouble(), 0.5) << "construction records no change";
    EXPECT_EQ(first.index->level, 1);
}

TEST(ThresholdIndex, FollowsItemsIncrementallyAndTheThresholdByRecount) {
    Model m(Value(3L), oneToFour, 1);
    // Item 2 becomes 5 and starts to match, so two matches of four become three.
    m.items[1]->setValue(Value(5L));
    drain(m.env);
    EXPECT_DOUBLE_EQ(m.index->value.toDouble(), 0.75);
    EXPECT_DOUBLE_EQ(m.index->previousValue.toDouble(), 0.5);
    m.items[1]->setValue(Value(2L));
    drain(m.env);
    EXPECT_DOUBLE_EQ(m.index->value.toDouble(), 0.5);
    // A new threshold can change the match of every item, here to 2, 3 and 4 against 1.5.
    m.threshold->setValue(Value(1.5));
    drain(m.env);
    EXPECT_DOUBLE_EQ(m.index->value.toDouble(), 0.75);
    EXPECT_FALSE(m.index->thresholdChanged);
}

TEST(ThresholdIndex, SwitchedItemsCountFromTheirValueAtTheSwitch) {
    Model m(Value(3L), oneToFour, 1);
    auto& dynamic = static_cast<DynamicObject&>(*m.index);
    dynamic.removeElement(4);  // 4 matched
    drain(m.env);
    EXPECT_DOUBLE_EQ(m.index->value.toDouble(), 1.0 / 3);
    dynamic.removeElement(4);  // already off: nothing changes
    // Changed, then switched off, in one round: its old match is taken out.
    m.items[2]->setValue(Value(0L));
    // Items 1 and 2 remain and neither matches. If the removal went by the new value 0, which does
    // not match, the old match of 3 would stay counted and the share would be 0.5.
    dynamic.removeElement(3);
    drain(m.env);
    EXPECT_DOUBLE_EQ(m.index->value.toDouble(), 0.0);
    EXPECT_TRUE(m.index->value.isDouble());
    dynamic.addElement(4);
    drain(m.env);
    EXPECT_DOUBLE_EQ(m.index->value.toDouble(), 1.0 / 3);
    // With nothing active there is no share to divide out, and the value becomes a long 0 instead
    // of a double.
    for (int i : {1, 2, 4}) dynamic.removeElement(i);
    drain(m.env);
    EXPECT_TRUE(m.index->value.isLong()) << "no active item";
    EXPECT_EQ(m.index->value.toLong(), 0);
    EXPECT_FALSE(m.index->value.isUndefined());
    // Item 3 kept the value 0 it was given before it was switched off, so it returns as one active
    // item without a match.
    dynamic.addElement(3);
    drain(m.env);
    EXPECT_DOUBLE_EQ(m.index->value.toDouble(), 0.0);
    m.items[2]->setValue(Value(7L));
    drain(m.env);
    EXPECT_DOUBLE_EQ(m.index->value.toDouble(), 1.0);
    // An item switched off is no longer followed.
    dynamic.removeElement(3);
    m.items[2]->setValue(Value(-7L));
    drain(m.env);
    EXPECT_EQ(m.index->value.toLong(), 0);
}

TEST(ThresholdIndex, DeactivatedSwitchesAreSettledByTheNextFullPass) {
    Model m(Value(3L), oneToFour, -1);
    auto& dynamic = static_cast<DynamicObject&>(*m.index);
    m.index->deactivate();
    dynamic.removeElement(1);
    m.items[3]->setValue(Value(0L));  // not followed while deactivated
    m.index->activate();
    dynamic.addElement(1);  // switched while just activated
    dynamic.removeElement(2);
    drain(m.env);
    // Items 1, 3 and 4 are active with values 1, 3 and 0, all at most 3. The value 0 was set while
    // the index was deactivated, so only a fresh pass can have read it.
    EXPECT_DOUBLE_EQ(m.index->value.toDouble(), m.recount());
    EXPECT_DOUBLE_EQ(m.index->value.toDouble(), 1.0);
    // One of three matches is lost. Were the change handled twice, two would be taken out and the
    // share would be 1/3.
    m.items[0]->setValue(Value(9L));
    drain(m.env);
    EXPECT_DOUBLE_EQ(m.index->value.toDouble(), 2.0 / 3) << "subscribed to the active items exactly once";
}

TEST(ThresholdIndex, RandomMovesAgreeWithARecount) {
    for (int comparison : {-1, 0, 1}) {
        const unsigned seed = 1000 + comparison;
        std::mt19937 rng(seed);
        std::vector<Value> values;
        // Values and thresholds from the small range 0 to 6 make ties frequent, which exercises
        // the equality comparison too.
        for (int i = 0; i < 30; ++i) values.emplace_back(static_cast<long>(rng() % 7));
        Model m(Value(3L), values, comparison);
        auto& dynamic = static_cast<DynamicObject&>(*m.index);
        for (int round = 0; round < 300; ++round) {
            // As in a move of the search, each data term changes at most once
            // between two updates; every tenth round changes many at once.
            const int moves = 1 + static_cast<int>(rng() % (round % 10 == 0 ? 15 : 3));
            std::vector<bool> changed(30, false);
            for (int k = 0; k < moves; ++k) {
                // Of ten outcomes, 0 to 5 change an item's value, 6 and 7 switch one off, 8
                // switches one on and 9 moves the threshold. Switches may hit an item already in
                // that state, and inactive items may change value.
                const int what = static_cast<int>(rng() % 10);
                const int item = static_cast<int>(rng() % 30);
                if (what < 6 && changed[item]) continue;
                if (what < 6) changed[item] = true;
                if (what < 6)
                    m.items[item]->setValue(what % 2 ? Value(static_cast<long>(rng() % 7))
                                                     : Value(static_cast<double>(rng() % 70) / 10));
                else if (what < 8)
                    dynamic.removeElement(item + 1);
                else if (what < 9)
                    dynamic.addElement(item + 1);
                else
                    m.threshold->setValue(Value(static_cast<long>(rng() % 7)));
            }
            drain(m.env);
            // Checking after each round names the first one that diverges, and the seed in the
            // message is enough to replay it.
            ASSERT_NEAR(m.index->value.toDouble(), m.recount(), 1e-12)
                << "seed " << seed << " round " << round;
        }
    }
}

}  // namespace
