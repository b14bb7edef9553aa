// Terms and vectors computed by user evaluators: which evaluator call each
// update makes and with what, how results reach the term and its parents, how
// failures of the evaluator leave the model, and incremental updates against
// full evaluations after random changes.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "stochastic/UserDefinedTerm.hpp"
#include "stochastic/UserInterfaces.hpp"
#include "tests/cpp/terms/TermTestSupport.hpp"

namespace {

using DataStructures::Value;
using Nevora_Impl::Env;
using Nevora_Impl::MutableData;
using Nevora_Impl::Term;
using Nevora_Impl::UserDefinedTerm;
using Nevora_Impl::UserDefinedVector;
using term_tests::drain;
using term_tests::makeLeaves;

// The arguments of one incremental call, kept as parallel lists: changed[i] is a feature slot, and
// oldValues[i] and newValues[i] are its values before and after.
struct IncrementalCall {
    std::vector<int> changed;
    std::vector<double> oldValues;
    std::vector<double> newValues;
};

// The sum of the features: in full from the arguments, incrementally from the
// differences against the last result. Logs every call.
class SumEvaluator : public Nevora::UserEvalTerm {
public:
    // Returned by every incremental() call, so a test can turn incremental work off before a term
    // is built or between two drains.
    bool answersIncremental = true;
    // Counts how often incremental() was asked, so a test can tell that the question is put even
    // when a full call follows anyway.
    int incrementalQuestions = 0;
    std::vector<std::vector<double>> fullCalls;
    std::vector<IncrementalCall> incrementalCalls;
    // Thrown by the next evaluate or inc_evaluate, then cleared.
    bool failNext = false;
    // Survives between calls. inc_evaluate only adds differences to it, so a wrong total carries
    // on until evaluate computes it afresh.
    double total = 0;

