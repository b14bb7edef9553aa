/*
 * Checks how composites register with an environment, subscribe to their children and recompute
 * when those change. A setValue on a leaf calls childChanged on its parents, which records the
 * slot and queues the composite once; drain then works through the queue from the lowest level up,
 * so that a node is computed after the nodes it reads. CountingSum counts full and incremental
 * passes, which lets the tests see how a value came about as well as what it is. Further tests
 * cover deactivation, switching elements on and off, replacing children of an earlier stage by
 * copies, and a random run that compares incremental values with full sums. Nodes are made with
 * new and left to the environment, whose destructor deletes them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Composite.hpp"
#include "core/Env.hpp"
#include "core/InternalError.hpp"
#include "core/Leaves.hpp"
#include "core/Transductor.hpp"
#include "core/VariableTerm.hpp"
#include "tests/cpp/core/TermGraphTestTerms.hpp"

namespace {

using DataStructures::Value;
using Nevora_Impl::Composite;
using Nevora_Impl::ConstantData;
using Nevora_Impl::Env;
using Nevora_Impl::EnvObject;
using Nevora_Impl::MutableData;
using Nevora_Impl::Term;
using Nevora_Impl::VariableTerm;
using termgraph_test::CountingSum;
using termgraph_test::drain;
using termgraph_test::Listener;
using termgraph_test::NullFunction;
using termgraph_test::queuedIndices;

// The leaves hold consecutive longs, by default 1 to n, so expected sums can be worked out by
// hand: three leaves add up to 6.
std::vector<Term*> longLeaves(Env& env, int n, long first = 1) {
    std::vector<Term*> leaves;
    for (int i = 0; i < n; ++i) leaves.push_back(new MutableData(&env, 0, Value(first + i)));
    return leaves;
}

// The cast is unchecked, so it may only be used on terms known to be MutableData, such as those
// from longLeaves.
MutableData* data(Term* t) { return static_cast<MutableData*>(t); }

// The flag has to be cleared before a composite is built over the term, because the composite
// takes its own flag from its children at construction, and the flag decides whether a later stage
// copies or lifts the term.
MutableData* randomData(Env& env, int stage, const Value& v) {
    auto* d = new MutableData(&env, stage, v);
    d->deterministic = false;
    return d;
}

// ------------------------------------------------------------ construction

TEST(CompositeConstruction, RegistersTakesLevelAndSubscribesEveryChild) {
    Env env;
    std::vector<Term*> leaves = longLeaves(env, 3);
    auto* inner = new CountingSum(&env, leaves);
    auto* outer = new CountingSum(&env, {inner, leaves[0]});

    EXPECT_EQ(inner->index, 0);
    EXPECT_EQ(outer->index, 1);
    EXPECT_EQ(env.composites, (std::vector<Composite*>{inner, outer}));
    // A composite sits one level above its highest child: the leaves are at 0, so inner is at 1
    // and outer, which reads inner, at 2. The environment's tables repeat level and stage by
    // index.
    EXPECT_EQ(inner->level, 1);
    EXPECT_EQ(outer->level, 2);
    EXPECT_EQ(env.compositeLevels, (std::vector<int>{1, 2}));
    EXPECT_EQ(env.compositeStages, (std::vector<int>{0, 0}));
    // Handles count per child, not per parent: inner is the first parent of each leaf, so it gets
    // 1 three times.
    EXPECT_EQ(inner->subscriberHandles, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(outer->subscriberHandles, (std::vector<int>{1, 2}));  // leaves[0] has two parents
    EXPECT_EQ(inner->activeChildren.size, 3);
    EXPECT_EQ(inner->state, Composite::Normal);
    EXPECT_TRUE(inner->deterministic);

    // The first value is taken without recording a change.
    EXPECT_EQ(inner->value.toLong(), 6);
    // With equal value and previous value, later deltas start from 6, and building the graph
    // leaves nothing to update.
    EXPECT_EQ(inner->previousValue.toLong(), 6);
    EXPECT_EQ(outer->value.toLong(), 7);
    EXPECT_TRUE(queuedIndices(env).empty());
}

TEST(CompositeConstruction, WithoutActiveElementsNothingIsSubscribed) {
    Env env;
    std::vector<Term*> leaves = longLeaves(env, 3);
    auto* sum = new CountingSum(&env, leaves, false);
    // A slot that was never subscribed holds 0, unlike the -1 left behind when a subscription is
    // given up.
    EXPECT_EQ(sum->subscriberHandles, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(sum->activeChildren.size, 0);
    EXPECT_EQ(sum->value.toLong(), 0);
    for (Term* leaf : leaves) EXPECT_EQ(leaf->subscribers->count, 0);
}

TEST(CompositeConstruction, NullChildrenAreSkipped) {
    Env env;
    auto* random = randomData(env, 0, Value(2L));
    // The arguments are level 3 and stage 0, so the sum has to land on level 4.
    auto* leaf = new MutableData(&env, 3, 0, Value(5L));
    auto* sum = new CountingSum(&env, {nullptr, leaf, nullptr});
    EXPECT_EQ(sum->level, 4);
    // Null children keep their slots, so handles still line up with child positions.
    EXPECT_EQ(sum->subscriberHandles, (std::vector<int>{0, 1, 0}));
    EXPECT_TRUE(sum->deterministic);
    EXPECT_EQ(sum->value.toLong(), 5);

    // One random child is enough to make the sum random; the null child has no say.
    auto* withRandom = new CountingSum(&env, {nullptr, random});
    EXPECT_FALSE(withRandom->deterministic);

    auto* empty = new CountingSum(&env, {});
    EXPECT_EQ(empty->level, -1);  // a node without children keeps level -1
    EXPECT_EQ(empty->value.toLong(), 0);
}

TEST(CompositeConstruction, EnvlessChildrenAreAttachedByTheirFirstComposite) {
    Env env;
    // Both are made without an environment and join that of the first composite built over them.
    // The leaf is listed under leaves, the variable under variableTerms only.
    auto* loose = new ConstantData(nullptr, Value(4L));
    auto* looseVariable = new VariableTerm(nullptr, 0, 0.0, 1.0);
    auto* sum = new CountingSum(&env, {loose, looseVariable});
    EXPECT_EQ(loose->env, &env);
    EXPECT_EQ(env.leaves, (std::vector<Nevora_Impl::BaseTerm*>{loose}));
    EXPECT_EQ(env.variableTerms, (std::vector<VariableTerm*>{looseVariable}));
    // The variable starts at 0, so the sum is the constant alone.
    EXPECT_EQ(sum->value.toDouble(), 4.0);

    // A composite made without an environment registers itself and its
    // env-less children when it is attached.
    auto* looseChild = new ConstantData(nullptr, Value(1L));
    auto* looseSum = new CountingSum(nullptr, {looseChild});
    EXPECT_EQ(looseSum->index, -1);
    // Attaching to no environment does nothing: the index stays -1, and the real attach below can
    // still register the node.
    looseSum->attach(nullptr);
    EXPECT_EQ(looseSum->index, -1);
    looseSum->attach(&env);
    EXPECT_EQ(looseSum->index, 1);
    EXPECT_EQ(env.compositeLevels[1], 1);
    EXPECT_EQ(looseChild->env, &env);
    // The two loose constants; the variable is not counted among the leaves.
    EXPECT_EQ(env.leaves.size(), 2u);
}

TEST(CompositeConstruction, FunctionIsDeterministicWhenEveryChildIs) {
    Env env;
    auto* constant = new ConstantData(&env, Value(1L));
    auto* f = new NullFunction(&env, {constant, nullptr});
    EXPECT_TRUE(f->deterministic);
    EXPECT_EQ(f->subscriberHandles, (std::vector<int>{1, 0}));
    auto* g = new NullFunction(&env, {constant, randomData(env, 0, Value(1L))});
    EXPECT_FALSE(g->deterministic);

    // updateDeterministic looks at terms that are not children of the sum. Null entries are
    // skipped, and a single random entry such as g is enough to clear the flag.
    auto* sum = new CountingSum(&env, {constant});
    sum->updateDeterministic({f, nullptr});
    EXPECT_TRUE(sum->deterministic);
    sum->updateDeterministic({f, g});
    EXPECT_FALSE(sum->deterministic);
}

TEST(CompositeConstruction, RaiseLevelAndStageFollowsConditionsAndMirrorsTheTables) {
    Env env;
    auto* sum = new CountingSum(&env, longLeaves(env, 2));
    // The arguments are level 4 and stage 2. The sum must rise above that level, to 4 + 1 = 5, but
    // only as far as the same stage, 2.
    auto* deep = new MutableData(&env, 4, 2, Value(0L));
    sum->raiseLevelAndStage({deep, nullptr});
    EXPECT_EQ(sum->level, 5);
    EXPECT_EQ(sum->stage, 2);
    // The tables hold a second copy of both numbers, which has to change together with the node.
    EXPECT_EQ(env.compositeLevels[sum->index], 5);
    EXPECT_EQ(env.compositeStages[sum->index], 2);
    sum->raiseLevelAndStage({new ConstantData(&env, Value(0L))});  // never lowers
    EXPECT_EQ(sum->level, 5);
    EXPECT_EQ(sum->stage, 2);
}

// ------------------------------------------------------------ queue and update contract

TEST(UpdateQueue, ScheduleQueuesOnceByLevel) {
    Env env;
    std::vector<Term*> leaves = longLeaves(env, 2);
    auto* a = new CountingSum(&env, leaves);
    auto* b = new CountingSum(&env, {a});
    b->childChanged(-1);
    b->childChanged(-1);
    // Scheduled last, yet it must come out first, since b reads a. The two calls for b share one
    // entry, which leaves two entries in the queue.
    a->childChanged(-1);
    EXPECT_TRUE(b->changedChildren.empty());  // -1 schedules without recording
    EXPECT_EQ(env.updateQueue.size, 2);
    EXPECT_EQ(env.updateQueue.top().payload, a->index);  // lowest level first
    EXPECT_EQ(env.updateQueue.top().key, 1);
}

TEST(UpdateQueue, CompositesAddedAfterSchedulingStartedAreQueuedToo) {
    Env env;
    auto* a = new CountingSum(&env, longLeaves(env, 2));
    // The first scheduling sizes the set of queued composites for the one node that exists. The
    // node b gets index 1, beyond that capacity, so the set has to grow before it can hold b.
    a->childChanged(-1);
    ASSERT_EQ(env.queuedComposites->capacity, 1);
    auto* b = new CountingSum(&env, longLeaves(env, 2));
    b->childChanged(-1);
    EXPECT_EQ(queuedIndices(env), (std::vector<int>{a->index, b->index}));
    EXPECT_EQ(env.updateQueue.size, 2);
    drain(env);
    EXPECT_TRUE(queuedIndices(env).empty());
}

TEST(UpdateQueue, ChangesReachEveryLevelInOrder) {
    Env env;
    std::vector<Term*> leaves = longLeaves(env, 4);
    auto* left = new CountingSum(&env, {leaves[0], leaves[1]});
    auto* right = new CountingSum(&env, {leaves[2], leaves[3]});
    auto* top = new CountingSum(&env, {left, right, leaves[0]});
    EXPECT_EQ(top->value.toLong(), 11);

    // Leaf 0 goes from 1 to 2.5 and reaches top twice, directly and through left. Left becomes 2.5
    // + 2 = 4.5 and top 4.5 + 7 + 2.5 = 14, which comes out right only if left is updated before
    // top.
    data(leaves[0])->setValue(Value(2.5));
    EXPECT_EQ(queuedIndices(env).size(), 2u);  // left and top, once each
    drain(env);
    EXPECT_EQ(left->value.toDouble(), 4.5);
    EXPECT_EQ(top->value.toDouble(), 14.0);
    EXPECT_EQ(top->previousValue.toLong(), 11);
    EXPECT_TRUE(env.updateQueue.empty());
    EXPECT_TRUE(queuedIndices(env).empty());
}

// A sum over so many children, of which the first few change before one drain, and whether that
// drain must recompute the sum in full.
struct OneThirdCase {
    int children;
    int changed;
    bool fullPass;
};

class OneThirdRule : public ::testing::TestWithParam<OneThirdCase> {};

TEST_P(OneThirdRule, FullPassOnlyWhenMoreThanAThirdChanged) {
    const OneThirdCase& c = GetParam();
    Env env;
    std::vector<Term*> leaves = longLeaves(env, c.children);
    auto* sum = new CountingSum(&env, leaves);
    // The leaves start at 1 to n and n is at most 10, so each value from 100 up is a real change.
    for (int i = 0; i < c.changed; ++i) data(leaves[i])->setValue(Value(100L + i));
    drain(env);
    EXPECT_EQ(sum->fullPasses, c.fullPass ? 1 : 0);
    EXPECT_EQ(sum->incrementalPasses, c.fullPass ? 0 : 1);
    // Slots left over here would be counted again in the next pass.
    EXPECT_TRUE(sum->changedChildren.empty());
    long expected = 0;
    for (Term* leaf : leaves) expected += leaf->value.toLong();
    EXPECT_EQ(sum->value.toLong(), expected);
}

// The full pass starts when three times the changed slots exceed the children. With 10 children, 3
// changes give 9 and stay incremental, while 4 give 12 and do not. Exactly a third stays
// incremental (3 of 9, 1 of 3), and 1 of 2 is already too many.
INSTANTIATE_TEST_SUITE_P(Composite, OneThirdRule,
                         ::testing::Values(OneThirdCase{10, 3, false}, OneThirdCase{10, 4, true},
                                           OneThirdCase{9, 3, false}, OneThirdCase{9, 4, true},
                                           OneThirdCase{2, 1, true}, OneThirdCase{3, 1, false}));

TEST(UpdateQueue, OnlyAnUnchangedValueQueuesNothing) {
    Env env;
    std::vector<Term*> leaves = {new MutableData(&env, 0, Value(1.0))};
    auto* sum = new CountingSum(&env, leaves);
    data(leaves[0])->setValue(Value(1.0));
    EXPECT_TRUE(queuedIndices(env).empty());
    // A step of 5e-9 is queued like a large one; only an equal value is dropped.
    data(leaves[0])->setValue(Value(1.0 + 5e-9));
    EXPECT_EQ(queuedIndices(env), std::vector<int>{sum->index});
    EXPECT_EQ(sum->changedChildren.size(), 1u);
}

// Changes far below the tolerance, many times over: an incremental aggregate
// that missed them would drift from its elements by all of them together.
TEST(UpdateQueue, AnIncrementalAggregateFollowsEveryChange) {
    Env env;
    std::vector<Term*> leaves;
    // With six leaves, one change per drain is below a third, so each step takes the incremental
    // path. A full pass would hide the drift this test looks for.
    for (int i = 0; i < 6; ++i) leaves.push_back(new MutableData(&env, 0, Value(i == 0 ? 1.0 : 0.4)));
    auto* sum = new CountingSum(&env, leaves);
    double first = 1.0;
    for (int step = 0; step < 1000; ++step) {
        // Two steps up for each step down, so the errors of missed changes could not cancel out:
        // over 1000 steps the leaf moves by about 2e-6, far more than the 1e-12 allowed below.
        first += step % 3 == 0 ? -4e-9 : 5e-9;
        data(leaves[0])->setValue(Value(first));
        drain(env);
    }
    EXPECT_EQ(sum->incrementalPasses, 1000);
    // The five other leaves add 5 * 0.4 = 2 and do not change.
    EXPECT_NEAR(sum->value.toDouble(), first + 2.0, 1e-12);
}

// ------------------------------------------------------------ activation

TEST(Activation, DeactivatedNodesHearNothingAndComeBackWithAFullPass) {
    Env env;
    std::vector<Term*> leaves = longLeaves(env, 6);
    auto* sum = new CountingSum(&env, leaves);
    sum->deactivate();
    EXPECT_EQ(sum->state, Composite::Deactivated);
    EXPECT_EQ(sum->subscriberHandles, std::vector<int>(6, -1));
    for (Term* leaf : leaves) EXPECT_EQ(leaf->subscribers->count, 0);

    // The sum does not hear of this change, so no delta can bring it up to date later. That is why
    // activation asks for a full pass.
    data(leaves[0])->setValue(Value(50L));
    EXPECT_TRUE(queuedIndices(env).empty());
    sum->deactivate();  // a second deactivation unsubscribes nothing twice
    EXPECT_EQ(leaves[1]->subscribers->count, 0);

    sum->activate();
    // This state lasts until the full pass in the next drain has run; only then are incremental
    // updates valid again.
    EXPECT_EQ(sum->state, Composite::JustActivated);
    EXPECT_EQ(queuedIndices(env), (std::vector<int>{sum->index}));
    drain(env);
    EXPECT_EQ(sum->fullPasses, 1);
    EXPECT_EQ(sum->state, Composite::Normal);
    EXPECT_EQ(sum->value.toLong(), 50 + 2 + 3 + 4 + 5 + 6);

    data(leaves[1])->setValue(Value(0L));
    drain(env);
    EXPECT_EQ(sum->incrementalPasses, 1);
    // Leaf 1 drops from 2 to 0, which takes the 70 above down to 68. One slot of six stays below a
    // third, so the pass is incremental.
    EXPECT_EQ(sum->value.toLong(), 68);
}

TEST(Activation, ActivatingAnActiveNodeDoesNotSubscribeTwice) {
    Env env;
    std::vector<Term*> leaves = longLeaves(env, 6);
    auto* sum = new CountingSum(&env, leaves);
    sum->activate();
    EXPECT_EQ(sum->state, Composite::Normal);
    EXPECT_TRUE(queuedIndices(env).empty());
    for (Term* leaf : leaves) EXPECT_EQ(leaf->subscribers->count, 1);

    // A second subscription would report slot 0 twice, and the step from 1 to 11 could then be
    // added twice.
    data(leaves[0])->setValue(Value(11L));
    EXPECT_EQ(sum->changedChildren, (std::vector<int>{0}));
    drain(env);
    EXPECT_EQ(sum->value.toLong(), 11 + 2 + 3 + 4 + 5 + 6);
}

// ------------------------------------------------------------ element switching

TEST(ElementSwitching, RepeatedSwitchesChangeNothing) {
    Env env;
    std::vector<Term*> leaves = longLeaves(env, 3);
    auto* sum = new CountingSum(&env, leaves, false);
    // The element was not switched on, so there is nothing to take out and no reason to queue the
    // node.
    sum->removeElement(1);
    EXPECT_TRUE(queuedIndices(env).empty());

    sum->addElement(1);
    // Unchanged handles show that the second addElement did not subscribe again. A lost handle
    // would leave a subscription that nobody could give up.
    const auto handles = sum->subscriberHandles;
    sum->addElement(1);
    EXPECT_EQ(sum->subscriberHandles, handles);
    EXPECT_EQ(leaves[1]->subscribers->count, 1);
    EXPECT_EQ(sum->activeChildren.size, 1);
}

TEST(ElementSwitching, SwitchingInNormalStateFoldsAndQueues) {
    Env env;
    std::vector<Term*> leaves = longLeaves(env, 9);  // 1..9
    auto* sum = new CountingSum(&env, leaves, false);
    // Both switches share one queue entry and are settled by one incremental pass, not by summing
    // the active elements afresh.
    sum->addElement(2);
    sum->addElement(4);
    EXPECT_EQ(leaves[2]->subscribers->count, 1);
    EXPECT_EQ(queuedIndices(env), (std::vector<int>{sum->index}));
    drain(env);
    EXPECT_EQ(sum->incrementalPasses, 1);
    EXPECT_EQ(sum->value.toLong(), 3 + 5);

    // A removed element changed before the same update leaves by its
    // previous value overall.
    data(leaves[2])->setValue(Value(30L));
    // The sum still contains the old 3 of this element. Taking away the new 30 alone would give 8
    // - 30 = -22, so the pending change and the removal together must take out exactly 3, which
    // leaves 5.
    sum->removeElement(2);
    EXPECT_EQ(sum->subscriberHandles[2], -1);
    EXPECT_EQ(leaves[2]->subscribers->count, 0);
    drain(env);
    EXPECT_EQ(sum->value.toLong(), 5);
    // The subscription is gone, so a change of the removed element no longer wakes the sum.
    data(leaves[2])->setValue(Value(31L));
    EXPECT_TRUE(queuedIndices(env).empty());
}

TEST(ElementSwitching, DeactivatedNodesOnlyEditTheSetUntilActivation) {
    Env env;
    std::vector<Term*> leaves = longLeaves(env, 4);
    auto* sum = new CountingSum(&env, leaves, false);
    sum->addElement(0);
    drain(env);
    sum->deactivate();
    // While the node is deactivated, only its set of active children changes. Subscribing here
    // would let leaves notify a node that is meant to hear nothing.
    sum->addElement(3);
    sum->removeElement(0);
    EXPECT_EQ(leaves[3]->subscribers->count, 0);
    EXPECT_EQ(leaves[0]->subscribers->count, 0);
    EXPECT_TRUE(queuedIndices(env).empty());

    // Activation subscribes according to the set as it is now, so leaf 3 is heard and leaf 0 is
    // not, and the full pass yields the 4 of leaf 3 alone.
    sum->activate();
    EXPECT_EQ(leaves[3]->subscribers->count, 1);
    EXPECT_EQ(leaves[0]->subscribers->count, 0);
    drain(env);
    EXPECT_EQ(sum->value.toLong(), 4);
}

TEST(ElementSwitching, JustActivatedNodesKeepSubscriptionsInStepWithTheSet) {
    Env env;
    std::vector<Term*> leaves = longLeaves(env, 4);
    auto* sum = new CountingSum(&env, leaves);
    sum->deactivate();
    // The leaves are subscribed again from here on, but the value waits for the full pass in
    // drain.
    sum->activate();
    // Switches between activation and the full pass, as conditions of a lower
    // level make them during the same drain.
    sum->removeElement(0);
    // Leaving and returning must end with exactly one subscription and the leaf counted once, just
    // as if nothing had happened.
    sum->addElement(0);
    sum->removeElement(1);
    EXPECT_EQ(leaves[0]->subscribers->count, 1);
    EXPECT_EQ(leaves[1]->subscribers->count, 0);
    drain(env);
    EXPECT_EQ(sum->value.toLong(), 1 + 3 + 4);

    data(leaves[1])->setValue(Value(100L));  // switched off: must not count
    // Only this change counts: the sum goes from 8 to 17, as leaf 0 moves from 1 to 10.
    data(leaves[0])->setValue(Value(10L));
    drain(env);
    EXPECT_EQ(sum->value.toLong(), 10 + 3 + 4);
}

// ------------------------------------------------------------ stages

TEST(StageSubstitution, DeterministicChildrenAreCopiedOncePerStage) {
    Env env;
    auto* constant = new ConstantData(&env, Value(2L));
    auto* random = randomData(env, 1, Value(3L));
    // The random child puts the sum at stage 1, while the constant belongs to stage 0. The sum
    // therefore replaces the constant in its children by a copy at its own stage.
    auto* first = new CountingSum(&env, {constant, random});

    EXPECT_EQ(first->stage, 1);
    EXPECT_EQ(env.compositeStages[first->index], 1);
    EXPECT_FALSE(first->deterministic);
    Term* copy = first->children[0];
    ASSERT_NE(copy, constant);
    EXPECT_EQ(first->children[1], random);
    EXPECT_EQ(copy->stage, 1);
    EXPECT_EQ(copy->level, 0);
    EXPECT_TRUE(copy->deterministic);
    EXPECT_EQ(copy->value.toLong(), 2);
    // Copies are filed under the original term and the stage, which is how later composites find
    // them.
    EXPECT_EQ(env.stageCopies.at({constant, 1}), copy);
    ASSERT_GE(env.stageTransductors.size(), 2u);
    // The record that ties the copy to its source is listed under the stage of the copy, not that
    // of the source.
    ASSERT_EQ(env.stageTransductors[1].size(), 1u);
    const Nevora_Impl::Transductor& record = env.stageTransductors[1][0];
    EXPECT_EQ(record.source, constant);
    EXPECT_EQ(record.valueCopy, copy);
    EXPECT_FALSE(record.isReference);
    EXPECT_EQ(constant->subscribers->count, 0);  // the copy is read, not the original
    EXPECT_EQ(first->value.toLong(), 5);

    // Same constant and same stage, so the existing copy is used and no second record is made.
    auto* second = new CountingSum(&env, {constant, random});
    EXPECT_EQ(second->children[0], copy);
    EXPECT_EQ(env.stageTransductors[1].size(), 1u);

    // A random term at stage 2 needs another copy of the constant, because copies are shared
    // within a stage but not across stages.
    auto* laterRandom = randomData(env, 2, Value(0L));
    auto* third = new CountingSum(&env, {constant, laterRandom});
    EXPECT_NE(third->children[0], copy);
    EXPECT_EQ(third->children[0]->stage, 2);
    EXPECT_EQ(env.stageTransductors[2].size(), 1u);
}

TEST(StageSubstitution, RandomChildrenAreLiftedOncePerStage) {
    Env env;
    Value undefinedSeven(7L);
    undefinedSeven.undefined = 1;
    auto* random = randomData(env, 0, undefinedSeven);
    // This term pulls the sums below to stage 1, which forces the stage 0 random child to be
    // lifted.
    auto* later = new MutableData(&env, 1, Value(1L));
    auto* first = new CountingSum(&env, {random, later});
    Term* lifted = first->children[0];
    ASSERT_NE(lifted, random);
    EXPECT_EQ(lifted->stage, 1);
    EXPECT_FALSE(lifted->deterministic);
    EXPECT_EQ(lifted->value.toLong(), 7);
    // The lifted term takes over the undefined flag along with the number, so its readers see 7 as
    // undefined too.
    EXPECT_EQ(lifted->value.undefined, 1);
    EXPECT_EQ(env.stageCopies.at({random, 1}), lifted);
    // Lifting leaves no transductor record; those are kept for copies of deterministic terms.
    for (const auto& records : env.stageTransductors) EXPECT_TRUE(records.empty());

    auto* second = new CountingSum(&env, {random, later});
    EXPECT_EQ(second->children[0], lifted);
    EXPECT_EQ(env.liftToStage(random, 1), lifted);
    EXPECT_NE(env.liftToStage(random, 2), lifted);

    try {
        // Lifting is for random terms only: a deterministic term is refused even though stage 2
        // lies beyond its own. Without an exception the next line reports the failure.
        env.liftToStage(later, 2);
        ADD_FAILURE() << "a deterministic term was lifted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Creating a Stochastic Store for a deterministic term!\n");
    }
}

TEST(StageSubstitution, TransduceTermsLeavesNullAndSameStageEntriesAlone) {
    Env env;
    auto* atStage = new MutableData(&env, 1, Value(1L));
    std::vector<Term*> terms = {nullptr, atStage};
    // The vector is edited in place. Null entries keep their position, and a term already at the
    // requested stage needs no copy.
    env.transduceTerms(terms, 1);
    EXPECT_EQ(terms, (std::vector<Term*>{nullptr, atStage}));
    EXPECT_TRUE(env.stageCopies.empty());
}

TEST(Transductor, RefusesRandomSources) {
    Env env;
    auto* random = randomData(env, 0, Value(1L));
    try {
        // The constructor must throw, since the values of a random term cannot be carried over as
        // one single copy.
        Nevora_Impl::Transductor record(&env, 1, random);
        ADD_FAILURE() << "a random term was transduced";
    } catch (const Nevora_Impl::InternalError& e) {
        EXPECT_EQ(e.code(), 802);
        EXPECT_EQ(std::string(e.what()),
                  std::string("Error in Transductor!\nTransducing from non-deterministic Term. Must use "
                              "Stochastic instead! Please report Error 802 to ") +
                      KALNEVORA_SUPPORT_CONTACT + "\n");
    }
    // Only the random term itself is registered, so the refusal came before a copy was added to
    // the environment.
    EXPECT_EQ(env.leaves.size(), 1u);
}

// ------------------------------------------------------------ incremental against full

TEST(IncrementalEvaluation, RandomChangesAgreeWithFullReevaluation) {
    // The seed differs in each run and is printed with a failure; putting that number here repeats
    // the failing sequence.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Env env;
    std::vector<Term*> leaves = longLeaves(env, 12);
    std::vector<CountingSum*> sums;
    for (int k = 0; k < 6; ++k) {
        std::vector<Term*> kids;
        // Leaves are picked with repetition, so a sum may hold the same leaf in several slots,
        // each with its own subscription and its own share of the value.
        for (int j = 0; j < 5; ++j) kids.push_back(leaves[rng() % leaves.size()]);
        // Only sums made earlier can be chosen, which keeps the graph free of cycles and lets
        // levels build up.
        if (!sums.empty()) kids.push_back(sums[rng() % sums.size()]);
        // About half the sums start with all elements off. The loop below switches some on, which
        // changes nothing for elements that are already active.
        sums.push_back(new CountingSum(&env, kids, rng() % 2 == 0));
        for (int j = 0; j < static_cast<int>(kids.size()); ++j)
            if (rng() % 3 == 0) sums.back()->addElement(j);
    }
    drain(env);
    for (int round = 0; round < 200; ++round) {
        // Between two drains every leaf changes at most once, as in a move:
        // parents compute deltas against the previous value of one store.
        std::shuffle(leaves.begin(), leaves.end(), rng);
        const int moves = 1 + static_cast<int>(rng() % 3);
        // After the shuffle the first entries are one to three different leaves, so no leaf is
        // stored twice in a round.
        for (int m = 0; m < moves; ++m) {
            auto* leaf = data(leaves[m]);
            // The doubles are multiples of 0.25 and the rest are whole numbers from -50 to 49, so
            // sums of this size are exact in binary and can be compared without a tolerance. The
            // cast to long comes before the subtraction because an unsigned value would wrap below
            // zero.
            leaf->setValue(rng() % 4 == 0 ? Value(static_cast<double>(rng() % 100) / 4.0)
                                          : Value(static_cast<long>(rng() % 100) - 50));
        }
        // Switching happens between the stores and the drain, so an element may enter or leave
        // while a change of its leaf is still pending.
        CountingSum* switched = sums[rng() % sums.size()];
        const int slot = static_cast<int>(rng() % switched->children.size());
        if (rng() % 2 == 0)
            switched->addElement(slot);
        else
            switched->removeElement(slot);
        drain(env);
        for (CountingSum* sum : sums) {
            const Value incremental = sum->value;
            Value full(0L);
            // Switched-off slots are skipped. Child sums enter with their incremental value, which
            // this loop also checks against a full sum of its own.
            for (int i : sum->activeChildren) full += sum->children[i]->value;
            ASSERT_TRUE(incremental == full) << "round " << round << ": " << incremental << " vs " << full;
        }
    }
}

// ------------------------------------------------------------ ownership and errors

class CountedConstant : public ConstantData {
public:
    // Static, so that the count can still be read once the environment and its objects are gone.
    static inline int destroyed = 0;
    // The virtual base EnvObject has to be initialized by the most derived class, here and in
    // CountedSum.
    CountedConstant(Env* env, long v) : EnvObject(env), ConstantData(env, Value(v)) {}
    ~CountedConstant() override { ++destroyed; }
};

class CountedSum : public CountingSum {
public:
    static inline int destroyed = 0;
    CountedSum(Env* env, const std::vector<Term*>& terms) : EnvObject(env), CountingSum(env, terms) {}
    ~CountedSum() override { ++destroyed; }
};

TEST(EnvOwnership, DestructorDeletesEveryRegisteredObject) {
    // The counters outlive a test, so a repeated run in the same process would otherwise start
    // from the old counts.
    CountedConstant::destroyed = 0;
    CountedSum::destroyed = 0;
    {
        Env env;
        auto* a = new CountedConstant(&env, 1);
        // Made without an environment and attached by the sum below, after which the environment
        // must delete it too.
        auto* b = new CountedConstant(nullptr, 2);
        auto* sum = new CountedSum(&env, {a, b});
        // The constant a now has two parents but must be deleted only once, because objects belong
        // to the environment and not to the composites that read them.
        new CountedSum(&env, {sum, a});
        new VariableTerm(&env, 0, 0.0, 1.0);
        // The null log is acceptable because this listener is not subscribed to anything and so is
        // not notified.
        new Listener(&env, nullptr, "unused");
    }
    EXPECT_EQ(CountedConstant::destroyed, 2);
    EXPECT_EQ(CountedSum::destroyed, 2);
}

TEST(InternalErrors, MessageEndsWithTheSupportContact) {
    try {
        // The support contact goes between the second and third argument, so the last one is what
        // follows it.
        Nevora_Impl::throwInternalError(136, "Nevora internal error!\nPlease report Error 136 to ", "!");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string("Nevora internal error!\nPlease report Error 136 to ") + KALNEVORA_SUPPORT_CONTACT + "!");
        // The cast to a reference throws std::bad_cast if the exception has another type, so this
        // line checks the type as well as the code.
        EXPECT_EQ(dynamic_cast<const Nevora_Impl::InternalError&>(e).code(), 136);
    }
}

}  // namespace
