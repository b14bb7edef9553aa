// The update queue and the evaluation operations of the environment: drains,
// preparation, full and objective evaluation with their undefined-value
// errors, loading a solution, the stochastic pass of a model with two stages,
// the redraw of the live scenarios and the reciprocal of the empty-aggregate
// constants.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "builders/EnvBuilders.hpp"
#include "builders/WrapperBuilders.hpp"
#include "core/Composite.hpp"
#include "core/Env.hpp"
#include "core/Random.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/Sorting.hpp"
#include "core/VadrinVariable.hpp"
#include "terms/Binary.hpp"
#include "terms/Sum.hpp"
#include "tests/cpp/core/EnvTestSupport.hpp"
#include "tests/cpp/core/TermGraphTestTerms.hpp"

using Nevora_Impl::RandomSubset;
using Nevora_Impl::globalGenerator;
using Nevora_Impl::randomInt;

namespace env_tests {
namespace {

using Nevora_Impl::BinaryOp;
using Nevora_Impl::MutableData;
using Nevora_Impl::makeBinaryWrapper;

// makeBinaryWrapper receives the operator as an int, so the enumerator is converted once here.
constexpr int div = static_cast<int>(BinaryOp::Div);

// ------------------------------------------------------------ update queue

TEST(UpdateQueue, SchedulingAQueuedCompositeLeavesTheQueueUnchanged) {
    Env env;
    auto* leaf = new MutableData(&env, 0, Value(1L));
    auto* sum = new termgraph_test::CountingSum(&env, {leaf});
    env.prepareUpdates();
    // Queue and membership set must agree. The second call finds the index in queuedComposites and
    // adds nothing, so both sizes stay at 1.
    env.schedule(sum->index);
    env.schedule(sum->index);
    EXPECT_EQ(env.updateQueue.size, 1);
    EXPECT_EQ(env.queuedComposites->size, 1);
}

TEST(UpdateQueue, DrainOnAnEmptyQueueOnlyMarksTheEnvironmentEvaluated) {
    Env env;
    EXPECT_FALSE(env.evaluated);
    env.drain();
    EXPECT_TRUE(env.evaluated);
    EXPECT_TRUE(env.updateQueue.empty());
}

TEST(UpdateQueue, PreparingKeepsWhatIsQueuedSoThatNothingIsUpdatedTwice) {
    Env env;
    auto* a = new MutableData(&env, 0, Value(1L));
    auto* b = new MutableData(&env, 0, Value(1L));
    auto* sum = new termgraph_test::CountingSum(&env, {a, b});
    env.prepareUpdates();
    // This store puts the sum into the queue and leaves it there. The second preparation must
    // enlarge the structures for the new composite without losing that entry. If the entry were
    // lost, the store into b would queue the sum again.
    a->setValue(Value(2L));
    // The model grows while the sum waits in the queue.
    auto* later = new termgraph_test::CountingSum(&env, {a});
    env.prepareUpdates();
    EXPECT_GE(env.queuedComposites->capacity, 2);
    EXPECT_TRUE(env.queuedComposites->contains(sum->index));
    b->setValue(Value(3L));
    env.drain();
    // One pass takes in both changes and arrives at 2 + 3 = 5. The later sum was built when a
    // already held 2, so it has nothing to update.
    EXPECT_EQ(sum->fullPasses + sum->incrementalPasses, 1);
    EXPECT_EQ(later->fullPasses + later->incrementalPasses, 0);
    EXPECT_EQ(sum->value.toLong(), 5);
}

// A second store before the drain amends the change the parents hold:
// nothing runs in between, and they take in one change from the value they
// counted. A parent that subscribed since holds no change, so then the queue
// runs first and each parent takes in each store once.
TEST(UpdateQueue, ALeafStoredTwiceBeforeTheDrainAmendsTheChangeItsParentsHold) {
    Env env;
    std::vector<Term*> items;
    // Nine items make the sum large enough to be updated from its changes and not recomputed in
    // full, which is the path that depends on previousValue.
    for (int k = 0; k < 9; ++k) items.push_back(new MutableData(&env, 0, Value(1L)));
    auto* sum = new termgraph_test::CountingSum(&env, items);
    auto* x = static_cast<MutableData*>(items[0]);
    x->setValue(Value(3L));
    x->setValue(Value(3L));  // the same value: nothing to take in
    x->setValue(Value(10L));
    x->setValue(Value(-4L));
    EXPECT_EQ(sum->incrementalPasses, 0);
    // previousValue remains the 1 that the sum has counted, not the last stored value. The drain
    // therefore applies a single difference, -4 - 1 = -5, and turns 9 into 4.
    EXPECT_EQ(x->previousValue.toLong(), 1);
    EXPECT_EQ(sum->changedChildren, std::vector<int>{0});
    env.drain();
    EXPECT_EQ(sum->value.toLong(), 4);
    EXPECT_EQ(sum->incrementalPasses, 1);

    x->setValue(Value(6L));
    // The new sum subscribes while the change of x to 6 is still pending for the first one. It
    // starts from 6 + 1 = 7 and holds no change that could be amended.
    auto* later = new termgraph_test::CountingSum(&env, {x, items[1]});
    // This store first runs the queue, which brings the old sum to 14 in its second pass, and then
    // records the step from 6 to 7 for both parents. The final drain gives 15 and 8.
    x->setValue(Value(7L));
    EXPECT_EQ(sum->incrementalPasses, 2);
    env.drain();
    EXPECT_EQ(sum->value.toLong(), 15);
    EXPECT_EQ(later->value.toLong(), 8);
}

TEST(UpdateQueue, PreparationReachesTheScenarioEnvironmentAndClearsModelChanged) {
    Env env(nullptr, nullptr, true);
    // The group size has to be set before the preparation, since the buffers for pending members
    // and written positions take their capacity from it.
    env.maxGroupSize = 4;
    env.prepareUpdates();
    EXPECT_FALSE(env.modelChanged);
    ASSERT_NE(env.scenarioEnv->queuedComposites, nullptr);
    ASSERT_NE(env.pendingMembers, nullptr);
    EXPECT_EQ(env.pendingMembers->capacity, 4);
    EXPECT_EQ(env.writtenPositions->capacity, 4);
    EXPECT_EQ(env.pendingMemberValues.size(), 4u);
}

// ------------------------------------------------------------ full and objective evaluation

// x * y + min(x, y) over two integer variables, as the target.
struct SmallModel {
    Env& env;
    TermWrapper* x;
    TermWrapper* y;
    TermWrapper* target;