    // The failure check comes first, so a call that throws is not logged and leaves total as it
    // was.
    double evaluate(std::vector<double> args) override {
        failIfAsked();
        fullCalls.push_back(args);
        total = std::accumulate(args.begin(), args.end(), 0.0);
        return total;
    }
    // Moves total by new minus old for each listed slot. With a total of 23, slots {4, 1} going
    // from {0, 2} to {1, -5} add 1 and -7 and give 17.
    double inc_evaluate(std::vector<int> changed, std::vector<double> oldValues,
                        std::vector<double> newValues) override {
        failIfAsked();
        for (std::size_t i = 0; i < changed.size(); ++i) total += newValues[i] - oldValues[i];
        // The lists are moved away here, so the loop that reads them has to come first.
        incrementalCalls.push_back({std::move(changed), std::move(oldValues), std::move(newValues)});
        return total;
    }
    bool incremental() override {
        ++incrementalQuestions;
        return answersIncremental;
    }

private:
    // Clears the flag before throwing, so exactly one call fails and the next one succeeds without
    // help from the test.
    void failIfAsked() {
        if (!failNext) return;
        failNext = false;
        throw std::domain_error("evaluator failed");
    }
};

// Answers incremental() with true but keeps the interface's inc_evaluate.
class FullOnlyEvaluator : public Nevora::UserEvalTerm {
public:
    // Uses the first feature alone. The at() call throws for an empty feature list instead of
    // reading past its end.
    double evaluate(std::vector<double> args) override { return args.at(0); }
    bool incremental() override { return true; }
};

// Ignores its features and returns a preset number, so a test decides by itself whether an update
// changes the term's value. As it refuses incremental work, each call it serves is counted in
// fullCalls.
class ConstantEvaluator : public Nevora::UserEvalTerm {
public:
    // Can be set between drains; the next full call returns the new number.
    double result;
    int fullCalls = 0;
    explicit ConstantEvaluator(double result) : result(result) {}
    double evaluate(std::vector<double>) override {
        ++fullCalls;
        return result;
    }
    bool incremental() override { return false; }
};

// Returns the doubles 1, 2, ..., n, where slot i holds i + 1. Expected values below build on their
// sum n(n + 1) / 2: 6 for three features, 45 for nine, 55 for ten.
std::vector<Value> doubles(int n) {
    std::vector<Value> values;
    for (int i = 0; i < n; ++i) values.emplace_back(1.0 + i);
    return values;
}

// Construction alone is tested here; no drain runs.
TEST(UserDefinedTerm, FirstValueComesFromAFullEvaluationAndIsNoChange) {
    Env env;
    std::vector<MutableData*> f;
    SumEvaluator evaluator;
    // Every kind reaches the evaluator as a double.
    auto* term = new UserDefinedTerm(&env, makeLeaves(env, f, {Value(true), Value(3L), Value(2.5)}), &evaluator);
    // The constructor asks the question too, although its first pass has to be a full one. Later
    // counts therefore start from one.
    EXPECT_EQ(evaluator.incrementalQuestions, 1);
    ASSERT_EQ(evaluator.fullCalls.size(), 1u);
    // The bool true arrives as 1.0 and the integer 3 as 3.0, in slot order, which makes the sum
    // 6.5.
    EXPECT_EQ(evaluator.fullCalls[0], (std::vector<double>{1.0, 3.0, 2.5}));
    EXPECT_TRUE(term->value.isDouble());
    EXPECT_EQ(term->value.doubleRef(), 6.5);
    // The previous value equals the first value, so a node reading both sees no difference after
    // construction.
    EXPECT_EQ(term->previousValue.doubleRef(), 6.5);
    EXPECT_EQ(term->lastResult.doubleRef(), 6.5);
    EXPECT_EQ(term->level, 1);
    EXPECT_TRUE(term->deterministic);
    EXPECT_TRUE(term->changedChildren.empty());
}

// One random feature next to a fixed one is enough to make the term random.
TEST(UserDefinedTerm, ARandomFeatureMakesTheTermRandom) {
    Env env;
    SumEvaluator evaluator;
    auto* random = new MutableData(&env, 0, Value(1.0));
    // Cleared before the term is constructed over this leaf.
    random->deterministic = false;
    auto* term = new UserDefinedTerm(&env, {new MutableData(&env, 0, Value(2.0)), random}, &evaluator);
    EXPECT_FALSE(term->deterministic);
}

// One row of the routing table: how many features the term has, how many of them change before the
// drain, and whether an incremental call is expected.
struct RouteCase {
    int features;
    int changes;
    bool incremental;
};

class UpdateRoute : public ::testing::TestWithParam<RouteCase> {};

// Incremental while the changes are at most a third of the features (integer
// division) and the evaluator agrees; full otherwise. incremental() is asked
// on every update.
TEST_P(UpdateRoute, ChoosesIncrementalOrFullCall) {
    const RouteCase& c = GetParam();
    Env env;
    std::vector<MutableData*> f;
    SumEvaluator evaluator;
    auto* term = new UserDefinedTerm(&env, makeLeaves(env, f, doubles(c.features)), &evaluator);
    // Changes the last features, one report for each, to 10, 20 and so on. With five features and
    // two changes, slot 4 becomes 10 and slot 3 becomes 20.
    for (int i = 0; i < c.changes; ++i) f[c.features - 1 - i]->setValue(Value(10.0 * (i + 1)));
    drain(env);
    // One question comes from construction and one from the drain. All changes of a round are
    // taken in by a single update.
    EXPECT_EQ(evaluator.incrementalQuestions, 2);
    if (c.incremental) {
        // The one full call is the one construction made.
        ASSERT_EQ(evaluator.fullCalls.size(), 1u);
        ASSERT_EQ(evaluator.incrementalCalls.size(), 1u);
        EXPECT_EQ(static_cast<int>(evaluator.incrementalCalls[0].changed.size()), c.changes);
    } else {
        // Construction and the drain each made a full call.
        EXPECT_EQ(evaluator.fullCalls.size(), 2u);
        EXPECT_TRUE(evaluator.incrementalCalls.empty());
    }
    // Added up from the leaves themselves, so the same value is demanded whichever route was
    // taken.
    double expected = 0;
    for (MutableData* leaf : f) expected += leaf->value.toDouble();
    EXPECT_DOUBLE_EQ(term->value.toDouble(), expected);
    EXPECT_TRUE(term->changedChildren.empty());
}

// The limit is features / 3, rounded down. Five features allow one change, six allow two and nine
// allow three; the neighbouring cases go one change over. With two features the limit is 0, so
// even a single change brings a full call.
INSTANTIATE_TEST_SUITE_P(Routes, UpdateRoute,
                         ::testing::Values(RouteCase{5, 1, true}, RouteCase{5, 2, false}, RouteCase{6, 2, true},
                                           RouteCase{4, 2, false}, RouteCase{9, 3, true}, RouteCase{9, 4, false},
                                           RouteCase{2, 1, false}));

// Seven features allow two changes (7 / 3 = 2), so both reports travel in one incremental call.
// The start value is 1 + 2 + 3 + 4 + 0 + 6 + 7 = 23.
TEST(UserDefinedTerm, IncrementalCallCarriesSlotsWithOldAndNewValues) {
    Env env;
    std::vector<MutableData*> f;
    SumEvaluator evaluator;
    auto* term = new UserDefinedTerm(&env, makeLeaves(env, f, {Value(1.0), Value(2L), Value(3.0), Value(4.0),
                                                                Value(false), Value(6.0), Value(7.0)}),
                                     &evaluator);
    // The higher slot changes first, which lets the test tell report order from slot order.
    f[4]->setValue(Value(true));
    f[1]->setValue(Value(-5L));
    drain(env);
    ASSERT_EQ(evaluator.incrementalCalls.size(), 1u);
    const IncrementalCall& call = evaluator.incrementalCalls[0];
    // In report order.
    EXPECT_EQ(call.changed, (std::vector<int>{4, 1}));
    // Bools and integers are passed as doubles here as well: false becomes 0.0 and the integer 2
    // becomes 2.0.
    EXPECT_EQ(call.oldValues, (std::vector<double>{0.0, 2.0}));
    EXPECT_EQ(call.newValues, (std::vector<double>{1.0, -5.0}));
    // The result is the new value, not a difference.
    EXPECT_EQ(term->value.doubleRef(), 17.0);
    // The value before the update stays readable: 23, of which the call took 17 by adding 1 and
    // subtracting 7.
    EXPECT_EQ(term->previousValue.doubleRef(), 23.0);
}

// A slot is entered once per report, without merging. Two entries stay within the limit of three
// for nine features, so the call is incremental.
TEST(UserDefinedTerm, AFeatureReportedTwiceIsListedTwice) {
    Env env;
    std::vector<MutableData*> f;
    SumEvaluator evaluator;
    auto* term = new UserDefinedTerm(&env, makeLeaves(env, f, doubles(9)), &evaluator);
    // Two reports of slot 2 before the node updates, each after its own store.
    f[2]->storeValue(Value(10.0));
    term->childChanged(2);
    f[2]->storeValue(Value(20.0));
    term->childChanged(2);
    drain(env);
    ASSERT_EQ(evaluator.incrementalCalls.size(), 1u);
    const IncrementalCall& call = evaluator.incrementalCalls[0];
    EXPECT_EQ(call.changed, (std::vector<int>{2, 2}));
    // Both entries show the leaf's latest pair, 10 and 20. The values are read when the node
    // updates, not when a change is reported; otherwise the first entry would show the initial 3.
    EXPECT_EQ(call.oldValues, (std::vector<double>{10.0, 10.0}));
    EXPECT_EQ(call.newValues, (std::vector<double>{20.0, 20.0}));
}

// One change among ten features is well within the limit of three, so the evaluator's refusal is
// the only reason for the full calls.
TEST(UserDefinedTerm, AnEvaluatorThatRefusesIncrementalWorkGetsFullCalls) {
    Env env;
    std::vector<MutableData*> f;
    SumEvaluator evaluator;
    evaluator.answersIncremental = false;
    auto* term = new UserDefinedTerm(&env, makeLeaves(env, f, doubles(10)), &evaluator);
    for (int round = 1; round <= 3; ++round) {
        f[round]->setValue(Value(100.0 * round));
        drain(env);
    }
    // One call from construction and one from each of the three rounds.
    EXPECT_EQ(evaluator.fullCalls.size(), 4u);
    EXPECT_TRUE(evaluator.incrementalCalls.empty());
    // Round 3 wrote 300 to slot 3, and the last full call received it in that place.
    EXPECT_EQ(evaluator.fullCalls.back()[3], 300.0);
    // Slots 1 to 3 held 2, 3 and 4 out of a sum of 55. Replacing them with 100, 200 and 300 gives
    // 646.
    EXPECT_DOUBLE_EQ(term->value.toDouble(), 55.0 - 2 - 3 - 4 + 100 + 200 + 300);
}

// Calls the node's methods directly instead of draining, and checks what they return.
TEST(UserDefinedTerm, UpdateAndReevaluateReturnTheNewValue) {
    Env env;
    std::vector<MutableData*> f;
    SumEvaluator evaluator;
    auto* term = new UserDefinedTerm(&env, makeLeaves(env, f, doubles(3)), &evaluator);
    f[0]->storeValue(Value(11.0));
    term->childChanged(0);
    // One change among three features would allow an incremental call, but the argument true asks
    // for a full pass: 11 + 2 + 3 = 16.
    EXPECT_EQ(term->update(true).doubleRef(), 16.0);
    EXPECT_EQ(evaluator.fullCalls.size(), 2u);
    f[1]->storeValue(Value(12.0));
    // No childChanged precedes this call. reevaluate reads all features itself and so finds the
    // stored 12: 11 + 12 + 3 = 26.
    EXPECT_EQ(term->reevaluate().doubleRef(), 26.0);
    EXPECT_EQ(evaluator.fullCalls.size(), 3u);
    EXPECT_TRUE(term->changedChildren.empty());
}

// The term takes whatever the incremental call returns, without checking it against the features.
TEST(UserDefinedTerm, ADefaultIncrementalResultBecomesTheValue) {
    Env env;
    std::vector<MutableData*> f;
    FullOnlyEvaluator evaluator;
    auto* term = new UserDefinedTerm(&env, makeLeaves(env, f, doubles(6)), &evaluator);
    EXPECT_EQ(term->value.doubleRef(), 1.0);
    f[5]->setValue(Value(50.0));
    drain(env);
    // One change among six goes to the interface's own inc_evaluate, whose result here is 0. A
    // full call would have returned slot 0, which is still 1.
    EXPECT_EQ(term->value.doubleRef(), 0.0);
}

// One change among six would qualify for incremental work, so the full call after activation is
// due to the activation itself.
TEST(UserDefinedTerm, AJustActivatedTermMakesAFullPass) {
    Env env;
    std::vector<MutableData*> f;
    SumEvaluator evaluator;
    auto* term = new UserDefinedTerm(&env, makeLeaves(env, f, doubles(6)), &evaluator);
    term->deactivate();
    // Changed while the term is deactivated. The drain that follows must not call the evaluator,
    // which the unchanged count of full calls confirms.
    f[0]->setValue(Value(40.0));
    drain(env);
    EXPECT_EQ(evaluator.fullCalls.size(), 1u);
    // Activation does not finish the work by itself: the drain after it makes the full call and
    // brings the state to Normal.
    term->activate();
    drain(env);
    EXPECT_EQ(evaluator.fullCalls.size(), 2u);
    EXPECT_EQ(term->state, Nevora_Impl::Composite::Normal);
    // The change made during the pause is included: 40 + 2 + 3 + 4 + 5 + 6 = 60.
    EXPECT_EQ(term->value.doubleRef(), 60.0);
    // Back to incremental work.
    f[1]->setValue(Value(42.0));
    drain(env);
    EXPECT_EQ(evaluator.incrementalCalls.size(), 1u);
    // Slot 1 goes from 2 to 42, which moves the evaluator's total from 60 to 100. This only works
    // because the full pass has reset that total.
    EXPECT_EQ(term->value.doubleRef(), 100.0);
}

// Changes wait in the queue when the term is deactivated; the drain reaches
// it while it is deactivated, and it must still be taken for unsubscribed.
TEST(UserDefinedTerm, ATermDeactivatedWithChangesQueuedFollowsItsFeaturesAfterActivation) {
    Env env;
    std::vector<MutableData*> f;
    SumEvaluator evaluator;
    auto* term = new UserDefinedTerm(&env, makeLeaves(env, f, doubles(6)), &evaluator);
    // These reports put the term in the queue, and it is deactivated before any drain. The
    // evaluator therefore never sees these tens as long as the term is away.
    for (int i = 0; i < 3; ++i) f[i]->setValue(Value(10.0));
    term->deactivate();
    // Slot 0 goes from 10 to 20 while the term is deactivated, so the term gets no usable report
    // of this step.
    f[0]->setValue(Value(20.0));
    drain(env);
    // Reaching the node through the queue must not bring it back to work; only activate() may do
    // that.
    EXPECT_EQ(term->state, Nevora_Impl::Composite::Deactivated);
    // A second change during the pause, this time after the drain that passed the deactivated
    // term.
    f[3]->setValue(Value(30.0));
    term->activate();
    drain(env);
    // Slots 0 to 3 hold 20, 10, 10 and 30, and slots 4 and 5 still hold 5 and 6. The sum 81 needs
    // every change made before and during the pause.
    EXPECT_EQ(term->value.doubleRef(), 20.0 + 10 + 10 + 30 + 5 + 6);
    // Shows that the term follows its features again: slot 4 falls from 5 to 0 and the value from
    // 81 to 76.
    f[4]->setValue(Value(0.0));
    drain(env);
    EXPECT_EQ(term->value.doubleRef(), 20.0 + 10 + 10 + 30 + 0 + 6);
    // An old value of 10 would belong to the step of slot 0 from 10 to 20. The evaluator never had
    // that 10 in its total, so applying the difference would give a wrong sum.
    for (const IncrementalCall& call : evaluator.incrementalCalls)
        for (std::size_t i = 0; i < call.changed.size(); ++i)
            EXPECT_NE(call.oldValues[i], 10.0) << "a change the term did not hear of";
}

// The parent is informed by comparing results, not by counting updates: its evaluator runs again
// only if the inner result differs from the one before.
TEST(UserDefinedTerm, ParentsHearOfEveryChangeOfTheResult) {
    Env env;
    std::vector<MutableData*> f;
    ConstantEvaluator inner(5.0);
    ConstantEvaluator outer(0.0);
    auto* term = new UserDefinedTerm(&env, makeLeaves(env, f, doubles(2)), &inner);
    auto* parent = new UserDefinedTerm(&env, {term}, &outer);
    // One level above its feature, which itself stands at level 1 over the leaves.
    EXPECT_EQ(parent->level, 2);
    f[0]->setValue(Value(9.0));
    drain(env);
    EXPECT_EQ(inner.fullCalls, 2);
    // The inner term was updated but returned 5 again, so the outer evaluator still has only its
    // construction call.
    EXPECT_EQ(outer.fullCalls, 1);
    f[0]->setValue(Value(10.0));
    drain(env);
    EXPECT_EQ(outer.fullCalls, 1);  // the same result
    // A very small step on purpose: the comparison has no tolerance, so a difference of 1e-9 must
    // reach the parent.
    inner.result = 5.0 + 1e-9;
    f[0]->setValue(Value(11.0));
    drain(env);
    EXPECT_EQ(outer.fullCalls, 2);
}

// A failure does not stop the drain for the nodes beside it: the first
// failure leaves once every other queued node is up to date, and each node
// that failed waits in the queue for a full call.
TEST(UserDefinedTerm, AFailedCallLeavesTheOtherNodesUpToDate) {
    Env env;
    std::vector<MutableData*> f;
    // All three terms read the same leaves, so one change puts all of them in the queue for the
    // same drain.
    const std::vector<Term*> features = makeLeaves(env, f, doubles(3));
    SumEvaluator first;
    SumEvaluator second;
    auto* failing = new UserDefinedTerm(&env, features, &first);
    auto* alsoFailing = new UserDefinedTerm(&env, features, &second);
    SumEvaluator plain;
    // This term is served by full calls, while the two failing ones get an incremental call, as
    // one change among three features allows.
    plain.answersIncremental = false;
    auto* beside = new UserDefinedTerm(&env, features, &plain);
    f[0]->setValue(Value(10.0));
    first.failNext = true;
    second.failNext = true;
    // A try block instead of EXPECT_THROW, because the message is checked too.
    try {
        drain(env);
        FAIL() << "no error";
    } catch (const std::domain_error& error) {
        EXPECT_STREQ(error.what(), "evaluator failed");
    }
    // Updated in the same drain in which the other two failed: 10 + 2 + 3 = 15.
    EXPECT_EQ(beside->value.doubleRef(), 10.0 + 2 + 3);
    // Both failed terms still show the sum of the initial features, 1 + 2 + 3 = 6.
    EXPECT_EQ(failing->value.doubleRef(), 6.0);
    EXPECT_EQ(alsoFailing->value.doubleRef(), 6.0);
    // A failed node goes back to the queue, while the one that succeeded has left it.
    EXPECT_TRUE(env.queuedComposites->contains(failing->index));
    EXPECT_TRUE(env.queuedComposites->contains(alsoFailing->index));
    EXPECT_FALSE(env.queuedComposites->contains(beside->index));
    drain(env);
    // No feature has changed since the failure. Being queued is enough for the retry, and failNext
    // has cleared itself, so both calls succeed.
    EXPECT_EQ(failing->value.doubleRef(), 15.0);
    EXPECT_EQ(alsoFailing->value.doubleRef(), 15.0);
}

// Two changes among nine features are within the limit of three, so the call that fails is an
// incremental one.
TEST(UserDefinedTerm, AFailedCallKeepsTheValueAndRebuildsAtTheNextDrain) {
    Env env;
    std::vector<MutableData*> f;
    SumEvaluator evaluator;
    auto* term = new UserDefinedTerm(&env, makeLeaves(env, f, doubles(9)), &evaluator);
    // Reads the term, so its count shows when a new value of the term has been passed on.
    ConstantEvaluator reader(0.0);
    new UserDefinedTerm(&env, {term}, &reader);
    f[0]->setValue(Value(10.0));
    f[1]->setValue(Value(20.0));
    evaluator.failNext = true;
    // Suppose the evaluator took in part of the changes before it failed.
    evaluator.total = -1000;
    EXPECT_THROW(drain(env), std::domain_error);
    // Value and last result keep the sum 45 from construction, and both slots stay listed as
    // pending.
    EXPECT_EQ(term->value.doubleRef(), 45.0);
    EXPECT_EQ(term->lastResult.doubleRef(), 45.0);
    EXPECT_EQ(term->changedChildren, (std::vector<int>{0, 1}));
    // Marks that the next update must be a full one, whatever the number of changes.
    EXPECT_TRUE(term->rebuildDue);
    // Queued again: the next drain makes a full call although no feature
    // changed since, and the reader hears of the new value.
    drain(env);
    // The failed call was never logged, so an empty list here means that the retry did not take
    // the incremental route either.
    EXPECT_TRUE(evaluator.incrementalCalls.empty());
    ASSERT_EQ(evaluator.fullCalls.size(), 2u);
    // Slot 0 rose from 1 to 10 and slot 1 from 2 to 20: 45 + 9 + 18 = 72.
    EXPECT_EQ(term->value.doubleRef(), 45.0 + 9 + 18);
    EXPECT_TRUE(term->changedChildren.empty());
    EXPECT_FALSE(term->rebuildDue);
    // Once at construction and once for the new value. The failed drain gave the reader no reason
    // to run.
    EXPECT_EQ(reader.fullCalls, 2);
    // Then incremental work again.
    f[2]->setValue(Value(30.0));
    drain(env);
    ASSERT_EQ(evaluator.incrementalCalls.size(), 1u);
    EXPECT_EQ(evaluator.incrementalCalls[0].changed, (std::vector<int>{2}));
    // Slot 2 rises from 3 to 30, so 72 becomes 99. The incremental result is right again because
    // the rebuild has restored the evaluator's total.
    EXPECT_EQ(term->value.doubleRef(), 45.0 + 9 + 18 + 27);
}

// When a constructor throws, the new expression releases the memory. Nothing in the model may
// still point to the term afterwards, which the checks below go through one by one.
TEST(UserDefinedTerm, AFailedFirstCallWithdrawsTheTerm) {
    Env env;
    std::vector<MutableData*> f;
    SumEvaluator evaluator;
    evaluator.failNext = true;
    std::vector<Term*> features = makeLeaves(env, f, doubles(3));
    // Taken after the leaves exist, so the difference below comes from the failed term alone.
    const std::size_t composites = env.composites.size();
    EXPECT_THROW(new UserDefinedTerm(&env, features, &evaluator), std::domain_error);
    // The failed term's place in the list remains but holds null, so the list is one longer than
    // before and code that walks it has to expect null entries.
    ASSERT_EQ(env.composites.size(), composites + 1);
    EXPECT_EQ(env.composites.back(), nullptr);
    // No leaf keeps a subscription to the term that is gone.
    for (MutableData* leaf : f) EXPECT_EQ(leaf->subscribers->count, 0);
    // The features notify nobody, and a new term over them works.
    f[0]->setValue(Value(7.0));
    drain(env);
    auto* term = new UserDefinedTerm(&env, features, &evaluator);
    // Built over the same leaves with the same evaluator, which no longer fails: 7 + 2 + 3 = 12.
    EXPECT_EQ(term->value.doubleRef(), 12.0);
}

// Random changes of random features, in rounds of one to all of them:
// after every drain the incremental term shows the value of a full
// evaluation of the same features.
TEST(UserDefinedTerm, IncrementalUpdatesMatchFullEvaluations) {
    // A new seed for each run. It is printed first and repeated in the failure messages, so a
    // failing run can be repeated with it.
    const unsigned seed = std::random_device{}();
    std::cout << "UserDefinedTerm oracle seed " << seed << "\n";
    std::mt19937 random(seed);
    for (int model = 0; model < 20; ++model) {
        Env env;
        // Starts at one feature, so models too small for incremental work (n / 3 = 0 for one and
        // two features) occur as well.
        const int n = std::uniform_int_distribution<int>(1, 30)(random);
        std::vector<Value> initial;
        for (int i = 0; i < n; ++i) {
            // Slots take turns as bool, integer and double. The changes below keep to the same
            // pattern, so a slot never changes its kind.
            const int kind = i % 3;
            initial.push_back(kind == 0 ? Value(i % 2 == 0) : kind == 1 ? Value(static_cast<long>(i)) : Value(0.5 * i));
        }
        std::vector<MutableData*> f;
        SumEvaluator incremental;
        SumEvaluator full;
        // The oracle shares the leaves but gets only full calls, so no error can build up in it
        // from round to round.
        full.answersIncremental = false;
        auto* term = new UserDefinedTerm(&env, makeLeaves(env, f, initial), &incremental);
        auto* oracle = new UserDefinedTerm(&env, std::vector<Term*>(f.begin(), f.end()), &full);
        for (int round = 0; round < 50; ++round) {
            // Up to half of the feature count. This goes past the limit of a third, so larger
            // models take both routes, and a slot may be drawn more than once.
            const int changes = std::uniform_int_distribution<int>(1, std::max(1, n / 2))(random);
            for (int c = 0; c < changes; ++c) {
                const int i = std::uniform_int_distribution<int>(0, n - 1)(random);
                const int draw = std::uniform_int_distribution<int>(-20, 20)(random);
                const Value v = i % 3 == 0 ? Value(draw > 0) : i % 3 == 1 ? Value(static_cast<long>(draw))
                                                                          : Value(draw / 4.0);
                f[i]->setValue(v);
            }
            drain(env);
            ASSERT_NEAR(term->value.toDouble(), oracle->value.toDouble(), 1e-9)
                << "seed " << seed << ", model " << model << ", round " << round;
        }
        // From three features on, the limit is at least one change, so 50 rounds should contain an
        // incremental call. Without this check the test could pass on full calls alone.
        EXPECT_FALSE(incremental.incrementalCalls.empty() && n >= 3) << "seed " << seed;
    }
}

// ---------------------------------------------------------------- vectors

// Outputs: twice each feature. Logs its calls; the next result can be set.
class DoublingEvaluator : public Nevora::UserEvalVector {
public:
    bool answersIncremental = true;
    int fullCalls = 0;
    std::vector<IncrementalCall> incrementalCalls;
    // When set, returned by the next call instead of the doubled features.
    std::optional<std::vector<double>> nextFull;
    // The incremental counterpart: output indices and their values, returned as they are, even if
    // they do not fit the vector.
    std::optional<std::pair<std::vector<int>, std::vector<double>>> nextIncremental;

