#include <gtest/gtest.h>

#include <vector>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "terms/ArgmaxTerm.hpp"
#include "terms/MaxTerm.hpp"
#include "tests/cpp/terms/TermTestSupport.hpp"

namespace {

using DataStructures::Value;
using Nevora_Impl::ArgmaxTerm;
using Nevora_Impl::ArgminTerm;
using Nevora_Impl::DynamicObject;
using Nevora_Impl::Env;
using Nevora_Impl::MaxTerm;
using Nevora_Impl::MutableData;
using Nevora_Impl::Term;
using term_tests::drain;
using term_tests::makeLeaves;
using term_tests::undefinedValue;

// A switched-element aggregate of class A over `terms`, with the elements
// flagged in `on` active.
template <class A>
A* switchedOn(Env& env, const std::vector<Term*>& terms, const std::vector<bool>& on) {
    auto* aggregate = new A(&env, terms, Nevora_Impl::startInactive);
    // Non-null stand-ins: a null condition keeps its element on.
    std::vector<int> markers(terms.size());
    std::vector<int*> conditions;
    for (int& marker : markers) conditions.push_back(&marker);
    Nevora_Impl::switchOnSelected(*aggregate, conditions, [&](int*, int i) { return static_cast<bool>(on[i]); });
    Nevora_Impl::settleFirstValue(*aggregate);
    return aggregate;
}

TEST(ExtremumAggregates, FirstOfEqualValuesHoldsThePlace) {
    Env env;
    std::vector<MutableData*> e;
    const auto terms = makeLeaves(env, e, {Value(3L), Value(5L), Value(5L)});
    EXPECT_EQ((new MaxTerm(&env, terms))->value.longRef(), 5);
    EXPECT_EQ((new ArgmaxTerm(&env, terms))->value.longRef(), 1);
    EXPECT_EQ((new ArgminTerm(&env, terms))->value.longRef(), 0);

    std::vector<MutableData*> f;
    const auto close = makeLeaves(env, f, {Value(1.0), Value(1.0 + 5e-8)});
    EXPECT_EQ((new ArgmaxTerm(&env, close))->value.longRef(), 0);

    std::vector<MutableData*> g;
    const Value& boolMax = (new MaxTerm(&env, makeLeaves(env, g, {Value(false), Value(true)})))->value;
    ASSERT_TRUE(boolMax.isBool());
    EXPECT_TRUE(boolMax.boolRef());
}

TEST(ExtremumAggregates, NothingBeyondTheScanStart) {
    Env env;
    for (const std::vector<Value>& values : {std::vector<Value>{}, std::vector<Value>{Value(-1e20), Value(-2e20)}}) {
        std::vector<MutableData*> e;
        const auto terms = makeLeaves(env, e, values);
        const Value max = (new MaxTerm(&env, terms))->value;
        EXPECT_EQ(max.doubleRef(), -1e20);
        EXPECT_EQ(max.undefined, 1);
        const Value arg = (new ArgmaxTerm(&env, terms))->value;
        EXPECT_EQ(arg.longRef(), -1);
        EXPECT_EQ(arg.undefined, 0);
    }
    std::vector<MutableData*> e;
    const Value arg = (new ArgminTerm(&env, makeLeaves(env, e, {Value(1e20), Value(3e20)})))->value;
    EXPECT_EQ(arg.longRef(), -1);
    EXPECT_EQ(arg.undefined, 0);
}

TEST(ExtremumAggregates, OnlyTheMaximumsOwnFlagCounts) {
    Env env;
    std::vector<MutableData*> e;
    const auto terms = makeLeaves(env, e, {undefinedValue(Value(1L)), Value(4L), Value(2L)});
    auto* max = new MaxTerm(&env, terms);
    auto* arg = new ArgmaxTerm(&env, terms);
    EXPECT_EQ(max->value.undefined, 0);
    e[0]->setValue(undefinedValue(Value(9L)));
    drain(env);
    EXPECT_EQ(max->value.longRef(), 9);
    EXPECT_EQ(max->value.undefined, 1);
    EXPECT_EQ(arg->value.longRef(), 0);
    EXPECT_EQ(arg->value.undefined, 0);
}

// Without a scan the extremum is still the one a scan would find: its copy
// follows its element's flag, and an element equal to it that comes first
// takes its place, flag included, also when switched on.
TEST(ExtremumAggregates, IncrementalUpdatesKeepTheFirstOfEqualValuesWithItsFlag) {
    Env env;
    std::vector<MutableData*> e;
    std::vector<Value> values(9, Value(0L));
    values[1] = Value(5L);
    values[3] = Value(7L);
    auto* max = new MaxTerm(&env, makeLeaves(env, e, values));
    auto* arg = new ArgmaxTerm(&env, std::vector<Term*>(e.begin(), e.end()));
    EXPECT_EQ(max->bestIndex, 3);
    e[3]->setValue(undefinedValue(Value(7L)));
    drain(env);
    EXPECT_EQ(max->value.undefined, 1);
    e[3]->setValue(Value(7L));
    drain(env);
    EXPECT_EQ(max->value.undefined, 0);
    e[1]->setValue(undefinedValue(Value(7L)));
    drain(env);
    EXPECT_EQ(max->bestIndex, 1);
    EXPECT_EQ(max->value.undefined, 1);
    EXPECT_EQ(arg->value.longRef(), 1);

    std::vector<MutableData*> f;
    const auto terms = makeLeaves(env, f, {undefinedValue(Value(6L)), Value(1L), Value(6L)});
    auto* switched = switchedOn<MaxTerm>(env, terms, {false, true, true});
    EXPECT_EQ(switched->value.undefined, 0);
    static_cast<DynamicObject*>(switched)->addElement(0);
    drain(env);
    EXPECT_EQ(switched->bestIndex, 0);
    EXPECT_EQ(switched->value.undefined, 1);
}

TEST(ExtremumAggregates, ScansOnlyWhenTheMaximumGetsWorseOrLeaves) {
    Env env;
    std::vector<MutableData*> e;
    const auto terms = makeLeaves(env, e, std::vector<Value>{Value(1.0), Value(7.0), Value(3.0), Value(2.0),
                                                             Value(0.0), Value(0.0), Value(0.0), Value(0.0),
                                                             Value(0.0)});
    auto* max = new MaxTerm(&env, terms);
    e[1]->setValue(Value(7.0 - 5e-8));
    EXPECT_FALSE(max->rescan);
    drain(env);
    // Within the margin: no scan, but the maximum is that element's value now.
    EXPECT_EQ(max->value.doubleRef(), 7.0 - 5e-8);
    e[3]->setValue(Value(2.5));
    EXPECT_FALSE(max->rescan);
    e[1]->setValue(Value(2.0));
    EXPECT_TRUE(max->rescan);
    drain(env);
    EXPECT_EQ(max->value.doubleRef(), 3.0);
    EXPECT_EQ(max->bestIndex, 2);

    auto* dyn = static_cast<DynamicObject*>(max);
    dyn->removeElement(0);  // not the maximum: no scan
    EXPECT_FALSE(max->rescan);
    dyn->removeElement(2);
    EXPECT_TRUE(max->rescan);
    drain(env);
    EXPECT_EQ(max->value.doubleRef(), 2.5);
    // Switched back on beating the maximum: it wins without a scan, also
    // with other changes in the same round.
    dyn->addElement(2);
    e[4]->setValue(Value(1.0));
    EXPECT_FALSE(max->rescan);
    drain(env);
    EXPECT_EQ(max->value.doubleRef(), 3.0);
    EXPECT_EQ(max->bestIndex, 2);
}

// An element switched on and off again before the update must not be taken
// as the extremum, nor must an element it displaced as the candidate be lost.
TEST(ExtremumAggregates, AnElementSwitchedOnAndOffInOneRoundIsNoCandidate) {
    Env env;
    std::vector<MutableData*> e;
    const auto terms = makeLeaves(env, e, {Value(1L), Value(5L), Value(9L), Value(0L), Value(0L), Value(0L)});
    auto* max = switchedOn<MaxTerm>(env, terms, {true, false, false, true, true, true});
    auto* arg = switchedOn<ArgmaxTerm>(env, terms, {true, false, false, true, true, true});
    auto* argmin = switchedOn<ArgminTerm>(env, terms, {true, false, false, false, false, false});
    for (DynamicObject* dyn : {static_cast<DynamicObject*>(max), static_cast<DynamicObject*>(arg)}) {
        dyn->addElement(1);
        dyn->addElement(2);
        dyn->removeElement(2);
    }
    static_cast<DynamicObject*>(argmin)->addElement(3);
    static_cast<DynamicObject*>(argmin)->removeElement(3);
    drain(env);
    EXPECT_EQ(max->value.longRef(), 5);
    EXPECT_EQ(arg->value.longRef(), 1);
    EXPECT_EQ(argmin->value.longRef(), 0);
}

// The candidate is recorded at the value it had when it was switched on.
TEST(ExtremumAggregates, ACandidateThatGetsWorseBeforeTheUpdateIsReadAgain) {
    Env env;
    std::vector<MutableData*> e;
    const auto terms = makeLeaves(env, e, {Value(1L), Value(8L), Value(6L), Value(0L), Value(0L), Value(0L)});
    auto* max = switchedOn<MaxTerm>(env, terms, {true, false, false, true, true, true});
    static_cast<DynamicObject*>(max)->addElement(1);
    static_cast<DynamicObject*>(max)->addElement(2);
    e[1]->setValue(Value(2L));
    drain(env);
    EXPECT_EQ(max->value.longRef(), 6);
}

TEST(ExtremumAggregates, ManyChangesForceAFullPass) {
    Env env;
    std::vector<MutableData*> e;
    const auto terms = makeLeaves(env, e, std::vector<Value>(9, Value(0L)));
    auto* max = new MaxTerm(&env, terms);
    // A stale best that only a full pass would correct.
    max->best = Value(100L);
    ASSERT_EQ(max->bestIndex, 0);
    for (int i = 1; i <= 3; ++i) e[i]->setValue(Value(static_cast<long>(i)));
    drain(env);
    EXPECT_EQ(max->value.longRef(), 100);
    for (int i = 1; i <= 4; ++i) e[i]->setValue(Value(static_cast<long>(i + 10)));
    drain(env);
    EXPECT_EQ(max->value.longRef(), 14);
}

}  // namespace