    // With both variables at 1 the target starts at 1 * 1 + 1 = 2, the value that the tests below
    // expect wherever nothing was recomputed. The preparation comes last because the terms must
    // exist before the queue is set up for them.
    explicit SmallModel(Env& e) : env(e) {
        x = env.addVariable(1, true, 0, 10, 1);
        y = env.addVariable(1, true, 0, 10, 1);
        target = makeSum(env, {x->multiply(y), makeMin(env, {x, y})});
        env.evaluationTarget = target;
        env.objective = target;
        env.prepareUpdates();
    }
};

TEST(Evaluate, SetsEveryVariableAndReturnsTheTarget) {
    Env env;
    SmallModel m(env);
    const double values[] = {3, 4};
    // The third argument asks for the check of undefined results, as the tests of undefined
    // targets show. The values 3 and 4 give 3 * 4 + 3 = 15.
    EXPECT_EQ(env.evaluate(values, false, true, false), 15.0);
    EXPECT_EQ(env.evaluationCount, 1u);
    EXPECT_TRUE(env.evaluated);
    EXPECT_EQ(env.targetValue(false), 15.0);
    EXPECT_EQ(env.variableValue(1), 4.0);
}

TEST(Evaluate, SampledEvaluationOfAStochasticModelLeavesTheMainSideAlone) {
    Env env(nullptr, nullptr, true);
    SmallModel m(env);
    const double values[] = {3, 4};
    EXPECT_EQ(env.evaluateSampled(values), 15.0);
    EXPECT_EQ(valueOf(m.target->firstScenarioTerm()), 15.0);
    // The main side must still show the starting state: target 2 and x at 1. Only the scenario
    // terms have received 3 and 4.
    EXPECT_EQ(valueOf(m.target->mainTerm), 2.0);
    EXPECT_EQ(valueOf(m.x->mainTerm), 1.0);
    // One evaluation, counted by the main environment only.
    EXPECT_EQ(env.evaluationCount, 1u);
    EXPECT_EQ(env.scenarioEnv->evaluationCount, 0u);
    EXPECT_EQ(env.numberOfEvaluations(), 1u);

    // The same values are now evaluated on the main side. The result is again 15, but this time
    // the main target moves and the counter goes to 2.
    EXPECT_EQ(env.evaluate(values, false, false, true), 15.0);
    EXPECT_EQ(valueOf(m.target->mainTerm), 15.0);
    EXPECT_EQ(env.numberOfEvaluations(), 2u);
}

TEST(Evaluate, MoveOfOneOrTwoPlainVariables) {
    Env env;
    SmallModel m(env);
    const double values[] = {3, 4};
    env.evaluate(values, false, false, false);
    // A second index of -1 means that one variable is moved, and the last argument is then
    // ignored. y keeps the 4 from the evaluation before.
    EXPECT_EQ(env.evaluateMove(0, -1, false, false, false, 5, 0), 24.0);   // 5 * 4 + 4
    EXPECT_EQ(env.evaluateMove(0, 1, false, false, false, 2, 7), 16.0);    // 2 * 7 + 2
    // j = i: only xi is written.
    EXPECT_EQ(env.evaluateMove(1, 1, false, false, false, 1, 9), 3.0);     // 2 * 1 + 1
    // Moves are not rolled back. The third one relies on x still being 2 from the second, and the
    // 9 passed as the other value was never written.
    EXPECT_EQ(valueOf(m.y->mainTerm), 1.0);
    EXPECT_FALSE(env.modelChanged);
}

TEST(Evaluate, AVariableSetBeforeAMoveThatWritesItAgainIsTakenInOnce) {
    Env env;
    TermWrapper* x = env.addVariable(1, true, 0, 100, 1);
    TermWrapper* y = env.addVariable(1, true, 0, 100, 1);
    std::vector<TermWrapper*> items{x, y};
    // Ten zeros change no result but raise the sum to twelve children.
    for (int k = 0; k < 10; ++k) items.push_back(makeConstant(env, Value(0L)));
    TermWrapper* sum = makeSum(env, items);  // many elements: updated from the changes
    env.evaluationTarget = makeSum(env, {sum, makeMin(env, {x, y})});
    env.prepareUpdates();
    // y goes from 1 to 3 here and to 9 in the move, with no drain between them. The sum must see
    // one step from 1 to 9 and end at 2 + 9 = 11. Counting the step to 3 separately as well would
    // leave it 2 too high.
    env.setVariableValue(1, 3);
    EXPECT_EQ(env.evaluateMove(0, 1, false, false, false, 2, 9), 11.0 + 2.0);
    EXPECT_EQ(valueOf(sum->mainTerm), 11.0);
}

TEST(Evaluate, SetVariableValueChangesBothSidesWithoutEvaluating) {
    Env env(nullptr, nullptr, true);
    SmallModel m(env);
    // The drain makes evaluated true first, so the false found below is due to setVariableValue.
    // The target still shows 2 because nothing has run since the store.
    env.drain();
    env.setVariableValue(0, 6);
    EXPECT_FALSE(env.evaluated);
    EXPECT_EQ(valueOf(m.x->mainTerm), 6.0);
    EXPECT_EQ(valueOf(m.x->firstScenarioTerm()), 6.0);
    EXPECT_EQ(valueOf(m.target->mainTerm), 2.0);
}

// A target x / y that is undefined while y is 0.
struct QuotientModel {
    Env& env;
    TermWrapper* target;