    std::vector<double> recompute(std::vector<double> args) override {
        ++fullCalls;
        // The exchange empties the preset while handing it out, so it serves one call and the next
        // call doubles the features again.
        if (nextFull) return *std::exchange(nextFull, std::nullopt);
        for (double& x : args) x *= 2;
        return args;
    }
    std::pair<std::vector<int>, std::vector<double>> inc_recompute(std::vector<int> changed,
                                                                   std::vector<double> oldValues,
                                                                   std::vector<double> newValues) override {
        // Copies the lists instead of moving them, because changed and newValues are still needed
        // for the result.
        incrementalCalls.push_back({changed, oldValues, newValues});
        if (nextIncremental) return *std::exchange(nextIncremental, std::nullopt);
        std::vector<double> values;
        for (double x : newValues) values.push_back(2 * x);
        // Output i depends on feature i alone, so the changed feature slots can serve as output
        // indices.
        return {changed, values};
    }
    bool incremental() override { return answersIncremental; }
};

// Reads the outputs in index order as doubles, for comparison with a whole list at once.
std::vector<double> outputValues(const UserDefinedVector& vector) {
    std::vector<double> values;
    for (const MutableData* output : vector.outputs) values.push_back(output->value.toDouble());
    return values;
}

TEST(UserDefinedVector, CreationSetsOutputsAboveTheNode) {
    Env env;
    std::vector<MutableData*> f;
    DoublingEvaluator evaluator;
    // The last argument is the number of outputs. It is given separately and need not equal the
    // number of features.
    UserDefinedVector* vector = Nevora_Impl::makeUserDefinedVector(&env, makeLeaves(env, f, doubles(4)), &evaluator, 4);
    EXPECT_EQ(evaluator.fullCalls, 1);
    EXPECT_EQ(outputValues(*vector), (std::vector<double>{2, 4, 6, 8}));
    EXPECT_TRUE(vector->result.isBool());
    // The node's own result is just a false; the numbers are found in its outputs.
    EXPECT_FALSE(vector->result.boolRef());
    EXPECT_TRUE(vector->deterministic);
    for (const MutableData* output : vector->outputs) {
        EXPECT_EQ(output->level, vector->level + 1);
        EXPECT_TRUE(output->deterministic);
    }
}

TEST(UserDefinedVector, OutputsOfARandomVectorAreRandom) {
    Env env;
    DoublingEvaluator evaluator;
    auto* random = new MutableData(&env, 0, Value(1.0));
    random->deterministic = false;
    // The same leaf fills both feature slots, which is allowed. Its randomness passes to the node
    // and on to both outputs.
    UserDefinedVector* vector = Nevora_Impl::makeUserDefinedVector(&env, {random, random}, &evaluator, 2);
    EXPECT_FALSE(vector->deterministic);
    for (const MutableData* output : vector->outputs) EXPECT_FALSE(output->deterministic);
}

// Outputs left out would keep values that no longer follow the features.
TEST(UserDefinedVector, AShortListIsRefusedAtCreation) {
    Env env;
    std::vector<MutableData*> f;
    DoublingEvaluator evaluator;
    // Replaces the result of the call made during creation, since that is the first call this
    // evaluator serves.
    evaluator.nextFull = std::vector<double>{5.0};
    try {
        Nevora_Impl::makeUserDefinedVector(&env, makeLeaves(env, f, doubles(3)), &evaluator, 3);
        FAIL() << "a result of one number for three outputs was taken";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "UserEvalVector.recompute must return 3 numbers, one per output of the vector, got 1\n");
    }
}

