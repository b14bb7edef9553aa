// Index terms over constant data, tensors of terms and canvases: the index rule, the subscription that
// follows the selected element, and the refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ContainerTestSupport.hpp"
#include "conditions/GenIndex.hpp"
#include "conditions/IndexRule.hpp"

using namespace container_tests;
using Nevora_Impl::ConstGenIndex;
using Nevora_Impl::GenIndex;
using Nevora_Impl::GenIndexTensor;

TEST(IndexRule, NearestIntegerHalvesAwayFromZeroBadIndicesReadZero) {
    // The cases pair an index with the position it selects. 2.5 gives 3, so halves do not go to
    // the even number. -0.4 rounds to zero and is in range, -0.6 rounds to -1 and falls back to 0,
    // and 3.5 rounds to 4, one past the end, and falls back too.
    struct Case {
        Value index;
        int selected;
    };
    // Extent 4: positions 0 .. 3.
    const Case cases[] = {{Value(1.5), 2},  {Value(2.5), 3},  {Value(2.4), 2},     {Value(-0.4), 0},
                          {Value(-0.6), 0}, {Value(3.5), 0},  {Value(4L), 0},      {Value(true), 1},
                          {Value(3L), 3},   {Value(1e300), 0}, {Value(std::nan("")), 0}};
    // The table ends with 1e300 and a NaN. Converting either to an integer is undefined in C++, so
    // the rule has to settle them while they are still doubles.
    for (const Case& c : cases) {
        Env env;
        auto* index = env_tests::dataWrapper(env, c.index);
        // The entry starts at -1, which is no valid position, so a rule that left it unwritten
        // would fail the check.
        std::vector<int> indices(1, -1);
        const bool undefined = Nevora_Impl::applyIndexRule(std::vector<Nevora_Impl::Term*>{index->mainTerm}, {4}, indices);
        EXPECT_EQ(indices[0], c.selected) << c.index.toDouble();
        // A bad number is not an undefined one: it selects position 0 and the result stays
        // defined.
        EXPECT_FALSE(undefined);
    }
}

TEST(ConstGenIndex, ReadsTheSelectedNumberOfItsKind) {
    Env env;
    const auto doubles = TensorBlock<double>::fromNested(std::vector<double>{0.5, 1.5, 2.5});
    // 1.6 rounds to 2, so the term starts on the third number, 2.5.
    auto* i = env_tests::dataWrapper(env, Value(1.6));
    auto* x = new ConstGenIndex<double>(&env, {i->mainTerm}, &doubles);
    EXPECT_TRUE(x->value.isDouble());
    EXPECT_EQ(x->value.toDouble(), 2.5);
    // Each pair is an index and the number it reads over extent 3. 2.5 rounds to 3, outside, and
    // reads 0.5 from position 0, while 0.5 rounds up to 1 and reads 1.5.
    const double expected[][2] = {{2.5, 0.5}, {0.5, 1.5}, {-0.6, 0.5}, {2.4, 2.5}, {3.0, 0.5}};
    for (const auto& e : expected) {
        set(env, i, Value(e[0]));
        EXPECT_EQ(x->value.toDouble(), e[1]) << "index " << e[0];
        EXPECT_FALSE(x->value.isUndefined());
    }

    const auto longs = TensorBlock<long>::fromNested(std::vector<std::vector<long>>{{1, 2}, {3, 4}});
    auto* r = env_tests::dataWrapper(env, Value(1L));
    auto* c = env_tests::dataWrapper(env, Value(1L));
    auto* y = new ConstGenIndex<long>(&env, {r->mainTerm, c->mainTerm}, &longs);
    EXPECT_TRUE(y->value.isLong());
    // Row 1 and column 1 with strides 2 and 1 give position 3, the number 4.
    EXPECT_EQ(y->value.toLong(), 4);

    const auto bits = TensorBlock<bool>::fromNested(std::vector<bool>{false, true});
    auto* b = env_tests::dataWrapper(env, Value(1L));
    auto* z = new ConstGenIndex<bool>(&env, {b->mainTerm}, &bits);
    EXPECT_TRUE(z->value.isBool());
    EXPECT_TRUE(z->value.boolRef());
    // The flag alone does not propagate, so the index moves as well.
    Value undefinedZero(0L);
    // The number drops from 1 to 0 together with the flag, so the update runs. Position 0 holds
    // false, and the result carries the flag.
    undefinedZero.undefined = 1;
    set(env, b, undefinedZero);
    EXPECT_FALSE(z->value.boolRef());
    EXPECT_TRUE(z->value.isUndefined());
}