    // Both variables start at 1, so the model is built with a defined quotient. A test makes it
    // undefined by giving 0 to the second variable.
    explicit QuotientModel(Env& e) : env(e) {
        TermWrapper* x = env.addVariable(0, true, 0, 10, 1);
        TermWrapper* y = env.addVariable(0, true, 0, 10, 1);
        target = makeBinaryWrapper(div, x, y);
        env.evaluationTarget = target;
        env.objective = target;
        env.prepareUpdates();
    }
};

TEST(UndefinedTargets, MainObjectiveWithCheckIsS3AndMarksTheStatusMalformed) {
    Env env;
    QuotientModel m(env);
    const double values[] = {1, 0};
    // The prefix of the message tells where the undefined value was noticed: S3 stands for an
    // evaluation with the check, S4 for one without it, S2 for the scenario side and S1 for the
    // getter. Of these, S1 and S3 also set the status to 1.
    EXPECT_EQ(runtimeErrorOf([&] { env.evaluate(values, false, true, false); }), undefinedMessage("S3:"));
    EXPECT_EQ(env.status, 1);
}

TEST(UndefinedTargets, MainObjectiveWithoutCheckIsS4AndKeepsTheStatus) {
    Env env;
    QuotientModel m(env);
    const double values[] = {1, 0};
    EXPECT_EQ(runtimeErrorOf([&] { env.evaluate(values, false, false, false); }), undefinedMessage("S4:"));
    EXPECT_EQ(env.status, 0);
    // The terms keep the values they reached.
    EXPECT_TRUE(m.target->mainTerm->value.isUndefined());
}

TEST(UndefinedTargets, ScenarioObjectiveIsS2) {
    Env env(nullptr, nullptr, true);
    QuotientModel m(env);
    const double values[] = {1, 0};
    EXPECT_EQ(runtimeErrorOf([&] { env.evaluateSampled(values); }), undefinedMessage("S2:"));
    EXPECT_EQ(env.status, 0);
}

TEST(UndefinedTargets, TargetGetterOfAnUndefinedMainTermIsS1) {
    Env env;
    QuotientModel m(env);
    env.setVariableValue(1, 0);
    // The drain itself accepts an undefined result. The error appears only when the target is
    // read.
    env.drain();
    EXPECT_EQ(runtimeErrorOf([&] { env.targetValue(false); }), undefinedMessage("S1:"));
    EXPECT_EQ(env.status, 1);
}

TEST(UndefinedTargets, AnUndefinedWeightedTargetIsReportedByTheResultThree) {
    Env env;
    QuotientModel m(env);
    env.weightedTarget = m.target;
    // The evaluation target is a defined constant, so only the weighted target can be undefined in
    // this test. With the check on, that case is reported by the return value 3 and the status and
    // not by an exception.
    env.evaluationTarget = makeConstant(env, Value(7L));
    env.prepareUpdates();
    const double values[] = {1, 0};
    EXPECT_EQ(env.evaluate(values, false, true, false), 3.0);
    EXPECT_EQ(env.status, 1);
    // The status is put back by hand so that the next evaluation, which runs without the check,
    // can be shown to leave it alone. That call returns the 7 and does not report the undefined
    // quotient.
    env.status = 0;
    EXPECT_EQ(env.evaluate(values, false, false, false), 7.0);
    EXPECT_EQ(env.status, 0);

    EXPECT_EQ(env.loadSolution(values, true), 3.0);
    const double defined[] = {6, 3};
    // The result 2 is the quotient 6 / 3 and not the 7 of the evaluation target.
    EXPECT_EQ(env.loadSolution(defined, true), 2.0);
}

// ------------------------------------------------------------ stochastic pass

TEST(StochasticPass, WalksTheSamplesOfAnInnerStageAndRefreshesTheLaterStage) {
    Env env(nullptr, nullptr, true);
    env.resolution = 4;
    env.activeScenarios = 1;  // 3 * 1 < 4: every sample is walked in the main environment
    env.stageCount = 2;
    // The storage per stage must be sized after stageCount is set and before the stage lists below
    // are indexed.
    env.resizeLevelStorage();
    TermWrapper* x = env.addVariable(1, true, 0, 100, 1);

    // A random data term of stage 0 that replays store 0.
    auto* d = new MutableData(&env, 0, Value(0L));
    d->deterministic = false;
    env.stores.push_back({{Value(1L), Value(2L), Value(3L), Value(4L)}, 0, true});
    // The entry pairs the position of a leaf with a store. The position is taken as the last leaf,
    // so this line has to follow the creation of d before another leaf is made.
    env.stageDataTerms[0].push_back({static_cast<int>(env.leaves.size()) - 1, 0});
    auto* s = new Nevora_Impl::Sum(&env, {d, x->mainTerm});
    // Store 1 collects s sample by sample for stage 1.
    env.stores.push_back({{}, 1, true});
    env.stageStores[0].push_back({s, 1});
    // A stage-1 node over x reads x through its stage copy.
    auto* later = new Nevora_Impl::Sum(&env, {x->mainTerm, new MutableData(&env, 1, Value(100L))});
    ASSERT_EQ(later->stage, 1);
    ASSERT_EQ(env.stageTransductors[1].size(), 1u);
    // A switch that sample 2 brings.
    std::vector<std::string> log;
    auto* listener = new termgraph_test::Listener(&env, &log, "switched");
    env.sampleSwitches[0][2].push_back({-1, listener, true});
    env.prepareUpdates();

    // Writing to the main term directly bypasses the scenario copy, which is enough here because
    // all samples are walked on the main side. The samples 1 to 4 plus 5 give 6 to 9, and the
    // later stage becomes 5 + 100.
    static_cast<Nevora_Impl::VariableTerm*>(x->mainTerm)->setValue(5);
    env.processUpdates(false);
    std::vector<double> collected;
    for (const Value& v : env.stores[1].samples) collected.push_back(v.toDouble());
    EXPECT_EQ(collected, (std::vector<double>{6, 7, 8, 9}));
    EXPECT_EQ(valueOf(later), 105.0);
    EXPECT_EQ(log, std::vector<std::string>{"switched:-1"});
    // A switch is used up when its sample is reached, so the second pass does not log it again.
    // After the walk the current sample is back at 0.
    EXPECT_TRUE(env.sampleSwitches[0][2].empty());
    EXPECT_EQ(env.currentSample, 0);
    EXPECT_TRUE(env.evaluated);

    // A second pass starts the collected store afresh.
    static_cast<Nevora_Impl::VariableTerm*>(x->mainTerm)->setValue(10);
    env.processUpdates(false);
    // The size stays 4 and does not grow to 8, so the old samples were dropped. The last one is
    // now 4 + 10 = 14.
    EXPECT_EQ(env.stores[1].samples.size(), 4u);
    EXPECT_EQ(env.stores[1].samples[3].toDouble(), 14.0);
    EXPECT_EQ(valueOf(later), 110.0);
}

TEST(StochasticPass, ReusesTheLiveScenariosWhenTheyAreAThirdOfTheSamplesOrMore) {
    Env env(nullptr, nullptr, true);
    env.resolution = 4;
    // Two live scenarios out of four samples satisfy 3 * 2 >= 4, so their results are reused in
    // place of walking all samples.
    env.activeScenarios = 2;
    env.stageCount = 2;
    env.resizeLevelStorage();
    env.activeScenarioSet->insert(0);
    env.activeScenarioSet->insert(1);
    TermWrapper* x = env.addVariable(1, true, 0, 100, 1);
    // A random data term: samples 10, 20, 30, 40; its live scenarios show
    // samples 0 and 1.
    env.stores.push_back({{Value(10L), Value(20L), Value(30L), Value(40L)}, 0, true});
    auto* r = new TermWrapper(&env);
    auto* d = new MutableData(&env, 0, Value(10L));
    d->deterministic = false;
    r->mainTerm = d;
    env.stageDataTerms[0].push_back({static_cast<int>(env.leaves.size()) - 1, 0});
    env.liveScenarioValues.emplace_back();
    // The same pointers go into the wrapper and into liveScenarioValues, in the same order.
    // Position i shows sample i, which matches the samples 0 and 1 entered in the active set
    // above.
    for (int i = 0; i < 2; ++i) {
        auto* live = new MutableData(env.scenarioEnv.get(), 0, env.stores[0].samples[static_cast<std::size_t>(i)]);
        live->deterministic = false;
        r->scenarioTerms.push_back(live);
        env.liveScenarioValues.back().push_back(live);
    }
    // The wrapper is registered only after its main term and scenario terms are complete, and
    // before the sum is built over it.
    env.registerWrapper(r);
    TermWrapper* s = makeSum(env, {r, x});
    env.stores.push_back({{}, 1, true});
    // Store 1 is linked to the main term of s by this map and by the stage list below. The
    // previous test, which reuses no live scenarios, needs the list alone.
    env.storeIndexByTerm[s->mainTerm] = 1;
    env.stageStores[0].push_back({s->mainTerm, 1});
    env.prepareUpdates();

    env.setVariableValue(0, 5);
    env.processUpdates(false);
    std::vector<double> collected;
    for (const Value& v : env.stores[1].samples) collected.push_back(v.toDouble());
    // Samples 0 and 1 come from the scenario environment, 2 and 3 from the
    // walk over the others.
    EXPECT_EQ(collected, (std::vector<double>{15, 25, 35, 45}));
    EXPECT_EQ(valueOf(s->firstScenarioTerm()), 15.0);
}

TEST(StochasticPass, SampledPassWithoutScenarioEnvironmentCannotWalkAnInnerStage) {
    Env env;
    env.resolution = 3;
    env.stageCount = 2;
    env.resizeLevelStorage();
    // With two stages, stage 0 is an inner one whose samples must be walked. A sampled pass would
    // do that in the scenario environment, which a deterministic environment does not have.
    EXPECT_EQ(runtimeErrorOf([&] { env.processUpdates(true); }),
              internalMessage("NEVORA ERROR! Please report error code 166 to ", "\n"));
}

// ------------------------------------------------------------ live scenarios

TEST(ResampleScenarios, DoesNothingWhenEverySampleIsLive) {
    Env env(nullptr, nullptr, true);
    env.resolution = env.activeScenarios;
    // Comparing the generator state proves that not even one random number was drawn, so later
    // draws are unaffected by this call.
    const std::mt19937 before = globalGenerator;
    env.resampleScenarios();
    EXPECT_EQ(globalGenerator, before);
    EXPECT_TRUE(env.activeScenarioSet->empty());
}

// The live scenarios that the next redraw chooses, found by making the same
// draws in the same order on a copy of the generator; `tookBlock` tells
// which of the two candidates won.
std::vector<int> predictedLiveScenarios(int resolution, int active, bool& tookBlock) {
    // The generator is saved here and restored before returning, so the redraw that follows
    // consumes the same numbers as this prediction.
    const std::mt19937 saved = globalGenerator;
    RandomSubset subset;
    subset.init(resolution, active);
    subset.draw();
    const int blocks = resolution / active;
    // With 50 samples and 4 live ones there are 12 blocks, numbered 0 to 11. If fewer than two
    // blocks fit, no number is drawn at all, and the draw after this one shifts accordingly.
    const int block = blocks >= 2 ? static_cast<int>(randomInt(static_cast<std::uint32_t>(blocks - 1))) : 0;
    // One 32-bit draw decides between the candidates: the upper half of its range selects the
    // block. Both candidates are prepared before this, so the number of draws does not depend on
    // the winner.
    tookBlock = globalGenerator() >= 0x80000000u;
    globalGenerator = saved;
    std::vector<int> live;
    // Block 3 of size 4 covers the samples 12 to 15. Samples left over behind the last full block
    // can be chosen through the subset only.
    for (int i = 0; i < active; ++i) live.push_back(tookBlock ? block * active + i : subset.chosen[static_cast<std::size_t>(i)]);
    return live;
}

TEST(ResampleScenarios, DrawsASubsetOrABlockAndLoadsTheLiveScenarioData) {
    Env env(nullptr, nullptr, true);
    env.resolution = 50;
    env.activeScenarios = 4;
    env.activeScenarioSet->reset(env.resolution, false);
    std::vector<Value> samples;
    // Sample k holds 100 + k, so the value found in a live term reveals which sample was loaded
    // into it.
    for (long k = 0; k < 50; ++k) samples.push_back(Value(100 + k));
    env.stores.push_back({samples, 0, true});
    env.stageDataTerms[0].push_back({0, 0});
    env.liveScenarioValues.emplace_back();
    for (int i = 0; i < 4; ++i) env.liveScenarioValues[0].push_back(new MutableData(env.scenarioEnv.get(), 0, Value(0L)));

    std::set<bool> branches;
    for (int round = 0; round < 20; ++round) {
        bool tookBlock = false;
        // The prediction has to come before the redraw, since the redraw advances the generator.
        const std::vector<int> expected = predictedLiveScenarios(50, 4, tookBlock);
        branches.insert(tookBlock);
        env.resampleScenarios();
        const std::vector<int> live(env.activeScenarioIds.begin(), env.activeScenarioIds.begin() + 4);
        EXPECT_EQ(live, expected);
        // The size must be 4 in every round: the set is refilled and does not accumulate the
        // choices of earlier rounds.
        EXPECT_EQ(env.activeScenarioSet->size, 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(env.activeScenarioSet->contains(live[static_cast<std::size_t>(i)]));
            EXPECT_EQ(valueOf(env.liveScenarioValues[0][static_cast<std::size_t>(i)]), 100.0 + live[static_cast<std::size_t>(i)]);
        }
    }
    EXPECT_EQ(branches.size(), 2u) << "both the block and the subset should occur in 20 draws";
}

TEST(ResampleScenarios, TheOnlyBlockIsTheFirstSamplesWhenLessThanTwoBlocksFit) {
    Env env(nullptr, nullptr, true);
    // 7 / 4 leaves one full block, the samples 0 to 3. The samples 4 to 6 belong to no block.
    env.resolution = 7;
    env.activeScenarios = 4;
    env.activeScenarioSet->reset(7, false);
    int blocksTaken = 0;
    for (int round = 0; round < 16; ++round) {
        bool tookBlock = false;
        const std::vector<int> expected = predictedLiveScenarios(7, 4, tookBlock);
        env.resampleScenarios();
        const std::vector<int> live(env.activeScenarioIds.begin(), env.activeScenarioIds.begin() + 4);
        EXPECT_EQ(live, expected);
        if (!tookBlock) continue;
        ++blocksTaken;
        EXPECT_EQ(live, (std::vector<int>{0, 1, 2, 3}));
    }
    // Without this check the test could pass although the block branch was never reached.
    EXPECT_GT(blocksTaken, 0);
}

// ------------------------------------------------------------ reciprocal

struct ReciprocalCase {
    Value in;
    Value out;
};

class Reciprocal : public ::testing::TestWithParam<ReciprocalCase> {};

TEST_P(Reciprocal, KeepsKindAndFlagAsTheEmptyAggregatesNeedThem) {
    const Value got = Nevora_Impl::reciprocalValue(GetParam().in);
    // The kind is compared as well as the number, because the long 1 and the double 1.0 would
    // otherwise count as equal.
    EXPECT_EQ(got.kind(), GetParam().out.kind());
    EXPECT_EQ(got.toDouble(), GetParam().out.toDouble());
    EXPECT_EQ(got.undefined, GetParam().out.undefined);
}

// The parameter is a copy, so the value passed in keeps its own flag.
Value undefinedValue(Value v) {
    v.undefined = 1;
    return v;
}

// The reciprocals of 1, -1 and true stay whole and are longs, while 2 becomes the double 0.5. A
// divisor as small as 5e-8 is treated like 0 and gives an undefined 1e8. An undefined input is
// still inverted, from 2 to 0.5, and keeps its flag.
INSTANTIATE_TEST_SUITE_P(Values, Reciprocal,
                         ::testing::Values(ReciprocalCase{Value(1L), Value(1L)}, ReciprocalCase{Value(-1L), Value(-1L)},
                                           ReciprocalCase{Value(true), Value(1L)},
                                           ReciprocalCase{Value(2L), Value(0.5)},
                                           ReciprocalCase{Value(-4L), Value(-0.25)},
                                           ReciprocalCase{Value(0L), undefinedValue(Value(1e8))},
                                           ReciprocalCase{Value(5e-8), undefinedValue(Value(1e8))},
                                           ReciprocalCase{Value(4.0), Value(0.25)},
                                           ReciprocalCase{undefinedValue(Value(2L)), undefinedValue(Value(0.5))}));

}  // namespace
}  // namespace env_tests