// The evaluator decides which outputs an incremental call touches; the node adds none from the
// list of changed features.
TEST(UserDefinedVector, AnIncrementalResultSetsTheNamedOutputsOnly) {
    Env env;
    std::vector<MutableData*> f;
    DoublingEvaluator evaluator;
    UserDefinedVector* vector = Nevora_Impl::makeUserDefinedVector(&env, makeLeaves(env, f, doubles(6)), &evaluator, 6);
    ConstantEvaluator reader(0.0);
    new UserDefinedTerm(&env, {vector->outputs[2], vector->outputs[4]}, &reader);
    // Feature 0 changes, yet the evaluator names output 2. Output 0 must therefore stay at 2 and
    // not become -2.
    evaluator.nextIncremental = std::pair{std::vector<int>{2}, std::vector<double>{7.5}};
    f[0]->setValue(Value(-1.0));
    drain(env);
    ASSERT_EQ(evaluator.incrementalCalls.size(), 1u);
    EXPECT_EQ(evaluator.incrementalCalls[0].changed, (std::vector<int>{0}));
    EXPECT_EQ(outputValues(*vector), (std::vector<double>{2, 4, 7.5, 8, 10, 12}));
    // The output write reached the reader of output 2.
    EXPECT_EQ(reader.fullCalls, 2);
    EXPECT_TRUE(vector->changedChildren.empty());
}

