/*
 * Checks how the aggregate terms react when elements change, turn undefined or are switched on and
 * off. A case builds leaves in an Env, constructs a term over them, changes leaves with setValue,
 * drains the queue and reads the term's value. The first value can be read without a drain, once
 * the constructor has run or, for a term started inactive, once its elements have been switched on
 * and the value settled. Later changes need the drain before the value is read, while shortcut
 * state such as rescan, or an empty queue, is checked before it. Many cases pick numbers for which
 * a stale shortcut or a wrong path would give a different value or type.
 */
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "terms/AndTerm.hpp"
#include "terms/Boolean.hpp"
#include "terms/ConditionalElements.hpp"
#include "terms/IfTerm.hpp"
#include "terms/Mean.hpp"
#include "terms/MinTerm.hpp"
#include "terms/OrTerm.hpp"
#include "terms/Prod.hpp"
#include "terms/ScalarProduct.hpp"
#include "terms/Sum.hpp"
#include "tests/cpp/terms/TermTestSupport.hpp"

namespace {

using DataStructures::Value;
using Nevora_Impl::DynamicObject;
using Nevora_Impl::Env;
using Nevora_Impl::MutableData;
using Nevora_Impl::Term;
using term_tests::data;
using term_tests::drain;

// Appends to `out` and does not clear it, so a second call with the same vector puts its leaves
// behind the earlier ones. The returned terms cover the new leaves only, in the order of `values`.
std::vector<Term*> leaves(Env& env, std::vector<MutableData*>& out, const std::vector<Value>& values) {
    std::vector<Term*> terms;
    for (const Value& v : values) {
        out.push_back(data(env, v));
        terms.push_back(out.back());
    }
    return terms;
}

// Works on its own copy and leaves the number as it is, so a test can change the flag alone.
Value undefinedValue(Value v) {
    v.undefined = 1;
    return v;
}

TEST(AggregateCases, EmptyListsHaveTheirNeutralValues) {
    Env env;
    EXPECT_EQ((new Nevora_Impl::Sum(&env, {}))->value.longRef(), 0);
    EXPECT_EQ((new Nevora_Impl::Prod(&env, {}))->value.longRef(), 1);
    EXPECT_TRUE((new Nevora_Impl::AndTerm(&env, {}))->value.boolRef());
    EXPECT_FALSE((new Nevora_Impl::OrTerm(&env, {}))->value.boolRef());
    // The minimum of nothing has no natural neutral number: it is the double 1e20, flagged
    // undefined.
    const Value& min = (new Nevora_Impl::MinTerm(&env, {}))->value;
    EXPECT_EQ(min.doubleRef(), 1e20);
    EXPECT_EQ(min.undefined, 1);
}

TEST(AggregateCases, SumStaysExactAndIsUndefinedOnlyWhileAnElementIs) {
    Env env;
    std::vector<MutableData*> e;
    // 1 + 2 + 3 + 0 = 6 stays a long; the change of 3 to 3.5 then makes it the double 6.5.
    auto* sum = new Nevora_Impl::Sum(&env, leaves(env, e, {Value(1L), Value(2L), Value(3L), Value(0L)}));
    EXPECT_EQ(sum->value.longRef(), 6);
    e[2]->setValue(Value(3.5));
    drain(env);
    EXPECT_DOUBLE_EQ(sum->value.doubleRef(), 6.5);
    e[0]->setValue(undefinedValue(Value(2L)));
    drain(env);
    EXPECT_EQ(sum->value.undefined, 1);
    // Number and flag change together here: 3 + 2 + 3.5 + 0 = 8.5, so the difference from 2 to 3
    // must not be lost while the sum is undefined.
    e[0]->setValue(Value(3L));
    drain(env);
    EXPECT_EQ(sum->value.undefined, 0);
    EXPECT_DOUBLE_EQ(sum->value.toDouble(), 8.5);
    // Defined again with the same number: the flag alone reaches the sum.
    e[1]->setValue(undefinedValue(Value(2L)));
    drain(env);
    EXPECT_EQ(sum->value.undefined, 1);
    e[1]->setValue(Value(2L));
    drain(env);
    EXPECT_EQ(sum->value.undefined, 0);
    EXPECT_DOUBLE_EQ(sum->value.toDouble(), 8.5);
}

// Sum and Mean keep their running sums alike: a sum of longs that leaves the
// long range continues as a double instead of wrapping, built fresh and after
// a change alike, and comes back to a long at the next recount that fits.
TEST(AggregateCases, SumAndMeanContinueInDoubleBeyondTheLongRange) {
    Env env;
    std::vector<MutableData*> e;
    // LONG_MAX + 1 is 2^63, the first whole number a 64-bit long cannot hold. Both aggregates
    // share these leaves, so each change below reaches both. Doubles from 2^63 upwards are 2048
    // apart, so the 5 added later is below their resolution and the expected literals ending in
    // 808 and 813 are the same double.
    const std::vector<Term*> terms = leaves(env, e, {Value(LONG_MAX), Value(1L), Value(0L)});
    auto* sum = new Nevora_Impl::Sum(&env, terms);
    auto* mean = new Nevora_Impl::Mean(&env, terms);
    EXPECT_DOUBLE_EQ(sum->value.doubleRef(), 9223372036854775808.0);
    EXPECT_DOUBLE_EQ(mean->value.doubleRef(), 9223372036854775808.0 / 3);
    e[2]->setValue(Value(5L));
    drain(env);
    EXPECT_DOUBLE_EQ(sum->value.doubleRef(), 9223372036854775813.0);
    EXPECT_DOUBLE_EQ(mean->value.doubleRef(), 9223372036854775813.0 / 3);
    EXPECT_DOUBLE_EQ((new Nevora_Impl::Sum(&env, terms))->value.doubleRef(), 9223372036854775813.0);
    EXPECT_DOUBLE_EQ(sum->reevaluate().doubleRef(), 9223372036854775813.0);
    // All elements are small again: -3 - 4 + 5 = -2. The long is read from what reevaluate()
    // returns.
    e[0]->setValue(Value(-3L));
    e[1]->setValue(Value(-4L));
    drain(env);
    EXPECT_EQ(sum->reevaluate().longRef(), -2);
}

TEST(AggregateCases, ProdZeroAndRatioPaths) {
    Env env;
    std::vector<MutableData*> e;
    // A zero factor settles the product whatever the others are, so the undefined 5 does not show:
    // 2 * 0 * 5 is a defined 0. Once the zero becomes 3, the product is 30 and the flag comes
    // through.
    auto* prod = new Nevora_Impl::Prod(&env, leaves(env, e, {Value(2L), Value(0L), undefinedValue(Value(5L))}));
    EXPECT_EQ(prod->value.longRef(), 0);
    EXPECT_EQ(prod->value.undefined, 0);
    e[1]->setValue(Value(3L));
    drain(env);
    EXPECT_EQ(prod->value.longRef(), 30);
    EXPECT_EQ(prod->value.undefined, 1);

    // 9 children: three changes go through the ratios (6 * 2/4 is not exact,
    // so the product becomes a double); a fourth change forces a full pass.
    std::vector<MutableData*> f;
    // The product starts at 6 * 4 = 24 and is 12 after both rounds. The number therefore cannot
    // tell the two paths apart; the type does, double after the ratios and long after the full
    // pass. The changes to and from -1 come in pairs, so they raise the count of changed children
    // without altering the product.
    std::vector<Value> ones(9, Value(1L));
    ones[0] = Value(6L);
    ones[1] = Value(4L);
    auto* nine = new Nevora_Impl::Prod(&env, leaves(env, f, ones));
    f[1]->setValue(Value(2L));
    f[2]->setValue(Value(-1L));
    f[3]->setValue(Value(-1L));
    drain(env);
    ASSERT_TRUE(nine->value.isDouble());
    EXPECT_DOUBLE_EQ(nine->value.doubleRef(), 12.0);
    f[2]->setValue(Value(1L));
    f[3]->setValue(Value(1L));
    f[4]->setValue(Value(-1L));
    f[5]->setValue(Value(-1L));
    drain(env);
    ASSERT_TRUE(nine->value.isLong());
    EXPECT_EQ(nine->value.longRef(), 12);
}

TEST(AggregateCases, ProdContinuesInDoubleBeyondTheLongRange) {
    Env env;
    std::vector<MutableData*> e;
    // 4e9 * 4e9 = 1.6e19 exceeds the long range of about 9.2e18 already in the first computation,
    // without any update.
    auto* prod = new Nevora_Impl::Prod(&env, leaves(env, e, {Value(4000000000L), Value(4000000000L)}));
    ASSERT_TRUE(prod->value.isDouble());
    EXPECT_DOUBLE_EQ(prod->value.doubleRef(), 1.6e19);
}

TEST(AggregateCases, AndTermRescansOnlyWhenItsWitnessTurns) {
    Env env;
    std::vector<MutableData*> e;
    // The witness is the index of a false element, which alone proves the conjunction false; here
    // the first one, 1.
    auto* conj = new Nevora_Impl::AndTerm(&env, leaves(env, e, {Value(true), Value(false), Value(false)}));
    EXPECT_EQ(conj->witness, 1);
    e[1]->setValue(Value(true));
    // Raised by setValue itself, before any drain, because the changed element was the witness.
    // The scan then moves on to the other false element, 2.
    EXPECT_TRUE(conj->rescan);
    drain(env);
    EXPECT_EQ(conj->witness, 2);
    EXPECT_FALSE(conj->value.boolRef());

    std::vector<MutableData*> f;
    auto* other = new Nevora_Impl::AndTerm(&env, leaves(env, f, {Value(true), Value(false), Value(false)}));
    // Element 2 is false too but is not the witness; element 1 still proves the result, so no
    // rescan is needed.
    f[2]->setValue(Value(true));
    EXPECT_FALSE(other->rescan);
    drain(env);
    EXPECT_EQ(other->witness, 1);
    EXPECT_FALSE(other->value.boolRef());
}

TEST(AggregateCases, MinTermKeepsTheFirstOfEqualValues) {
    Env env;
    std::vector<MutableData*> e;
    auto* min = new Nevora_Impl::MinTerm(&env, leaves(env, e, {Value(5L), Value(3L), Value(3L)}));
    EXPECT_EQ(min->value.longRef(), 3);
    EXPECT_EQ(min->bestIndex, 1);
    // The second value is smaller by 5e-8, yet the first one stays: differences this small count
    // as equal. bestIndex counts within the term's own list, so it is 0 although `e` already holds
    // three older leaves.
    auto* close = new Nevora_Impl::MinTerm(&env, leaves(env, e, {Value(1.0), Value(1.0 - 5e-8)}));
    EXPECT_EQ(close->value.doubleRef(), 1.0);
    EXPECT_EQ(close->bestIndex, 0);
}

// Elements switched on and off again before the next update must leave no
// trace in the shortcuts.
TEST(AggregateCases, SwitchedOnAndOffBeforeTheUpdateLeavesNoShortcut) {
    Env env;
    std::vector<MutableData*> e;
    const auto terms = leaves(env, e, {Value(1L), Value(0L), Value(7L)});
    std::vector<int*> none(3, nullptr);
    auto* conj = new Nevora_Impl::AndTerm(&env, terms, Nevora_Impl::startInactive);
    auto* disj = new Nevora_Impl::OrTerm(&env, terms, Nevora_Impl::startInactive);
    auto* min = new Nevora_Impl::MinTerm(&env, terms, Nevora_Impl::startInactive);
    for (Nevora_Impl::Collection* aggregate : std::vector<Nevora_Impl::Collection*>{conj, disj, min}) {
        // The lambda accepts every index, so all three elements go on; 1 and 2 go off again before
        // the first value is settled. Only element 0 with value 1 remains: true for both logical
        // terms and 1 for the minimum. A remembered element 1 would have made the conjunction
        // false and the minimum 0.
        Nevora_Impl::switchOnSelected(*aggregate, none, [](int*, int) { return true; });
        static_cast<DynamicObject*>(aggregate)->removeElement(1);
        static_cast<DynamicObject*>(aggregate)->removeElement(2);
        Nevora_Impl::settleFirstValue(*aggregate);
    }
    EXPECT_TRUE(conj->value.boolRef());
    EXPECT_TRUE(disj->value.boolRef());
    EXPECT_EQ(min->value.longRef(), 1);

    // The conjunction and the minimum end with element 0 alone, as before. The disjunction ends
    // with no element on and must fall to its neutral false, although a true element was on in
    // between.
    static_cast<DynamicObject*>(conj)->addElement(1);  // false
    static_cast<DynamicObject*>(conj)->removeElement(1);
    static_cast<DynamicObject*>(disj)->removeElement(0);
    static_cast<DynamicObject*>(disj)->addElement(2);  // true
    static_cast<DynamicObject*>(disj)->removeElement(2);
    static_cast<DynamicObject*>(min)->addElement(1);  // 0 beats 1
    static_cast<DynamicObject*>(min)->removeElement(1);
    drain(env);
    EXPECT_TRUE(conj->value.boolRef());
    EXPECT_FALSE(disj->value.boolRef());
    EXPECT_EQ(min->value.longRef(), 1);
    EXPECT_EQ(min->bestIndex, 0);
}

TEST(AggregateCases, ASwitchedOnElementThatChangesBeforeTheUpdateIsReadAgain) {
    Env env;
    std::vector<MutableData*> e;
    const auto terms = leaves(env, e, {Value(5L), Value(2L), Value(3L), Value(true), Value(false)});
    // Starts with 5 alone. After the steps below the active values are 5, 10 and 3, so the answer
    // is the element that had lost to the candidate; keeping the candidate's index or its old 2
    // would be wrong.
    auto* min = new Nevora_Impl::MinTerm(&env, {terms[0], terms[1], terms[2]}, Nevora_Impl::startInactive);
    std::vector<int*> none(3, nullptr);
    Nevora_Impl::switchOnSelected(*min, none, [](int*, int i) { return i == 0; });
    Nevora_Impl::settleFirstValue(*min);
    static_cast<DynamicObject*>(min)->addElement(1);  // candidate 2
    static_cast<DynamicObject*>(min)->addElement(2);  // 3 does not beat it
    e[1]->setValue(Value(10L));                       // the candidate got worse
    drain(env);
    EXPECT_EQ(min->value.longRef(), 3);

    auto* conj = new Nevora_Impl::AndTerm(&env, {terms[3], terms[4]}, Nevora_Impl::startInactive);
    std::vector<int*> two(2, nullptr);
    Nevora_Impl::switchOnSelected(*conj, two, [](int*, int i) { return i == 0; });
    Nevora_Impl::settleFirstValue(*conj);
    static_cast<DynamicObject*>(conj)->addElement(1);  // switched on while false
    e[4]->setValue(Value(true));                       // and turns true in the same round
    drain(env);
    EXPECT_TRUE(conj->value.boolRef());
}

TEST(AggregateCases, SwitchConditionsDriveTheElements) {
    Env env;
    std::vector<MutableData*> e;
    const auto terms = leaves(env, e, {Value(1L), Value(10L), Value(100L)});
    auto* selector = data(env, Value(0L));
    auto* condition = new term_tests::TestSwitch(&env, selector, 2);
    // Elements 0 and 1 follow cases 0 and 1; the null entry leaves element 2 on throughout. Case 0
    // gives 1 + 100 = 101 and case 1 gives 10 + 100 = 110.
    std::vector<Nevora_Impl::SwitchConditional*> conditions{condition, condition, nullptr};
    auto* sum = new Nevora_Impl::Sum(&env, terms, Nevora_Impl::startInactive);
    Nevora_Impl::connectSwitches(*sum, conditions, std::vector<int>{0, 1, 0});
    EXPECT_EQ(sum->value.longRef(), 101);
    EXPECT_EQ(sum->previousValue.longRef(), 101);
    // The drain goes from the lowest level up, so the condition has to lie below the sum: it
    // switches the elements before the sum is updated in the same drain.
    EXPECT_GT(sum->level, condition->level);
    selector->setValue(Value(1L));
    drain(env);
    EXPECT_EQ(sum->value.longRef(), 110);

    auto* indicator = new Nevora_Impl::Boolean(&env, condition, 1);
    EXPECT_TRUE(indicator->value.boolRef());
    EXPECT_GT(indicator->level, condition->level);
    // An OrTerm over one element takes that element's value, which shows that the indicator passes
    // its change on.
    auto* negated = new Nevora_Impl::OrTerm(&env, {indicator});
    selector->setValue(Value(0L));
    drain(env);
    EXPECT_FALSE(indicator->value.boolRef());
    EXPECT_FALSE(negated->value.boolRef());

    // A case beyond the condition's cases leaves nothing behind.
    const std::size_t before = env.composites.size();
    try {
        new Nevora_Impl::Boolean(&env, condition, 2);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Conditional aggregator tied to a case of a switch condition that exceeds the number of cases for "
                  "that condition!\n");
    }
    // The failed construction keeps its slot in the list, set to null, so code that walks the
    // composites has to expect null entries.
    EXPECT_EQ(env.composites.size(), before + 1);
    EXPECT_EQ(env.composites.back(), nullptr);
}

