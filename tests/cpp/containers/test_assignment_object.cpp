// Assignment objects: which handle each output cell refers to as the index terms move, incrementally and
// by the full recompute, and the refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "ContainerTestSupport.hpp"
#include "conditions/AssignmentObject.hpp"
#include "containers/Deref.hpp"

using namespace container_tests;
using Nevora_Impl::AssignmentObject;

namespace {

// A one-dimensional canvas of n cells over data handles, and an assignment object over it whose
// assignment k is indexed by a data term starting at starts[k] and writes values[k].
struct AssignmentModel {
    // Members are initialised in declaration order and the terms below are built with this
    // environment's address, so it has to stand first.
    Env env;
    std::vector<TermWrapper*> targets;
    TensorBlock<ReferenceTerm*> cells;
    std::vector<TermWrapper*> indices;
    std::vector<TermWrapper*> values;
    AssignmentObject* object = nullptr;

    AssignmentModel(int n, const std::vector<long>& starts) {
        targets = dataHandles(env, n);
        cells = cellsOver(env, targets);
        // The order matters: the n source cells come first, in row-major order, and the index
        // leaves follow in assignment order.
        std::vector<Term*> children(cells.elements.begin(), cells.elements.end());
        for (std::size_t k = 0; k < starts.size(); ++k) {
            indices.push_back(env_tests::dataWrapper(env, Value(starts[k])));
            values.push_back(env_tests::dataWrapper(env, Value(100L + static_cast<long>(k))));
            children.push_back(indices.back()->mainTerm);
        }
        object = new AssignmentObject(&env, children, &cells, n, values);
    }

    std::vector<TermWrapper*> outputTargets() const {
        std::vector<TermWrapper*> out;
        for (const ReferenceTerm* cell : object->outputBlock->elements) out.push_back(cell->target);
        return out;
    }

    // What every output cell must refer to for the current index values.
    std::vector<TermWrapper*> expectedTargets() const {
        // The overlay starts from what the source cells refer to now, so a retargeted source cell
        // is expected to show through wherever no assignment lands.
        std::vector<TermWrapper*> out;
        for (const ReferenceTerm* cell : cells.elements) out.push_back(cell->target);
        for (std::size_t k = 0; k < indices.size(); ++k) {
            // Halves round away from zero, so 2.4 gives 2 and 2.5 gives 3. The range is tested on
            // the double before the cast, so -1, n or a NaN drops the assignment instead of
            // indexing the vector.
            const double r = std::round(indices[k]->mainTerm->value.toDouble());
            if (r >= 0 && r < static_cast<double>(out.size())) out[static_cast<std::size_t>(r)] = values[k];
        }
        return out;
    }
};

}  // namespace

TEST(AssignmentObject, AMovingIndexGivesTheOldCellBackAndTakesTheNewOne) {
    AssignmentModel m(5, {2});
    EXPECT_EQ(m.outputTargets(), m.expectedTargets());
    EXPECT_EQ(m.outputTargets()[2], m.values[0]);
    // Over five cells, -1 and 5 are the nearest positions outside on either side, so the old cell
    // has to be given back even when no new one is taken.
    for (long position : {4L, -1L, 5L, 0L}) {
        set(m.env, m.indices[0], Value(position));
        EXPECT_EQ(m.outputTargets(), m.expectedTargets()) << "position " << position;
    }
    EXPECT_EQ(m.object->positions[0], 0);
}

TEST(AssignmentObject, TwoAssignmentsSwapTheirCellsInOneIncrementalUpdate) {
    AssignmentModel m(30, {3, 7});
    Nevora_Impl::ReferenceTerm* cell3 = m.object->outputBlock->elements[3];
    // Both indices are set before the one drain. Draining between them would leave both
    // assignments on cell 7, which is refused.
    leaf(m.indices[0])->setValue(Value(7L));
    leaf(m.indices[1])->setValue(Value(3L));
    EXPECT_LT(m.object->changedChildren.size(), 10u);  // below a third of the cells: incremental
    m.env.drain();
    EXPECT_EQ(m.outputTargets(), m.expectedTargets());
    // The pointer was fetched before the swap, so the update has to retarget the existing output
    // cell rather than put another in its place.
    EXPECT_EQ(cell3->target, m.values[1]);
    // One assignment left each of these cells and another arrived, so a lost decrement or
    // increment would show in the count.
    EXPECT_EQ(m.object->coverage[3], 1);
    EXPECT_EQ(m.object->coverage[7], 1);
}

TEST(AssignmentObject, PositionsAreStrideSumsAndOnlyTheSumIsChecked) {
    Env env;
    std::vector<TermWrapper*> targets = dataHandles(env, 9);
    std::vector<std::vector<ReferenceTerm*>> rows(3);
    for (int k = 0; k < 9; ++k) rows[k / 3].push_back(new ReferenceTerm(&env, 1, 0, targets[k]));
    const auto cells = TensorBlock<ReferenceTerm*>::fromNested(rows);
    auto* r = env_tests::dataWrapper(env, Value(0L));
    auto* c = env_tests::dataWrapper(env, Value(5L));
    auto* v = env_tests::dataWrapper(env, Value(1.5));
    std::vector<Term*> children(cells.elements.begin(), cells.elements.end());
    children.push_back(r->mainTerm);
    children.push_back(c->mainTerm);
    auto* object = new AssignmentObject(&env, children, &cells, 9, {v});
    // The strides are 3 and 1, so row 0 and column 5 give 0 * 3 + 5 = 5, accepted although a row
    // has three columns.
    EXPECT_EQ(object->positions[0], 5);
    EXPECT_EQ(object->outputBlock->elements[5]->target, v);
    set(env, r, Value(2L));
    set(env, c, Value(3L));  // 2 * 3 + 3 = 9: outside
    EXPECT_EQ(object->positions[0], -1);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(object->outputBlock->elements[k]->target, targets[k]);
}