TEST(UserDefinedVector, ManyChangesOrARefusingEvaluatorBringAFullCall) {
    Env env;
    std::vector<MutableData*> f;
    DoublingEvaluator evaluator;
    UserDefinedVector* vector = Nevora_Impl::makeUserDefinedVector(&env, makeLeaves(env, f, doubles(4)), &evaluator, 4);
    // Two changes among four features exceed the limit of one (4 / 3 = 1).
    f[0]->setValue(Value(10.0));
    f[1]->setValue(Value(20.0));
    drain(env);
    EXPECT_EQ(evaluator.fullCalls, 2);
    evaluator.answersIncremental = false;
    // A single change would be within the limit, so this time the refusal brings the full call.
    f[3]->setValue(Value(40.0));
    drain(env);
    EXPECT_EQ(evaluator.fullCalls, 3);
    EXPECT_TRUE(evaluator.incrementalCalls.empty());
    // Slot 2 was never changed and still gives 6.
    EXPECT_EQ(outputValues(*vector), (std::vector<double>{20, 40, 6, 80}));
}

// One ill-fitting result and the message it must cause. If incremental is set, the pair in changes
// is returned; otherwise the list in full is, and the other field is unused.
struct MisfitCase {
    std::string name;
    bool incremental;
    std::vector<double> full;
    std::pair<std::vector<int>, std::vector<double>> changes;
    std::string message;
};