TEST(IfTermCases, ListensOnlyToTheSelectedBranch) {
    Env env;
    // 5e-9 is not zero but counts as false, so the second branch is chosen.
    auto* condition = data(env, Value(5e-9));
    auto* then = data(env, Value(1L));
    auto* otherwise = data(env, Value(2L));
    auto* choice = new Nevora_Impl::IfTerm(&env, condition, then, otherwise);
    EXPECT_EQ(choice->value.longRef(), 2);
    // The branch not selected changes without queueing anything. Its new number and flag are
    // picked up when the condition later selects it.
    then->setValue(undefinedValue(Value(3L)));
    EXPECT_TRUE(env.updateQueue.empty());
    condition->setValue(Value(true));
    drain(env);
    EXPECT_EQ(choice->value.longRef(), 3);
    EXPECT_EQ(choice->value.undefined, 1);
    otherwise->setValue(Value(4L));
    EXPECT_TRUE(env.updateQueue.empty());
    // An undefined condition still selects by its number, here 0, and its flag does not reach the
    // result: the value is a defined 4.
    condition->setValue(undefinedValue(Value(0L)));
    drain(env);
    EXPECT_EQ(choice->value.longRef(), 4);
    EXPECT_EQ(choice->value.undefined, 0);
}

TEST(ScalarProductCases, RecomputesEachChangedPairOnce) {
    Env env;
    std::vector<MutableData*> a, b;
    auto* dot = new Nevora_Impl::ScalarProduct(&env, leaves(env, a, {Value(1L), Value(2L), Value(0L), Value(0L)}),
                                               leaves(env, b, {Value(3L), Value(4L), Value(0L), Value(0L)}));
    // 1 * 3 + 2 * 4 = 11. After both members of pair 1 change, it is 3 + 2.5 * 6 = 18, and the
    // list of changed pairs must be empty again for the next round.
    EXPECT_EQ(dot->value.longRef(), 11);
    a[1]->setValue(Value(2.5));
    b[1]->setValue(Value(6L));  // both members of pair 1: one recomputation
    drain(env);
    ASSERT_TRUE(dot->value.isDouble());
    EXPECT_DOUBLE_EQ(dot->value.doubleRef(), 18.0);
    EXPECT_TRUE(dot->changedPairs.empty());
}

}  // namespace
