// Conditional terms.

#include <gtest/gtest.h>

#include <string>

#include "ApiTestSupport.hpp"

namespace api_tests {
namespace {

// The result takes the type of the selected branch and is not brought to a common type: the same
// term reads "long 1" while c is 1 and "double 2.500000" once c is 0.
TEST(IfTerm, NumberBranchesKeepTheirKinds) {
    EnvHandle env;
    const Nevora::Term c = env->ordinal(0.0, 1.0, 1.0);
    const Nevora::Term t = env->if_(c, 1, 2.5);
    const Nevora::Term b = env->if_(c, true, false);
    const Nevora::Term f = env->if_(c, 0.1f, 7L);
    EXPECT_EQ(describe(t), "long 1");
    EXPECT_EQ(describe(b), "bool true");
    // A float is widened, not rounded to the nearest double of 0.1, so the expected value has to
    // go through the same cast for an exact match.
    EXPECT_EQ(valueOf(f).doubleRef(), static_cast<double>(0.1f));
    setVariable(env.impl(), c, 0.0);
    EXPECT_EQ(describe(t), "double 2.500000");
    EXPECT_EQ(describe(b), "bool false");
    EXPECT_EQ(describe(f), "long 7");
}

struct ConditionCase {
    double condition;
    double expected;
};

// For a double condition, 1e-9 still counts as false and 1e-8 as true, so tiny numerical noise
// does not select the first branch. The sign does not matter, as -0.5 is true.
class IfConditionTruth : public ::testing::TestWithParam<ConditionCase> {};

TEST_P(IfConditionTruth, FollowsTheValueTruthRule) {
    EnvHandle env;
    EXPECT_EQ(env->if_(env->convert(GetParam().condition), 1, 0).get_value(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, IfConditionTruth,
                         ::testing::Values(ConditionCase{1e-9, 0.0}, ConditionCase{1e-8, 1.0}, ConditionCase{-0.5, 1.0},
                                           ConditionCase{0.0, 0.0}));

TEST(IfTerm, IntegerConditionsAreTrueUnlessZero) {
    EnvHandle env;
    EXPECT_EQ(env->if_(env->convert(-3), 1, 0).get_value(), 1.0);
    EXPECT_EQ(env->if_(env->convert(0L), 1, 0).get_value(), 0.0);
}

// The squared term shows whether a change travels on to dependents. While c is 1, moving b to 5
// leaves t at 1. Switching c to 0 must then pick up that earlier change, giving 5 and 25, and a
// later change of a has no effect.
TEST(IfTerm, FollowsOnlyTheSelectedBranch) {
    EnvHandle env;
    const Nevora::Term c = env->ordinal(0.0, 1.0, 1.0);
    const Nevora::Term a = env->continuous(0.0, 10.0, 1.0);
    const Nevora::Term b = env->continuous(0.0, 10.0, 2.0);
    const Nevora::Term t = env->if_(c, a, b);
    const Nevora::Term doubled = env->power(t, 2);
    setVariable(env.impl(), b, 5.0);
    EXPECT_EQ(t.get_value(), 1.0);
    EXPECT_EQ(doubled.get_value(), 1.0);
    setVariable(env.impl(), c, 0.0);
    EXPECT_EQ(t.get_value(), 5.0);
    EXPECT_EQ(doubled.get_value(), 25.0);
    setVariable(env.impl(), a, 9.0);
    EXPECT_EQ(t.get_value(), 5.0);
}

// Any empty operand makes the result an empty term without an error, whatever its position and
// even beside a foreign operand. Only when no operand is empty does a foreign one raise the error.
TEST(IfTerm, EmptyOperandsWinOverForeignOnes) {
    EnvHandle env;
    EnvHandle other;
    const Nevora::Term x = env->continuous(0.0, 1.0);
    const Nevora::Term foreign = other->continuous(0.0, 1.0);
    const Nevora::Term empty;
    EXPECT_EQ(env->if_(empty, foreign, 1).wrapper, nullptr);
    EXPECT_EQ(env->if_(foreign, empty, 1).wrapper, nullptr);
    EXPECT_EQ(env->if_(foreign, 2.0, empty).wrapper, nullptr);
    EXPECT_EQ(env->if_(x, x, empty).wrapper, nullptr);

    const std::string message = "if_ operator on terms that do not share the same environment!\n";
    const std::size_t wrappers = env.impl().wrappers.size();
    EXPECT_EQ(errorOf([&] { env->if_(foreign, 1, 2); }), message);
    EXPECT_EQ(errorOf([&] { env->if_(x, 1, foreign); }), message);
    EXPECT_EQ(errorOf([&] { env->if_(x, foreign, true); }), message);
    // Refused before a number became a constant.
    EXPECT_EQ(env.impl().wrappers.size(), wrappers);
}

// The operands are deterministic, so one scenario term suffices. The variable c serves as both
// condition and second branch, and at 1 the constant branch is selected.
TEST(IfTerm, ScenarioTermsInAStochasticEnvironment) {
    EnvHandle env(true);
    const Nevora::Term c = env->ordinal(0.0, 1.0, 1.0);
    const Nevora::Term t = env->if_(c, 1, c);
    ASSERT_EQ(t.wrapper->scenarioTerms.size(), 1u);
    EXPECT_EQ(t.wrapper->scenarioTerms[0]->value.toDouble(), 1.0);
}

}  // namespace
}  // namespace api_tests