class MisfitResult : public ::testing::TestWithParam<MisfitCase> {};

// A result that names outputs the vector does not have is refused before any
// output changes, and the pending changes stay for the next update.
TEST_P(MisfitResult, IsRefusedAndChangesNothing) {
    const MisfitCase& c = GetParam();
    Env env;
    std::vector<MutableData*> f;
    DoublingEvaluator evaluator;
    UserDefinedVector* vector = Nevora_Impl::makeUserDefinedVector(&env, makeLeaves(env, f, doubles(3)), &evaluator, 3);
    // Taken after creation, which used ordinary results: 2, 4, 6.
    const std::vector<double> before = outputValues(*vector);
    if (c.incremental)
        evaluator.nextIncremental = c.changes;
    else
        evaluator.nextFull = c.full;
    // One change among three features is within the limit, so this answer alone decides which of
    // the two calls is made.
    evaluator.answersIncremental = c.incremental;
    f[0]->setValue(Value(100.0));
    try {
        drain(env);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), c.message);
    }
    // Holds for partly valid results too. With indices {1, 3}, output 1 exists but must not be
    // written, because index 3 is checked before any write.
    EXPECT_EQ(outputValues(*vector), before);
    EXPECT_EQ(vector->changedChildren, (std::vector<int>{0}));
    // The next drain recomputes everything.
    evaluator.answersIncremental = true;
    // The preset was used up by the refused call, so the retry gets doubled features. It must be a
    // full call although the evaluator now accepts incremental work.
    const int fullCalls = evaluator.fullCalls;
    drain(env);
    EXPECT_EQ(evaluator.fullCalls, fullCalls + 1);
    // Only feature 0 has changed, to 100, so its output is 200 and the others stay at 4 and 6.
    EXPECT_EQ(outputValues(*vector), (std::vector<double>{200, 4, 6}));
}