TEST(AssignmentObject, CoveredSourceCellsAreSilentUntilUncovered) {
    AssignmentModel m(30, {4});
    TermWrapper* other = env_tests::dataWrapper(m.env, Value(-1L));
    ReferenceTerm* out4 = m.object->outputBlock->elements[4];
    // A cell's own value flips when it is retargeted, so an unchanged copy shows that the output
    // cell was left alone.
    const Value before = out4->value;
    m.cells.elements[4]->setTarget(other);
    m.env.drain();
    EXPECT_EQ(out4->target, m.values[0]);
    EXPECT_EQ(out4->value.toLong(), before.toLong());  // nobody reading the output cell was told anything
    set(m.env, m.indices[0], Value(5L));
    // Uncovering takes the source cell's present target, so the change made while it was covered
    // surfaces now.
    EXPECT_EQ(out4->target, other);
    m.cells.elements[6]->setTarget(other);  // visible: passed on
    m.env.drain();
    EXPECT_EQ(m.object->outputBlock->elements[6]->target, other);
}

TEST(AssignmentObject, TwoAssignmentsOnOneCellAreRefused) {
    {
        Env env;
        std::vector<TermWrapper*> targets = dataHandles(env, 5);
        const auto cells = cellsOver(env, targets);
        auto* i = env_tests::dataWrapper(env, Value(2L));
        // 2.4 rounds to 2, so the clash with the first index appears after rounding.
        auto* j = env_tests::dataWrapper(env, Value(2.4));
        std::vector<Term*> children(cells.elements.begin(), cells.elements.end());
        children.push_back(i->mainTerm);
        children.push_back(j->mainTerm);
        const std::size_t leaves = env.leaves.size();
        EXPECT_EQ(env_tests::runtimeErrorOf([&] { new AssignmentObject(&env, children, &cells, 5, targets); }),
                  Nevora_Impl::sameIndexTwiceMessage);
        EXPECT_EQ(env.leaves.size(), leaves);  // no output cell was made
        // The refusal leaves one null entry in composites, so a walk over that list has to allow
        // for null.
        EXPECT_EQ(std::count(env.composites.begin(), env.composites.end(), nullptr), 1);
    }
    {
        // One moved index among 30 cells stays on the incremental path, which reports a clash with
        // a message of its own.
        AssignmentModel m(30, {1, 2});
        EXPECT_EQ(env_tests::runtimeErrorOf([&] { set(m.env, m.indices[0], Value(2L)); }),
                  Nevora_Impl::parallelAssignmentMessage);
    }
    {
        AssignmentModel m(2, {0, 1});  // two cells: every update is the full recompute
        EXPECT_EQ(env_tests::runtimeErrorOf([&] { set(m.env, m.indices[0], Value(1L)); }),
                  Nevora_Impl::sameIndexTwiceMessage);
    }
}

TEST(AssignmentObject, IncrementalUpdatesAgreeWithTheAssignmentOfEveryIndexValueOracle) {
    const unsigned seed = env_tests::testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (KALNEVORA_ORACLE_SEED replays it)");
    std::mt19937 random(seed);
    // A step changes at most three indices and one source cell, and 4 is below a third of 40, so
    // the updates stay incremental.
    const int n = 40;
    const int assignments = 6;
    std::vector<long> starts(assignments);
    std::iota(starts.begin(), starts.end(), 0L);
    AssignmentModel m(n, starts);
    // A reader of every output cell, to see that the re-targetings reach the model.
    std::vector<Nevora_Impl::Deref*> readers;
    for (ReferenceTerm* cell : m.object->outputBlock->elements)
        readers.push_back(new Nevora_Impl::Deref(&m.env, cell, -1, true, 1, 0));
    std::vector<long> positions(n + 6);
    std::iota(positions.begin(), positions.end(), -3L);  // some outside the canvas
    for (int step = 0; step < 300; ++step) {
        // Distinct new positions for a random subset of the assignments, applied in one update.
        std::shuffle(positions.begin(), positions.end(), random);
        std::vector<long> next;
        for (int k = 0; k < assignments; ++k) next.push_back(m.indices[k]->mainTerm->value.toLong());
        const int moving = 1 + static_cast<int>(random() % 3);
        // The shuffled list has no repeats, so moved assignments get distinct positions. If one
        // assignment is drawn twice, the later position stands.
        for (int t = 0; t < moving; ++t) next[random() % assignments] = positions[t];
        std::vector<long> inside;
        for (long p : next)
            if (p >= 0 && p < n) inside.push_back(p);
        std::sort(inside.begin(), inside.end());
        // A moved assignment can still meet one that stayed. That update would be refused, so the
        // step is skipped before a leaf or cell is touched and the model stays as it was.
        if (std::adjacent_find(inside.begin(), inside.end()) != inside.end()) continue;
        if (step % 7 == 0) m.cells.elements[random() % n]->setTarget(m.targets[random() % n]);
        for (int k = 0; k < assignments; ++k) leaf(m.indices[k])->setValue(Value(next[k]));
        m.env.drain();
        ASSERT_EQ(m.outputTargets(), m.expectedTargets()) << "step " << step;
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(readers[i]->value.toLong(), m.outputTargets()[i]->mainTerm->value.toLong()) << "cell " << i;
        // The object holds a subscription to source cell i exactly while no assignment covers it.
        // This is what keeps covered cells silent.
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(m.object->subscriberHandles[i] > 0, m.object->coverage[i] == 0) << "cell " << i;
    }
}
