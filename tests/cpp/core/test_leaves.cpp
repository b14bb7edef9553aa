/*
 * Checks how the leaf terms of a graph (decision variables, constants, mutable data and
 * references) get their starting value, bounds, level and stage, and how later changes reach their
 * subscribers. Each test builds its own Env and creates leaves with new; a leaf given that Env
 * enters its lists on construction, one given a null Env only through attach. Changes are observed
 * through Listener terms that append to a log, so a test counts log entries to tell a notified
 * change from a silent one.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/VariableTerm.hpp"
#include "tests/cpp/core/TermGraphTestTerms.hpp"

namespace {

using DataStructures::Value;
using Nevora_Impl::ConstantData;
using Nevora_Impl::Env;
using Nevora_Impl::MutableData;
using Nevora_Impl::ReferenceTerm;
using Nevora_Impl::VariableTerm;
using termgraph_test::Listener;

// POSIX hands a parent process only the low eight bits of an exit status, so 999 is seen as 999 -
// 3 * 256 = 231.
constexpr int modelErrorStatus = 999 & 0xFF;

// One row declares a type and bounds, then gives the expected start value and the bounds expected
// after construction.
struct StartCase {
    const char* name;
    int type;
    double lower;
    double upper;
    Value start;
    double roundedLower;
    double roundedUpper;
};

class VariableWithoutInitial : public ::testing::TestWithParam<StartCase> {};

// Without an initial value, value and previousValue both begin at the lower bound. For integers
// the bounds first move inward to whole numbers: 0.5 to 3.7 becomes 1 to 3, so the start is 1.
TEST_P(VariableWithoutInitial, StartsAtTheRoundedLowerBound) {
    const StartCase& c = GetParam();
    Env env;
    auto* v = new VariableTerm(&env, c.type, c.lower, c.upper);
    EXPECT_EQ(v->value.kind(), c.start.kind());
    EXPECT_EQ(v->value.toDouble(), c.start.toDouble());
    EXPECT_EQ(v->previousValue.toDouble(), c.start.toDouble());
    EXPECT_EQ(v->lower, c.roundedLower);
    EXPECT_EQ(v->upper, c.roundedUpper);
    EXPECT_EQ(v->level, 0);
    EXPECT_EQ(v->stage, 0);
    // ASSERT stops the test here if the list is empty, so the next line never indexes past its
    // end.
    ASSERT_EQ(env.variableTerms.size(), 1u);
    EXPECT_EQ(env.variableTerms[0], v);
}

// The row name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores. In the row with lower bound 0.2, the nearest whole number 0 lies outside the
// range, hence the start at 1.
INSTANTIATE_TEST_SUITE_P(
    Leaves, VariableWithoutInitial,
    ::testing::Values(StartCase{"integer_bounds_rounded_inward", 1, 0.5, 3.7, Value(1L), 1.0, 3.0},
                      StartCase{"integer_start_stepped_up", 1, 0.2, 5.0, Value(1L), 1.0, 5.0},
                      StartCase{"integer_negative", 1, -2.5, 2.0, Value(-2L), -2.0, 2.0},
                      StartCase{"categorical", 2, 0.0, 4.0, Value(0L), 0.0, 4.0},
                      StartCase{"continuous_keeps_bounds", 0, 0.25, 3.75, Value(0.25), 0.25, 3.75},
                      StartCase{"component_is_continuous", 4, 0.0, 1.0, Value(0.0), 0.0, 1.0},
                      StartCase{"huge_bounds_left_as_they_are", 1, -1e17, 1e17, Value(-100000000000000000L),
                                -1e17, 1e17}),
    [](const auto& info) { return std::string(info.param.name); });

// A throwing constructor gets its memory released by the new expression, so a variable registered
// before the throw would leave a dangling pointer in the Env.
TEST(VariableTermErrors, EmptyRangesThrowBeforeRegistration) {
    struct Case {
        int type;
        double lower;
        double upper;
    };
    // No whole number lies between 2.3 and 2.9, a continuous range of 1 to 1 has no width, and 3
    // to 1 is reversed.
    for (const Case c : {Case{1, 2.3, 2.9}, Case{0, 1.0, 1.0}, Case{1, 3.0, 1.0}}) {
        Env env;
        try {
            new VariableTerm(&env, c.type, c.lower, c.upper);
            ADD_FAILURE() << "no error for [" << c.lower << ", " << c.upper << "]";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Decision variable declared with no range for making decisions\n");
        }
        EXPECT_TRUE(env.variableTerms.empty());
        EXPECT_TRUE(env.leaves.empty());
    }
}

struct InitialCase {
    const char* name;
    int type;
    double lower;
    double upper;
    double initial;
    Value start;
};

class VariableWithInitial : public ::testing::TestWithParam<InitialCase> {};

// With an initial value, integral types round it and may move one unit to get back inside. The
// bounds are not rounded here, unlike in the constructor without one: 0.5 stays 0.5.
TEST_P(VariableWithInitial, StartsAtTheInitialValue) {
    const InitialCase& c = GetParam();
    Env env;
    auto* v = new VariableTerm(&env, c.type, c.lower, c.upper, c.initial);
    EXPECT_EQ(v->value.kind(), c.start.kind());
    EXPECT_EQ(v->value.toDouble(), c.start.toDouble());
    EXPECT_EQ(v->previousValue.toDouble(), c.start.toDouble());
    EXPECT_EQ(v->lower, c.lower);  // bounds as given
    EXPECT_EQ(v->upper, c.upper);
    EXPECT_EQ(env.variableTerms.size(), 1u);
}

// Traced: 0.4 rounds to 0, below 0.5, and steps up to 1; 9.6 rounds to 10, above 9.5, and steps
// down to 9. The continuous 10.00000005 is slightly above its bound and is kept, not clamped to
// 10.
INSTANTIATE_TEST_SUITE_P(
    Leaves, VariableWithInitial,
    ::testing::Values(InitialCase{"integer_rounds", 1, 0.0, 10.0, 3.6, Value(4L)},
                      InitialCase{"integer_steps_up", 1, 0.5, 10.0, 0.4, Value(1L)},
                      InitialCase{"integer_steps_down", 1, 0.0, 9.5, 9.6, Value(9L)},
                      // One step back inside is allowed, also a whole unit above the bound.
                      InitialCase{"integer_one_above", 1, 0.0, 10.0, 11.0, Value(10L)},
                      InitialCase{"continuous_within_margin", 0, 0.0, 10.0, 10.00000005, Value(10.00000005)},
                      InitialCase{"categorical_half_rounds_up", 2, 0.0, 5.0, 2.5, Value(3L)}),
    [](const auto& info) { return std::string(info.param.name); });

// EXPECT_EXIT runs its block in a child process, so the exit does not end the test run. The last
// argument is a regular expression matched against stderr, hence the escaped brackets. 12 is
// refused because one step back gives 11, still above 10.
TEST(VariableTermDeathTest, InitialValueOutsideTheRangeEndsTheProcess) {
    EXPECT_EXIT(
        {
            Env env;
            new VariableTerm(&env, 1, 0.0, 10.0, 12.0);
        },
        ::testing::ExitedWithCode(modelErrorStatus),
        "VariableTerm initialized with value outside of range!\n value=12.000000 \\(double\\) range is \\[0,10\\]");
    // The long first argument selects the constructor for permutation members, whose range starts
    // at 0; the message shows the value as a long.
    EXPECT_EXIT(
        {
            Env env;
            new VariableTerm(&env, 4L, 2.0);
        },
        ::testing::ExitedWithCode(modelErrorStatus),
        "value outside of range!\n value=4 \\(long_64\\) range is \\[0,2\\]");
}

TEST(VariableTerm, PermutationMemberHoldsItsElement) {
    Env env;
    auto* v = new VariableTerm(&env, 2L, 3.0);
    EXPECT_EQ(v->type, 3);
    EXPECT_EQ(v->lower, 0.0);
    EXPECT_TRUE(v->value.isLong());
    EXPECT_EQ(v->value.toLong(), 2);
}

// Rounding comes before the comparison with the current value: 2.5 becomes 3 and notifies, then
// 3.2 also becomes 3 and stays silent.
TEST(VariableTerm, SetValueRoundsIntegralTypesAndNotifiesOnChange) {
    Env env;
    std::vector<std::string> log;
    auto* v = new VariableTerm(&env, 1, 0.0, 10.0);
    v->subscribe(new Listener(&env, &log, "A"), 0);

    v->setValue(2.5);
    EXPECT_TRUE(v->value.isLong());
    EXPECT_EQ(v->value.toLong(), 3);
    EXPECT_EQ(v->previousValue.toLong(), 0);
    EXPECT_EQ(log.size(), 1u);

    v->setValue(3.2);  // rounds to the value it has
    EXPECT_EQ(log.size(), 1u);

    env.drain();
    v->setValue(12.0);  // no range check
    EXPECT_EQ(v->value.toLong(), 12);
    EXPECT_EQ(log.size(), 2u);

    // resetValue rounds as well, but sets value and previousValue together and notifies nobody, so
    // the log stays at two entries.
    v->resetValue(5.4);
    EXPECT_EQ(v->value.toLong(), 5);
    EXPECT_EQ(v->previousValue.toLong(), 5);
    EXPECT_EQ(log.size(), 2u);

    auto* x = new VariableTerm(&env, 0, 0.0, 1.0);
    x->setValue(0.75);
    EXPECT_TRUE(x->value.isDouble());
    EXPECT_EQ(x->value.undefined, 0);
}

TEST(VariableTerm, RegistrationClearsThePreferenceTables) {
    Env env;
    // Both flags are raised first, so finding them false afterwards can only come from the
    // registration.
    env.preferencesReady = env.prioritiesReady = true;
    new VariableTerm(&env, 0, 0.0, 1.0);
    EXPECT_FALSE(env.preferencesReady);
    EXPECT_FALSE(env.prioritiesReady);

    // A variable built with a null Env registers nowhere until attach, which must clear the flags
    // just as the constructor does.
    auto* loose = new VariableTerm(nullptr, 0, 0.0, 1.0);
    env.preferencesReady = env.prioritiesReady = true;
    loose->attach(&env);
    EXPECT_EQ(loose->env, &env);
    EXPECT_FALSE(env.preferencesReady);
    EXPECT_FALSE(env.prioritiesReady);
    EXPECT_EQ(env.variableTerms.size(), 2u);
}

TEST(MutableData, FrozenDataKeepsItsValueAndStaysSilent) {
    Env env;
    std::vector<std::string> log;
    // With two numbers before the value, the first is the level and the second the stage; the
    // shorter constructor takes the stage alone and leaves the level at 0.
    auto* d = new MutableData(&env, 2, 1, Value(1L));
    EXPECT_EQ(d->level, 2);
    EXPECT_EQ(d->stage, 1);
    d->subscribe(new Listener(&env, &log, "A"), 0);

    d->frozen = true;
    d->setValue(Value(5L));
    EXPECT_EQ(d->value.toLong(), 1);
    EXPECT_TRUE(log.empty());

    // Clearing the flag directly does not take over the 5 offered while frozen, as thaw() would:
    // previousValue is still 1 after the 6 is stored.
    d->frozen = false;
    Value undefinedSix(6L);
    undefinedSix.undefined = 1;
    d->setValue(undefinedSix);
    EXPECT_EQ(d->value.toLong(), 6);
    EXPECT_EQ(d->value.undefined, 1);  // the flag is stored with the number
    EXPECT_EQ(d->previousValue.toLong(), 1);
    EXPECT_EQ(log.size(), 1u);
}

// Of the offers 5 and 7 only the last survives, and thawing applies it as one change from 1 to 7
// with a single notification. Until then latest() shows the offer while value keeps the old
// number.
TEST(MutableData, ThawingTakesTheLatestValueOfferedWhileFrozen) {
    Env env;
    std::vector<std::string> log;
    auto* offered = new MutableData(&env, 0, Value(1L));
    auto* silent = new MutableData(&env, 0, Value(2L));
    offered->subscribe(new Listener(&env, &log, "A"), 0);
    silent->subscribe(new Listener(&env, &log, "B"), 0);
    offered->frozen = silent->frozen = true;
    offered->setValue(Value(5L));
    offered->setValue(Value(7L));
    EXPECT_EQ(offered->latest().toLong(), 7);
    EXPECT_EQ(offered->value.toLong(), 1);

    offered->thaw();
    silent->thaw();
    EXPECT_FALSE(offered->frozen);
    EXPECT_EQ(offered->value.toLong(), 7);
    EXPECT_EQ(offered->previousValue.toLong(), 1);
    EXPECT_EQ(silent->value.toLong(), 2);  // nothing offered: nothing to take
    EXPECT_EQ(log, std::vector<std::string>{"A:0"});

    // An offer taken once is not taken again by a later freeze without offers.
    offered->frozen = true;
    offered->thaw();
    EXPECT_EQ(log.size(), 1u);
}

TEST(Leaves, LevelsStagesAndRegistration) {
    Env env;
    auto* c = new ConstantData(&env, Value(3L));
    auto* d = new MutableData(&env, 2, Value(0.5));
    // Given 2 and 1, the reference lands on level 3 and stage 1; with a null target its value is
    // the long 0.
    auto* r = new ReferenceTerm(&env, 2, 1, nullptr);
    EXPECT_EQ(c->level, 0);
    EXPECT_EQ(c->stage, 0);
    EXPECT_EQ(d->level, 0);
    EXPECT_EQ(d->stage, 2);
    EXPECT_EQ(r->level, 3);
    EXPECT_EQ(r->stage, 1);
    EXPECT_TRUE(r->value.isLong());
    EXPECT_EQ(r->value.toLong(), 0);
    // The casts give the braced list one common element type, without which the loop would not
    // compile.
    for (const auto* leaf : {static_cast<const Nevora_Impl::Term*>(c), static_cast<const Nevora_Impl::Term*>(d),
                             static_cast<const Nevora_Impl::Term*>(r)}) {
        EXPECT_EQ(leaf->index, -1);  // leaves never enter the composite tables
        EXPECT_EQ(leaf->env, &env);
    }
    EXPECT_EQ(env.leaves.size(), 3u);
    EXPECT_TRUE(env.compositeLevels.empty());
}

TEST(Leaves, AttachRegistersEnvlessLeavesOnce) {
    Env env;
    auto* c = new ConstantData(nullptr, Value(1L));
    auto* d = new MutableData(nullptr, 0, Value(1L));
    auto* r = new ReferenceTerm(nullptr, 0, 0, nullptr);
    EXPECT_EQ(c->env, nullptr);
    // Attaching to null leaves the leaf unattached, so it can still join a real Env afterwards and
    // is counted there once.
    c->attach(nullptr);
    EXPECT_EQ(c->env, nullptr);
    for (Nevora_Impl::EnvObject* leaf : {static_cast<Nevora_Impl::EnvObject*>(c),
                                         static_cast<Nevora_Impl::EnvObject*>(d),
                                         static_cast<Nevora_Impl::EnvObject*>(r)})
        leaf->attach(&env);
    EXPECT_EQ(env.leaves.size(), 3u);
    EXPECT_EQ(d->env, &env);
}

}  // namespace