// Both kinds of call are covered. Full lists must have exactly three numbers. For incremental
// results, 3 is the first index past the outputs, and the two lists must be equally long in either
// direction.
INSTANTIATE_TEST_SUITE_P(
    Results, MisfitResult,
    ::testing::Values(
        MisfitCase{"TooManyValues", false, {1, 2, 3, 4}, {},
                   "UserEvalVector.recompute must return 3 numbers, one per output of the vector, got 4\n"},
        MisfitCase{"TooFewValues", false, {1}, {},
                   "UserEvalVector.recompute must return 3 numbers, one per output of the vector, got 1\n"},
        MisfitCase{"NoValues", false, {}, {},
                   "UserEvalVector.recompute must return 3 numbers, one per output of the vector, got 0\n"},
        MisfitCase{"IndexBeyondTheOutputs", true, {}, {{1, 3}, {1.0, 2.0}},
                   "The user-defined vector evaluator returned an output index outside the vector's outputs.\n"},
        MisfitCase{"NegativeIndex", true, {}, {{-1}, {1.0}},
                   "The user-defined vector evaluator returned an output index outside the vector's outputs.\n"},
        MisfitCase{"FewerValuesThanIndices", true, {}, {{0, 1}, {1.0}},
                   "UserEvalVector.inc_recompute must return as many numbers as output indices, got 2 indices and "
                   "1 numbers\n"},
        MisfitCase{"MoreValuesThanIndices", true, {}, {{0}, {1.0, 2.0}},
                   "UserEvalVector.inc_recompute must return as many numbers as output indices, got 1 indices and "
                   "2 numbers\n"}),
    [](const ::testing::TestParamInfo<MisfitCase>& info) { return info.param.name; });

