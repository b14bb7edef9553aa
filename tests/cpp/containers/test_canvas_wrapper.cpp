// Canvases: levels and stages from the cells' targets, copies at later stages kept in the canvas registry,
// element terms that follow their cells, and slices that share their source's cells.

#include <gtest/gtest.h>

#include <vector>

#include "ContainerTestSupport.hpp"
#include "builders/ContainerBuilders.hpp"
#include "containers/CanvasWrapper.hpp"
#include "containers/Deref.hpp"
#include "containers/TensorWrapper.hpp"

using namespace container_tests;
using Nevora_Impl::CanvasWrapper;
using Nevora_Impl::Deref;

namespace {

// A 1-dimensional canvas of cells over `handles`, made as Env.canvas(terms=...) makes it.
CanvasWrapper* canvasOver(Env& env, const std::vector<TermWrapper*>& handles) {
    return Nevora_Impl::makeTermCanvas(env, TensorBlock<TermWrapper*>::fromNested(handles));
}

}  // namespace

TEST(CanvasWrapper, LevelsComeFromTheTargetsAndElementTermsStandAboveTheirCells) {
    Env env;
    std::vector<TermWrapper*> handles = dataHandles(env, 3);
    CanvasWrapper* canvas = canvasOver(env, handles);
    EXPECT_EQ(canvas->mainLevel, 1);
    EXPECT_EQ(canvas->mainStage, 0);
    EXPECT_EQ(canvas->scenarioLevel, 1);
    // Without scenarios in the environment there are no scenario blocks; a stochastic environment
    // gives at least one.
    EXPECT_TRUE(canvas->scenarioBlocks.empty());
    EXPECT_TRUE(canvas->deterministic);
    for (const ReferenceTerm* cell : canvas->mainBlock->elements) EXPECT_EQ(cell->level, 3);
    EXPECT_EQ(env.canvases.back(), canvas);

    const std::vector<TermWrapper*> elements = canvas->elementTerms(1);
    ASSERT_EQ(elements.size(), 3u);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        EXPECT_EQ(elements[i]->mainTerm->value.toLong(), 10 + static_cast<long>(i));
        EXPECT_GT(elements[i]->mainTerm->level, canvas->mainLevel + 1);
        // This bound is the stricter one: the cells stand at level 3, so an element term needs at
        // least 4, while the line above asks for more than 2.
        EXPECT_GT(elements[i]->mainTerm->level, canvas->mainBlock->elements[i]->level);
    }
    // The argument is the number of dimensions the caller expects, and a one-dimensional canvas
    // refuses 2.
    EXPECT_EQ(env_tests::runtimeErrorOf([&] { canvas->elementTerms(2); }),
              "Called to_2d on Canvas that is not 2-D!\n");
}

TEST(CanvasWrapper, ASliceSharesItsCellsAndTheirRetargeting) {
    Env env;
    std::vector<TermWrapper*> handles = dataHandles(env, 6);
    std::vector<std::vector<TermWrapper*>> rows{{handles[0], handles[1]}, {handles[2], handles[3]}, {handles[4], handles[5]}};
    CanvasWrapper* canvas = Nevora_Impl::makeTermCanvas(env, TensorBlock<TermWrapper*>::fromNested(rows));
    // Fixing dimension 1 at position 0 keeps the first column, which is cells 0, 2 and 4 of the
    // row-major block.
    CanvasWrapper* column = canvas->slice({1}, {0});
    ASSERT_EQ(column->mainBlock->dims, (std::vector<int>{3}));
    // The cells are compared by address: the slice holds the same cell objects, not copies with
    // equal targets.
    for (int r = 0; r < 3; ++r) EXPECT_EQ(column->mainBlock->elements[r], canvas->mainBlock->elements[r * 2]);
    // The element terms are made before the retargeting, so they have to follow their cells rather
    // than read a target once.
    const std::vector<TermWrapper*> read = column->elementTerms(1);
    TermWrapper* other = env_tests::dataWrapper(env, Value(-5L));
    canvas->mainBlock->elements[2]->setTarget(other);  // row 1, column 0
    env.drain();
    EXPECT_EQ(read[1]->mainTerm->value.toLong(), -5);
    set(env, other, Value(-6L));
    EXPECT_EQ(read[1]->mainTerm->value.toLong(), -6);
    EXPECT_EQ(read[0]->mainTerm->value.toLong(), 10);
}

TEST(CanvasWrapper, IndexTermsOfALaterStageReadOneCopyOfTheCanvasAtThatStage) {
    Env env;
    std::vector<TermWrapper*> handles = dataHandles(env, 3);
    CanvasWrapper* canvas = canvasOver(env, handles);
    // This copies the list of cell pointers, so it can show later that making the copy replaced
    // none of them.
    const std::vector<ReferenceTerm*> cells = canvas->mainBlock->elements;
    auto* later = new TermWrapper(&env);
    later->mainTerm = new MutableData(&env, 1, Value(2L));  // a deterministic term of stage 1
    const std::size_t canvases = env.canvases.size();

    TermWrapper* first = Nevora_Impl::makeIndex(env, {later}, *canvas);
    TermWrapper* second = Nevora_Impl::makeIndex(env, {later}, *canvas);
    // Two index terms at stage 1 add one canvas, so the second call finds the copy that the first
    // one registered.
    EXPECT_EQ(env.canvases.size(), canvases + 1);
    CanvasWrapper* copy = env.canvases.back();
    EXPECT_NE(copy, canvas);
    EXPECT_EQ(copy->mainStage, 1);
    EXPECT_EQ(canvas->mainBlock->elements, cells);  // the source keeps its cells
    for (const ReferenceTerm* cell : copy->mainBlock->elements) EXPECT_EQ(cell->target->mainTerm->stage, 1);
    EXPECT_EQ(first->mainTerm->stage, 1);
    // Index 2 selects the third handle, 10 + 2 = 12, read through the copy.
    EXPECT_EQ(first->mainTerm->value.toLong(), 12);
    EXPECT_EQ(second->mainTerm->value.toLong(), 12);
}