TEST(IndexTerms, WrongIndexCountsAndEmptyBlocksAreRefusedBeforeAnythingIsMade) {
    Env env;
    const auto longs = TensorBlock<long>::fromNested(std::vector<std::vector<long>>{{1, 2}, {3, 4}});
    auto* i = env_tests::dataWrapper(env, Value(0L));
    const std::size_t composites = env.composites.size();
    // One index is too few for a two-dimensional block; the three below are too many.
    EXPECT_EQ(env_tests::runtimeErrorOf([&] { new ConstGenIndex<long>(&env, {i->mainTerm}, &longs); }),
              Nevora_Impl::indexCountMessage);
    const std::vector<Term*> three(3, i->mainTerm);
    const auto terms = TensorBlock<Term*>::fromNested(std::vector<std::vector<Term*>>{{i->mainTerm}});
    EXPECT_EQ(env_tests::runtimeErrorOf([&] { new GenIndexTensor(&env, three, &terms, 1, 0, true); }),
              Nevora_Impl::indexCountMessage);
    // Two rows without elements still have two dimensions, so the index count is right and the
    // refusal is due to emptiness: not even the fallback position 0 could be read.
    const auto none = TensorBlock<Term*>::fromNested(std::vector<std::vector<Term*>>{{}, {}});
    EXPECT_EQ(env_tests::runtimeErrorOf(
                  [&] { new GenIndexTensor(&env, {i->mainTerm, i->mainTerm}, &none, 1, 0, true); }),
              Nevora_Impl::emptyBlockMessage);
    // An unchanged size shows that the checks come before the term is registered with the
    // environment.
    EXPECT_EQ(env.composites.size(), composites);
}

TEST(GenIndexTensor, OnlyTheSelectedElementSchedulesTheTerm) {
    Env env;
    std::vector<TermWrapper*> elements = dataHandles(env, 3);
    std::vector<Term*> terms;
    for (TermWrapper* e : elements) terms.push_back(e->mainTerm);
    const auto block = TensorBlock<Term*>::fromNested(terms);
    auto* i = env_tests::dataWrapper(env, Value(0L));
    auto* x = new GenIndexTensor(&env, {i->mainTerm}, &block, 1, 0, true);
    EXPECT_EQ(x->value.toLong(), 10);
    // The level has to exceed that of each element, selected or not, since a later index value can
    // select any of them.
    for (const Term* t : terms) EXPECT_GT(x->level, t->level);

    set(env, i, Value(1L));
    EXPECT_EQ(x->value.toLong(), 11);
    leaf(elements[0])->setValue(Value(99L));
    // Element 0 was subscribed to until the index moved, so an empty queue shows that the
    // subscription was dropped.
    EXPECT_TRUE(env.updateQueue.empty());
    leaf(elements[1])->setValue(Value(42L));
    EXPECT_FALSE(env.updateQueue.empty());
    env.drain();
    EXPECT_EQ(x->value.toLong(), 42);
    // The value before the last update is kept: 11 was read before the element changed to 42.
    EXPECT_EQ(x->previousValue.toLong(), 11);
}

