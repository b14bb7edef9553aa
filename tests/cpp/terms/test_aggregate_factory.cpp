/*
 * Checks the factory functions that turn an operation code into an aggregate term over all
 * elements, over one part of a partition, or over chosen switch cases. The tests build a
 * PartitionModel, whose environment, leaves and switch conditions the new aggregates share, and
 * then compare class, value, level and registrations. A change made through setValue reaches an
 * aggregate only once the queue is drained, so the tests drain before they read a value again.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "terms/AggregateFactory.hpp"
#include "terms/AndTerm.hpp"
#include "terms/ArgmaxTerm.hpp"
#include "terms/AveAbsValue.hpp"
#include "terms/GeoMean.hpp"
#include "terms/MaxTerm.hpp"
#include "terms/Mean.hpp"
#include "terms/MinTerm.hpp"
#include "terms/Norm1.hpp"
#include "terms/Norm2.hpp"
#include "terms/OrTerm.hpp"
#include "terms/Prod.hpp"
#include "terms/RMSV.hpp"
#include "terms/Sum.hpp"
#include "terms/Variance.hpp"
#include "tests/cpp/terms/TermTestSupport.hpp"

namespace {

using DataStructures::Value;
using Nevora_Impl::Env;
using Nevora_Impl::MutableData;
using Nevora_Impl::SwitchConditional;
using Nevora_Impl::Term;
using term_tests::drain;
using term_tests::makeLeaves;

// The position in this table is the operation code given to the factory: 0 must build an AndTerm,
// 14 a Variance. The first test loops to a literal 17, which has to grow with the table.
const std::vector<const std::type_info*> classOfCode{
    &typeid(Nevora_Impl::AndTerm),     &typeid(Nevora_Impl::MaxTerm),        &typeid(Nevora_Impl::Mean),
    &typeid(Nevora_Impl::MinTerm),     &typeid(Nevora_Impl::Norm1),          &typeid(Nevora_Impl::AveAbsValue),
    &typeid(Nevora_Impl::Norm2),       &typeid(Nevora_Impl::RMSV),           &typeid(Nevora_Impl::OrTerm),
    &typeid(Nevora_Impl::Prod),        &typeid(Nevora_Impl::SampleVariance), &typeid(Nevora_Impl::GeoMean),
    &typeid(Nevora_Impl::StandardDeviation), &typeid(Nevora_Impl::Sum),      &typeid(Nevora_Impl::Variance),
    &typeid(Nevora_Impl::ArgmaxTerm),  &typeid(Nevora_Impl::ArgminTerm)};

// Three items of a partition into two parts; item 1 starts in part 1.
struct PartitionModel {
    Env env;
    std::vector<MutableData*> elements;
    std::vector<Term*> terms;
    std::vector<MutableData*> itemParts;
    std::vector<SwitchConditional*> itemConditions;
    term_tests::TestPartition partition{4};

    PartitionModel() {
        terms = makeLeaves(env, elements, {Value(2L), Value(3L), Value(4L)});
        // Item i goes with element i, so part 0 holds the values 2 and 4 and part 1 holds only 3.
        // A switch has the two cases 0 and 1 and reads its part from the leaf pushed just before
        // it.
        for (long part : {0L, 1L, 0L}) {
            itemParts.push_back(term_tests::data(env, Value(part)));
            itemConditions.push_back(new term_tests::TestSwitch(&env, itemParts.back(), 2));
        }
    }
};

TEST(AggregateFactory, EveryCodeBuildsItsClassInEveryForm) {
    for (unsigned code = 0; code < 17; ++code) {
        SCOPED_TRACE(code);
        PartitionModel m;
        Term* plain = Nevora_Impl::makeAggregate(code, &m.env, m.terms);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(typeid(*plain), *classOfCode[code]);
        // Construction already computes the value: nothing waits in the queue, and previousValue
        // equals value, so a new term does not look changed.
        EXPECT_TRUE(m.env.updateQueue.empty());
        EXPECT_EQ(plain->value.toDouble(), plain->previousValue.toDouble());

        Term* byPart = Nevora_Impl::makePartitionAggregate(code, &m.env, m.terms, m.itemConditions, 1, m.partition);
        ASSERT_NE(byPart, nullptr);
        EXPECT_EQ(typeid(*byPart), *classOfCode[code]);
        // The level has to lie above the partition's, because an aggregate depends on the moves
        // the partition makes.
        EXPECT_GE(byPart->level, m.partition.level + 1);
        // Only item 1 is in part 1, so the aggregate equals one over element 1.
        Term* single = Nevora_Impl::makeAggregate(code, &m.env, {m.terms[1]});
        // Argmax and argmin answer with a position. The partition form keeps the item number 1,
        // while the plain aggregate over a list of one would say 0, so the two cannot be compared.
        if (code == 15 || code == 16)
            EXPECT_EQ(byPart->value.longRef(), 1);
        else
            EXPECT_EQ(byPart->value.toDouble(), single->value.toDouble());

        Term* bySwitch = Nevora_Impl::makeSwitchAggregate(code, &m.env, m.terms, m.itemConditions, 0);
        EXPECT_EQ(typeid(*bySwitch), *classOfCode[code]);
        // Here every item has its own case number. With 1 throughout, only item 1 matches, the
        // same selection as in byPart.
        Term* byCases =
            Nevora_Impl::makeSwitchAggregate(code, &m.env, m.terms, m.itemConditions, std::vector<int>{1, 1, 1});
        EXPECT_EQ(typeid(*byCases), *classOfCode[code]);
        EXPECT_EQ(byCases->value.toDouble(), byPart->value.toDouble());
        EXPECT_GT(byCases->level, m.itemConditions[0]->level);
    }
}

TEST(AggregateFactory, EmptyPartsAndMovingItems) {
    PartitionModel m;
    // Empties part 1 before the aggregates exist, so that they start from their values over no
    // elements.
    m.itemParts[1]->setValue(Value(0L));
    drain(m.env);
    Term* max = Nevora_Impl::makePartitionAggregate(1, &m.env, m.terms, m.itemConditions, 1, m.partition);
    Term* conj = Nevora_Impl::makePartitionAggregate(0, &m.env, m.terms, m.itemConditions, 1, m.partition);
    Term* disj = Nevora_Impl::makePartitionAggregate(8, &m.env, m.terms, m.itemConditions, 1, m.partition);
    Term* mean = Nevora_Impl::makePartitionAggregate(2, &m.env, m.terms, m.itemConditions, 1, m.partition);
    EXPECT_EQ(max->value.doubleRef(), -1e20);
    EXPECT_EQ(max->value.undefined, 1);
    EXPECT_TRUE(conj->value.boolRef());
    EXPECT_FALSE(disj->value.boolRef());
    // The mean of nothing is a long 0; it turns into a double once an element arrives.
    EXPECT_EQ(mean->value.longRef(), 0);

    // Moves item 2, with value 4, into the empty part. The maximum must take the 4 and also drop
    // its undefined flag.
    m.itemParts[2]->setValue(Value(1L));
    drain(m.env);
    EXPECT_EQ(max->value.longRef(), 4);
    EXPECT_EQ(max->value.undefined, 0);
    EXPECT_EQ(mean->value.doubleRef(), 4.0);
    EXPECT_TRUE(disj->value.boolRef());
}

TEST(AggregateFactory, ARefusedCaseLeavesNothingBehind) {
    PartitionModel m;
    const std::size_t composites = m.env.composites.size();
    const int subscribers = m.elements[0]->subscribers->count;
    try {
        // Element 0 registers (and subscribes), element 1's case is refused.
        Nevora_Impl::makeSwitchAggregate(14, &m.env, m.terms, m.itemConditions, std::vector<int>{0, 2, 0});
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Conditional aggregator tied to a case of a switch condition that exceeds the number of cases for "
                  "that condition!\n");
    }
    // The slot taken by the half-built aggregate stays in the list as null, so code that walks
    // composites has to expect null entries.
    EXPECT_EQ(m.env.composites.size(), composites + 1);
    EXPECT_EQ(m.env.composites.back(), nullptr);
    EXPECT_EQ(m.elements[0]->subscribers->count, subscribers);
    // A subscription left over from the failed construction would queue work here.
    m.elements[0]->setValue(Value(9L));
    EXPECT_TRUE(m.env.updateQueue.empty());
}

TEST(AggregateFactory, CodesOutsideTheTableBuildNothing) {
    PartitionModel m;
    const std::size_t composites = m.env.composites.size();
    EXPECT_EQ(Nevora_Impl::makeAggregate(17, &m.env, m.terms), nullptr);
    EXPECT_EQ(Nevora_Impl::makePartitionAggregate(99, &m.env, m.terms, m.itemConditions, 0, m.partition), nullptr);
    // An unknown code is turned down before anything is registered.
    EXPECT_EQ(m.env.composites.size(), composites);
}

// The interval forms run the same path with the interval registration.
TEST(AggregateFactory, ConnectedFormsStartFromTheSelectedElements) {
    PartitionModel m;
    Term* variance = Nevora_Impl::makeConnectedAggregate(14, &m.env, m.terms, [](Nevora_Impl::Collection& a) {
        std::vector<int> markers(3);
        std::vector<int*> conditions{&markers[0], &markers[1], &markers[2]};
        // Selects elements 0 and 2. This must come before settleFirstValue, which fixes the
        // starting value from what is switched on.
        Nevora_Impl::switchOnSelected(a, conditions, [](int*, int i) { return i != 1; });
        Nevora_Impl::settleFirstValue(a);
    });
    // The mean is 3 and the squared deviations are 1 and 1, divided by 2; dividing by n - 1 would
    // give 2.
    EXPECT_EQ(variance->value.doubleRef(), 1.0);  // over 2 and 4
    m.elements[1]->setValue(Value(100L));
    EXPECT_TRUE(m.env.updateQueue.empty());
}

}  // namespace
