/*
 * Drives switch conditions by changing a selector and case values, and reads which cases are on
 * through Boolean terms registered at those cases. A change takes effect at env.drain(), where the
 * condition works out the selected cases and switches the registered aggregates. Conditions are
 * built before their aggregates, because an aggregate names its condition and case in its
 * constructor. The tests cover grouping of equal case values, tolerance and range limits, and the
 * bookkeeping when registrations are refused, withdrawn or added late.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "conditions/SwitchConditionals.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "terms/AggregateFactory.hpp"
#include "terms/Boolean.hpp"
#include "terms/Sum.hpp"

namespace {

using DataStructures::Value;
using Nevora_Impl::Boolean;
using Nevora_Impl::Env;
using Nevora_Impl::MutableData;
using Nevora_Impl::SwitchConditional;
using Nevora_Impl::Term;

// The full text is compared, including the final line break, so an error raised for another reason
// does not pass as this refusal.
const std::string caseBeyondCount =
    "Conditional aggregator tied to a case of a switch condition that exceeds the number of cases for that "
    "condition!\n";

// Returns the message of a runtime_error, or a fixed text when nothing was thrown, so that both
// outcomes can be compared as strings. Exceptions of other types pass through and fail the test.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

// A selector and four case terms, built as one of the classes; one Boolean
// per case observes which cases are on.
struct CaseModel {
    Env env;
    MutableData* selector;
    std::vector<MutableData*> cases;
    SwitchConditional* condition;
    std::vector<Boolean*> on;

    // The selector must be the first term, so case c is found at terms[c + 1]. The Booleans come
    // last because they register with the finished condition, and on[c] watches case c.
    CaseModel(const std::string& kind, const std::vector<Value>& caseValues, const Value& start) {
        selector = new MutableData(&env, 0, start);
        std::vector<Term*> terms{selector};
        for (const Value& v : caseValues) {
            cases.push_back(new MutableData(&env, 0, v));
            terms.push_back(cases.back());
        }
        // Selector and case values in the grouped tests stay below the 10 passed here, the largest
        // being 8. Any kind other than the first two names builds the full variant.
        if (kind == "MapInt")
            condition = new Nevora_Impl::MapIntSwitchConditional(&env, terms, 10);
        else if (kind == "Int")
            condition = new Nevora_Impl::IntSwitchConditional(&env, terms);
        else
            condition = new Nevora_Impl::FullSwitchConditional(&env, terms);
        for (int c = 0; c < static_cast<int>(caseValues.size()); ++c) on.push_back(new Boolean(&env, condition, c));
    }

    std::vector<bool> state() const {
        std::vector<bool> s;
        for (const Boolean* b : on) s.push_back(b->value.toBool());
        return s;
    }
};

// One script runs against three classes, which must agree on integer values although they are
// built differently.
class GroupedSwitch : public ::testing::TestWithParam<const char*> {};

TEST_P(GroupedSwitch, CasesFollowSelectorAndCaseTerms) {
    // Cases 1 and 3 share the value 2: one group.
    CaseModel m(GetParam(), {Value(1L), Value(2L), Value(4L), Value(2L)}, Value(2L));
    // Read without a drain: a Boolean must take the right state when it is constructed, with both
    // members of the shared group on.
    EXPECT_EQ(m.state(), (std::vector<bool>{false, true, false, true}));

    struct Step {
        const char* what;
        int term;  // -1 the selector, else a case
        long value;
        std::vector<bool> expected;
    };
    // The steps build on each other and cannot be reordered. The case values go from 1, 2, 4, 2 to
    // 4, 2, 5, 2 after the fourth step and to 4, 8, 2, 6 after the eighth. The selector is then
    // still 2, so case 2 comes on, and moving it to 8 leaves only case 1.
    const std::vector<Step> steps{
        {"selector onto no case value", -1, 7, {false, false, false, false}},
        {"selector onto case 2", -1, 4, {false, false, true, false}},
        {"case 0 moves onto the selector", 0, 4, {true, false, true, false}},
        {"case 2 moves away, its group keeps case 0", 2, 5, {true, false, false, false}},
        {"selector onto the shared value", -1, 2, {false, true, false, true}},
        {"case 3 leaves the shared group", 3, 6, {false, true, false, false}},
        {"case 1 leaves: group of 2 is freed", 1, 8, {false, false, false, false}},
        {"a freed group serves a new value", 2, 2, {false, false, true, false}},
        {"selector onto 8", -1, 8, {false, true, false, false}},
    };
    for (const Step& step : steps) {
        // Names the step in any failure, since the same assertion runs for all of them.
        SCOPED_TRACE(step.what);
        (step.term < 0 ? m.selector : m.cases[static_cast<std::size_t>(step.term)])->setValue(Value(step.value));
        m.env.drain();
        EXPECT_EQ(m.state(), step.expected);
    }
}

TEST_P(GroupedSwitch, SelectorAndCaseChangingInOneUpdateEndAsARebuildWould) {
    CaseModel m(GetParam(), {Value(1L), Value(2L), Value(3L), Value(4L)}, Value(1L));
    // Settles the model first, so that the three changes below arrive together in one update.
    m.env.drain();
    m.cases[0]->setValue(Value(7L));
    m.cases[1]->setValue(Value(3L));
    // The case values are now 7, 3, 3, 4. Case 0 leaves the old selected group and case 1 joins
    // the new one in the same update that moves the selector from 1 to 3, so no case may be missed
    // or switched twice.
    m.selector->setValue(Value(3L));
    m.env.drain();
    EXPECT_EQ(m.state(), (std::vector<bool>{false, true, true, false}));
    // Recomputes the condition as a whole. The state must not change, which shows that the
    // step-by-step update reached the same result.
    m.condition->reevaluate();
    m.env.drain();
    EXPECT_EQ(m.state(), (std::vector<bool>{false, true, true, false}));
}

INSTANTIATE_TEST_SUITE_P(Classes, GroupedSwitch, ::testing::Values("MapInt", "Int", "Full"));

TEST(ConstSwitch, CaseIsTheRoundedSelectorAndOutOfRangeValuesSelectNothing) {
    Env env;
    auto* selector = new MutableData(&env, 0, Value(2L));
    // A table of 6 cases over 3 case constants: every index below 6 is
    // accepted.
    auto* condition = new Nevora_Impl::ConstSwitchConditional(&env, {selector}, 6);
    std::vector<Boolean*> on;
    for (int c = 0; c < 6; ++c) on.push_back(new Boolean(&env, condition, c));
    EXPECT_TRUE(on[2]->value.toBool());
    // 4.4 rounds to 4 and 0.5 rounds up to 1. The -1 marks a selector that chooses nothing: it
    // equals no case index, so the loop below expects all six to be off. Case 1 coming on after
    // two such values shows that the condition recovers.
    const std::vector<std::pair<Value, int>> moves{{Value(4.4), 4}, {Value(9L), -1}, {Value(-1L), -1},
                                                   {Value(0.5), 1}, {Value(5L), 5}};
    for (const auto& [x, selected] : moves) {
        selector->setValue(x);
        env.drain();
        for (int c = 0; c < 6; ++c) EXPECT_EQ(on[c]->value.toBool(), c == selected) << x << " case " << c;
    }
}

TEST(SwitchRegistration, RefusesCasesOutsideTheConditionsCases) {
    Env env;
    auto* selector = new MutableData(&env, 0, Value(0L));
    std::vector<Term*> terms{selector, new MutableData(&env, 0, Value(0L)), new MutableData(&env, 0, Value(1L))};
    // All four have exactly two cases, given as a count to the constant switch and as two case
    // terms to the others. Index 2 is therefore the first one beyond the end.
    std::vector<SwitchConditional*> conditions{new Nevora_Impl::ConstSwitchConditional(&env, {selector}, 2),
                                               new Nevora_Impl::MapIntSwitchConditional(&env, terms, 2),
                                               new Nevora_Impl::IntSwitchConditional(&env, terms),
                                               new Nevora_Impl::FullSwitchConditional(&env, terms)};
    for (SwitchConditional* condition : conditions) {
        EXPECT_EQ(errorOf([&] { new Boolean(&env, condition, 2); }), caseBeyondCount);
        EXPECT_EQ(errorOf([&] { new Boolean(&env, condition, -1); }), caseBeyondCount);
        // A valid case is still accepted after two refusals on the same condition.
        EXPECT_NO_THROW(new Boolean(&env, condition, 1));
    }
}

TEST(FullSwitch, ToleranceOfOneTenMillionth) {
    Env env;
    auto* selector = new MutableData(&env, 0, Value(1.0));
    // Keys 1.0 and 1.0000005 lie apart; a case is on while its own value lies
    // within 1e-7 of the selector's, whatever group it joined.
    std::vector<Term*> terms{selector, new MutableData(&env, 0, Value(1.0)), new MutableData(&env, 0, Value(1.0000005)),
                             new MutableData(&env, 0, Value(1.00000004))};
    auto* condition = new Nevora_Impl::FullSwitchConditional(&env, terms);
    std::vector<Boolean*> on{new Boolean(&env, condition, 0), new Boolean(&env, condition, 1),
                             new Boolean(&env, condition, 2)};
    env.drain();
    struct Move {
        double x;
        std::vector<bool> expected;
    };
    // The first and last moves lie 5e-8 from case 1 and exactly on it, but far from the others.
    // 1.00000005 is within reach of cases 0 and 2. The steps to 1.00000011 and back to 1.00000002
    // stay near one group, yet case 0 must go off and on again by its own distance.
    for (const Move& move : std::vector<Move>{{1.00000045, {false, true, false}},
                                              {1.00000005, {true, false, true}},
                                              // 1.1e-7 from case 0, 7e-8 from case 2 of its group.
                                              {1.00000011, {false, false, true}},
                                              {1.00000002, {true, false, true}},
                                              {1.0000005, {false, true, false}}}) {
        selector->setValue(Value(move.x));
        env.drain();
        std::vector<bool> state;
        for (const Boolean* b : on) state.push_back(b->value.toBool());
        EXPECT_EQ(state, move.expected) << move.x;
    }
}

TEST(MapIntSwitch, SelectorOutsideTheTableSwitchesOnlyTheOldGroupOff) {
    Env env;
    auto* selector = new MutableData(&env, 0, Value(1L));
    std::vector<Term*> terms{selector, new MutableData(&env, 0, Value(1L))};
    auto* condition = new Nevora_Impl::MapIntSwitchConditional(&env, terms, 3);
    auto* on = new Boolean(&env, condition, 0);
    env.drain();
    // 12 lies beyond the table size of 3, so there is no new group to switch on, but the group of
    // 1 must still go off. Returning to 1 then has to bring it back.
    selector->setValue(Value(12L));
    env.drain();
    EXPECT_FALSE(on->value.toBool());
    selector->setValue(Value(1L));
    env.drain();
    EXPECT_TRUE(on->value.toBool());
}

// An aggregate whose third element names a case the condition lacks: the
// factory throws, and no condition keeps the half-built aggregate.
TEST(SwitchRegistration, AFailedAggregateIsWithdrawnFromEveryCondition) {
    Env env;
    auto* selector = new MutableData(&env, 0, Value(0L));
    std::vector<Term*> terms{selector, new MutableData(&env, 0, Value(0L)), new MutableData(&env, 0, Value(1L))};
    auto* grouped = new Nevora_Impl::IntSwitchConditional(&env, terms);
    auto* dense = new Nevora_Impl::ConstSwitchConditional(&env, {selector}, 2);
    // Registered first, so it holds number 0 in this condition and must keep it after the failed
    // attempt below.
    auto* kept = new Boolean(&env, grouped, 1);
    std::vector<Term*> elements{new MutableData(&env, 0, Value(5L)), new MutableData(&env, 0, Value(6L)),
                                new MutableData(&env, 0, Value(7L))};
    // The first two elements name valid cases, one in each condition. The third asks for case 2 of
    // a condition with cases 0 and 1, so the earlier registrations have to be undone.
    EXPECT_EQ(errorOf([&] {
                  Nevora_Impl::makeSwitchAggregate(13, &env, elements, {grouped, dense, grouped}, {0, 1, 2});
              }),
              caseBeyondCount);
    EXPECT_EQ(grouped->aggregates.size(), 1u);
    EXPECT_EQ(dense->aggregates.size(), 0u);
    EXPECT_EQ(grouped->caseRegistrations[0].size(), 0u);
    // An ASSERT, because moving the selector below relies on these lists naming aggregates that
    // still exist.
    ASSERT_EQ(grouped->caseRegistrations[1], std::vector<int>{0});
    // Moving the selector reaches only what is left.
    selector->setValue(Value(1L));
    env.drain();
    EXPECT_TRUE(kept->value.toBool());
    // With the selector at 1, the first element at case 0 is off and the other two are on, so the
    // result is 6 + 7 = 13. It also shows that both conditions still accept aggregates after the
    // failure.
    Term* sum = Nevora_Impl::makeSwitchAggregate(13, &env, elements, {grouped, dense, grouped}, {0, 1, 1});
    EXPECT_EQ(sum->value.toLong(), 13);
}

// Withdrawn before a registration that stays, which then takes the freed number.
TEST(SwitchRegistration, AnAggregateWithdrawnBeforeOthersLeavesThemNumberedAnew) {
    Env env;
    auto* selector = new MutableData(&env, 0, Value(0L));
    std::vector<Term*> terms{selector, new MutableData(&env, 0, Value(0L)), new MutableData(&env, 0, Value(1L))};
    auto* condition = new Nevora_Impl::IntSwitchConditional(&env, terms);
    std::vector<Term*> elements{new MutableData(&env, 0, Value(5L)), new MutableData(&env, 0, Value(6L))};
    // Takes number 0 in both case lists, which leaves number 1 to the Boolean created next.
    Term* sum = Nevora_Impl::makeSwitchAggregate(13, &env, elements, {condition, condition}, {0, 1});
    auto* kept = new Boolean(&env, condition, 1);
    const auto* withdrawn = dynamic_cast<Nevora_Impl::DynamicCompositeTerm*>(sum);
    // The predicate picks the registrations to remove. It compares addresses of the type the
    // condition stores, hence the cast above.
    condition->withdraw([withdrawn](const Nevora_Impl::DynamicCompositeTerm* a) { return a == withdrawn; });
    ASSERT_EQ(condition->aggregates.size(), 1u);
    EXPECT_EQ(condition->caseRegistrations[0], std::vector<int>{});
    // The Boolean's entry has dropped from 1 to 0. Had it kept the old number, it would point past
    // the single aggregate left.
    EXPECT_EQ(condition->caseRegistrations[1], std::vector<int>{0});
    // The selector starts at 0, so each of the three values is a real change, and the renumbered
    // entry is used for switching on, off and on again.
    for (const long v : {1L, 0L, 1L}) {
        selector->setValue(Value(v));
        env.drain();
        EXPECT_EQ(kept->value.toBool(), v == 1);
    }
}

TEST(SwitchRegistration, LateRegistrationsAreSwitchedByTheNextChange) {
    Env env;
    auto* selector = new MutableData(&env, 0, Value(0L));
    std::vector<Term*> terms{selector, new MutableData(&env, 0, Value(0L)), new MutableData(&env, 0, Value(1L))};
    auto* condition = new Nevora_Impl::MapIntSwitchConditional(&env, terms, 2);
    new Boolean(&env, condition, 0);
    selector->setValue(Value(1L));
    env.drain();
    // Created while the selector is 1, after the condition has already handled a change. It must
    // start off, and the next change must reach it as well as the earlier Boolean.
    auto* late = new Boolean(&env, condition, 0);
    EXPECT_FALSE(late->value.toBool());
    selector->setValue(Value(0L));
    env.drain();
    EXPECT_TRUE(late->value.toBool());
}

}  // namespace
