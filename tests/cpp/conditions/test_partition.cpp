/*
 * Checks a partition of items into parts, from the variables and conditions it builds to the
 * aggregates and booleans that depend on them. PartitionModel fixes a small assignment so that the
 * expected sums can be worked out by hand. A test builds its aggregates first, then moves an item
 * and drains, and reads the values after that.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "conditions/Partition.hpp"
#include "conditions/SwitchConditionals.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/VariableTerm.hpp"
#include "terms/AggregateFactory.hpp"
#include "terms/Boolean.hpp"

namespace {

using DataStructures::Value;
using Nevora_Impl::Env;
using Nevora_Impl::Term;

// Three parts over four items in parts 0, 2, 2, 1, with the terms 10 .. 40.
struct PartitionModel {
    Env env;
    Nevora_Impl::Partition* partition;
    std::vector<Term*> terms;

    PartitionModel() {
        partition = new Nevora_Impl::Partition(&env, 3, 4);
        const std::vector<long> start{0, 2, 2, 1};
        // The start parts are set before an aggregate exists, so no drain is needed here.
        // moveItem() uses setValue() and a drain instead, because by then other terms depend on
        // the item.
        for (int i = 0; i < 4; ++i) partition->itemVariables[static_cast<std::size_t>(i)]->resetValue(start[i]);
        for (long v : {10L, 20L, 30L, 40L}) terms.push_back(new Nevora_Impl::ConstantData(&env, Value(v)));
    }
    Term* aggregate(unsigned code, int part) {
        return Nevora_Impl::makePartitionAggregate(code, &env, terms, partition->itemConditions(), part, *partition);
    }
    void moveItem(int item, int part) {
        partition->itemVariables[static_cast<std::size_t>(item)]->setValue(part);
        env.drain();
    }
};

TEST(Partition, BuildsOneVariableAndOneConditionPerItem) {
    Env env;
    auto* p = new Nevora_Impl::Partition(&env, 3, 4);
    EXPECT_EQ(p->level, 3);
    EXPECT_EQ(p->stage, 0);
    EXPECT_EQ(env.wrappers.back(), p);
    ASSERT_EQ(p->itemVariables.size(), 4u);
    ASSERT_EQ(p->conditions.size(), 4u);
    ASSERT_EQ(p->partConstants.size(), 3u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(p->itemVariables[i]->type, 2);
        EXPECT_EQ(p->itemVariables[i]->lower, 0.0);
        // Parts are numbered from 0, so three parts give the range 0 to 2.
        EXPECT_EQ(p->itemVariables[i]->upper, 2.0);
        EXPECT_EQ(p->conditions[i]->children[0], p->itemVariables[i]);
        EXPECT_EQ(p->conditions[i]->caseCount, 3);
    }
    for (long k = 0; k < 3; ++k) EXPECT_EQ(p->partConstants[static_cast<std::size_t>(k)]->value.toLong(), k);
    EXPECT_EQ(env.variableTerms.size(), 4u);
}

// Code 13 adds up. Part 2 holds items 1 and 2, so it starts at 20 + 30 = 50. Moving item 1 to part
// 0 leaves 30 there and makes part 0 10 + 20 = 30; moving item 2 as well makes it 60.
TEST(Partition, AggregatesOverPartsFollowItemMoves) {
    PartitionModel m;
    Term* part2 = m.aggregate(13, 2);
    Term* part0 = m.aggregate(13, 0);
    Term* max1 = m.aggregate(1, 1);
    // Part 1 holds just item 3, so this sum stays at 40 through both moves.
    Term* empty = m.aggregate(13, 1);
    EXPECT_EQ(part2->value.toLong(), 50);
    EXPECT_EQ(part0->value.toLong(), 10);
    EXPECT_EQ(max1->value.toLong(), 40);
    EXPECT_GE(part2->level, m.partition->level + 1);
    m.moveItem(1, 0);
    EXPECT_EQ(part2->value.toLong(), 30);
    EXPECT_EQ(part0->value.toLong(), 30);
    EXPECT_EQ(empty->value.toLong(), 40);
    // A move between two other parts leaves part 1 alone.
    m.moveItem(2, 0);
    EXPECT_EQ(empty->value.toLong(), 40);
    EXPECT_EQ(part0->value.toLong(), 60);
}

TEST(Partition, APartBeyondThePartsIsRefusedAndLeavesNoRegistration) {
    PartitionModel m;
    // The valid parts are 0 to 2; these are the nearest numbers outside on either side.
    for (int part : {3, -1}) {
        try {
            m.aggregate(13, part);
            ADD_FAILURE() << "part " << part << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Conditional aggregator tied to a case of a switch condition that exceeds the number of cases "
                      "for that condition!\n");
        }
    }
    // A refused aggregate must not stay listed with a condition, or later moves of an item would
    // still try to switch it.
    for (auto* condition : m.partition->conditions) EXPECT_TRUE(condition->aggregates.empty());
}

TEST(Partition, BooleanOfAnItemIsTrueExactlyWhileItLiesInThePart) {
    PartitionModel m;
    std::vector<Nevora_Impl::Boolean*> inPart;
    for (int part = 0; part < 3; ++part)
        inPart.push_back(new Nevora_Impl::Boolean(&m.env, {m.partition->itemConditions()[3], part}));
    // Item 3 starts in part 1, so the first move and the repeated 2 change nothing. The booleans
    // must hold through such moves too.
    for (int part : {1, 0, 2, 2, 1}) {
        m.moveItem(3, part);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(inPart[static_cast<std::size_t>(k)]->value.toBool(), k == part);
    }
    EXPECT_TRUE(inPart[0]->deterministic);
}

}  // namespace