TEST(GenIndexTensor, AnUndefinedIndexReadsPositionZeroAndMarksTheValue) {
    Env env;
    std::vector<TermWrapper*> elements = dataHandles(env, 6);
    std::vector<std::vector<Term*>> rows(2);
    for (int k = 0; k < 6; ++k) rows[k / 3].push_back(elements[k]->mainTerm);
    const auto block = TensorBlock<Term*>::fromNested(rows);
    auto* r = env_tests::dataWrapper(env, Value(1L));
    auto* c = env_tests::dataWrapper(env, Value(2L));
    auto* x = new GenIndexTensor(&env, {r->mainTerm, c->mainTerm}, &block, 1, 0, true);
    // Row 1 and column 2 give 1 * 3 + 2 = 5, and element 5 holds 15.
    EXPECT_EQ(x->value.toLong(), 15);
    set(env, c, Value(3L));  // out of range: column 0, still defined
    // Each index is checked against its own extent here: column 3 becomes 0 while row 1 stands,
    // giving position 3 and the number 13.
    EXPECT_EQ(x->value.toLong(), 13);
    EXPECT_FALSE(x->value.isUndefined());
    // An undefined row of number 1 reads row 0; the flag alone does not propagate, so the column moves.
    Value undefinedRow(1L);
    undefinedRow.undefined = 1;
    set(env, r, undefinedRow);
    set(env, c, Value(1L));
    // Row 0 and column 1 give 11. Had the undefined row's number 1 been used, the result would be
    // 14.
    EXPECT_EQ(x->value.toLong(), 11);
    EXPECT_TRUE(x->value.isUndefined());
}

TEST(GenIndex, FollowsTheSelectedCellToItsNewTarget) {
    Env env;
    std::vector<TermWrapper*> targets = dataHandles(env, 3);
    TermWrapper* other = env_tests::dataWrapper(env, Value(77L));
    const auto cells = cellsOver(env, targets);
    auto* i = env_tests::dataWrapper(env, Value(1L));
    auto* x = new GenIndex(&env, {i->mainTerm}, &cells, true, 1, 0, -1);
    EXPECT_EQ(x->value.toLong(), 11);
    for (const ReferenceTerm* cell : cells.elements) EXPECT_GT(x->level, cell->level);

    // The change is ignored for now but not lost: the last step selects cell 0 and has to find the
    // new target there.
    cells.elements[0]->setTarget(other);  // not selected: nothing to do
    env.drain();
    EXPECT_EQ(x->value.toLong(), 11);
    cells.elements[1]->setTarget(other);
    env.drain();
    EXPECT_EQ(x->value.toLong(), 77);
    set(env, other, Value(78L));
    EXPECT_EQ(x->value.toLong(), 78);
    leaf(targets[1])->setValue(Value(5L));  // the old target no longer reaches it
    EXPECT_TRUE(env.updateQueue.empty());
    set(env, i, Value(2L));
    // Cell 2 was not retargeted, so it still leads to the third handle, 12.
    EXPECT_EQ(x->value.toLong(), 12);
    set(env, i, Value(0L));
    EXPECT_EQ(x->value.toLong(), 78);  // cell 0 refers to `other` too
}

TEST(ReferenceTerm, SetTargetFlipsTheValueOnlyForAnotherHandle) {
    Env env;
    std::vector<TermWrapper*> targets = dataHandles(env, 2);
    auto* cell = new ReferenceTerm(&env, 1, 0, targets[0]);
    EXPECT_EQ(cell->value.toLong(), 0);
    // Setting the target it already has must not flip the value, as a flip is what tells readers
    // to update.
    cell->setTarget(targets[0]);
    EXPECT_EQ(cell->value.toLong(), 0);
    cell->setTarget(targets[1]);
    EXPECT_EQ(cell->value.toLong(), 1);
    EXPECT_EQ(cell->previousTarget, targets[0]);
    EXPECT_EQ(cell->target, targets[1]);
    cell->setTarget(targets[0]);
    // The value is back at 0 after two real changes. It tells that the target changed, not which
    // handle it is.
    EXPECT_EQ(cell->value.toLong(), 0);
}