// The vector's counterpart of the same test for terms: changes are pending at deactivation, and
// another arrives during the pause.
TEST(UserDefinedVector, AVectorDeactivatedWithChangesQueuedFollowsItsFeaturesAfterActivation) {
    Env env;
    std::vector<MutableData*> f;
    DoublingEvaluator evaluator;
    UserDefinedVector* vector = Nevora_Impl::makeUserDefinedVector(&env, makeLeaves(env, f, doubles(6)), &evaluator, 6);
    for (int i = 0; i < 3; ++i) f[i]->setValue(Value(10.0));
    vector->deactivate();
    drain(env);
    EXPECT_EQ(vector->state, Nevora_Impl::Composite::Deactivated);
    f[3]->setValue(Value(30.0));
    vector->activate();
    drain(env);
    // The features are now 10, 10, 10, 30, 5 and 6, each doubled.
    EXPECT_EQ(outputValues(*vector), (std::vector<double>{20, 20, 20, 60, 10, 12}));
    f[4]->setValue(Value(-1.0));
    drain(env);
    // A single change after the activation reaches output 4 and leaves the others alone.
    EXPECT_EQ(outputValues(*vector), (std::vector<double>{20, 20, 20, 60, -2, 12}));
}

TEST(UserDefinedVector, IncrementalUpdatesMatchFullEvaluations) {
    const unsigned seed = std::random_device{}();
    std::cout << "UserDefinedVector oracle seed " << seed << "\n";
    std::mt19937 random(seed);
    Env env;
    const int n = 12;
    std::vector<MutableData*> f;
    DoublingEvaluator evaluator;
    UserDefinedVector* vector = Nevora_Impl::makeUserDefinedVector(&env, makeLeaves(env, f, doubles(n)), &evaluator, n);
    for (int round = 0; round < 200; ++round) {
        // Twelve features allow four changes, so one to six draws lead to both kinds of call.
        const int changes = std::uniform_int_distribution<int>(1, 6)(random);
        for (int c = 0; c < changes; ++c) {
            const int i = std::uniform_int_distribution<int>(0, n - 1)(random);
            // Multiples of an eighth are exact in binary and so are their doubles, which is why
            // the comparison below needs no tolerance.
            f[i]->setValue(Value(std::uniform_int_distribution<int>(-50, 50)(random) / 8.0));
        }
        drain(env);
        for (int j = 0; j < n; ++j)
            ASSERT_EQ(vector->outputs[j]->value.toDouble(), 2 * f[j]->value.toDouble())
                << "seed " << seed << ", round " << round << ", output " << j;
    }
    // Makes sure that the incremental route was taken at least once in the 200 rounds.
    EXPECT_FALSE(evaluator.incrementalCalls.empty());
}

}  // namespace