TEST(Deref, AnUndefinedCellMakesItUndefinedAndARetargetMovesTheSubscription) {
    Env env;
    std::vector<TermWrapper*> handles = dataHandles(env, 2);
    auto* cell = new ReferenceTerm(&env, 1, 0, handles[0]);
    auto* deref = new Deref(&env, cell, -1, true, 1, 0);
    EXPECT_EQ(deref->value.toLong(), 10);
    EXPECT_GT(deref->level, cell->level);
    cell->setTarget(handles[1]);
    env.drain();
    EXPECT_EQ(deref->value.toLong(), 11);
    leaf(handles[0])->setValue(Value(3L));
    // The queue is looked at before any drain: the old target's change must not even schedule a
    // reader.
    EXPECT_TRUE(env.updateQueue.empty());
    Value undefinedZero(0L);
    undefinedZero.undefined = 1;
    // The number has to change from 1 to 0 here, because a change of the undefined flag alone does
    // not propagate.
    cell->value = Value(1L);  // the cell flips to an undefined 0 and reports it
    cell->storeValue(undefinedZero);
    cell->propagate();
    env.drain();
    EXPECT_TRUE(deref->value.isUndefined());
    // The flag of the cell is passed on, but the number still comes from the target, which holds
    // 11.
    EXPECT_EQ(deref->value.toLong(), 11);
}

TEST(StochasticContainers, ScenarioBlocksAndIndexCopiesFollowWhatVariesWithTheScenarios) {
    Env env(nullptr, nullptr, true);
    const int live = env.activeScenarios;
    std::vector<TermWrapper*> fixed = dataHandles(env, 3);
    Nevora_Impl::TensorWrapper* steady =
        Nevora_Impl::makeTermTensor(env, TensorBlock<TermWrapper*>::fromNested(fixed));
    // None of the three handles varies with the scenarios, so one block serves them all.
    EXPECT_EQ(steady->scenarioBlocks.size(), 1u);
    EXPECT_TRUE(steady->deterministic);

    std::vector<TermWrapper*> mixed = fixed;
    // The random handle holds 50 + s in scenario s, which the checks below rely on.
    mixed.push_back(env_tests::randomWrapper(env, 50));
    Nevora_Impl::TensorWrapper* varying =
        Nevora_Impl::makeTermTensor(env, TensorBlock<TermWrapper*>::fromNested(mixed));
    ASSERT_EQ(static_cast<int>(varying->scenarioBlocks.size()), live);
    EXPECT_FALSE(varying->deterministic);
    // Scenario 7's block takes the single term of a fixed handle but the eighth term of the random
    // one.
    EXPECT_EQ(varying->scenarioBlocks[7]->elements[0], fixed[0]->scenarioTerms[0]);
    EXPECT_EQ(varying->scenarioBlocks[7]->elements[3], mixed[3]->scenarioTerms[7]);

    TermWrapper* steadyIndex = env_tests::dataWrapper(env, Value(1L));
    // With base 0 this index holds s in scenario s, so each scenario selects a different position
    // until the four elements run out.
    TermWrapper* randomIndex = env_tests::randomWrapper(env, 0);
    EXPECT_EQ(Nevora_Impl::makeIndex(env, {steadyIndex}, *steady)->scenarioTerms.size(), 1u);
    TermWrapper* read = Nevora_Impl::makeIndex(env, {randomIndex}, *varying);
    ASSERT_EQ(static_cast<int>(read->scenarioTerms.size()), live);
    // Scenario s reads element s of its own block (s beyond the last element reads element 0).
    EXPECT_EQ(read->scenarioTerms[3]->value.toLong(), 50 + 3);
    // Scenario 1 selects element 1, a fixed handle holding 11. Scenario 9 is past the last
    // position, 3, and falls back to element 0, which holds 10.
    EXPECT_EQ(read->scenarioTerms[1]->value.toLong(), 11);
    EXPECT_EQ(read->scenarioTerms[9]->value.toLong(), 10);

    CanvasWrapper* canvas = canvasOver(env, mixed);
    // One block is enough here even though a target varies: the cells refer to handles, and the
    // handles carry the scenarios. The canvas still counts as not deterministic.
    EXPECT_EQ(canvas->scenarioBlocks.size(), 1u);
    EXPECT_FALSE(canvas->deterministic);
    const std::vector<TermWrapper*> elements = canvas->elementTerms(1);
    ASSERT_EQ(static_cast<int>(elements[3]->scenarioTerms.size()), live);
    EXPECT_EQ(elements[3]->scenarioTerms[5]->value.toLong(), 55);
    // Element 0 can be read at scenario 5 as well, although its number is 10 whatever the
    // scenario.
    EXPECT_EQ(elements[0]->scenarioTerms[5]->value.toLong(), 10);
}
