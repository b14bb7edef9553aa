// Reading terms through their handles, negation and logical not, and what the operators of Python
// programs build from the facade's constants and variables.

#include <gtest/gtest.h>

#include <string>

#include "ApiTestSupport.hpp"
#include "builders/WrapperBuilders.hpp"

namespace api_tests {
namespace {

// Checks what a term handle reports and how terms derived from it behave. Each test opens its own
// environment, makes constants or variables through it, and reads them back directly or through a
// derived term. Where no operator on the handle is used, the test builds a wrapper from a numeric
// operator code and pairs it with the environment's serial to get a handle. Several tests then
// move a variable and read the same handle again, so they rely on derived terms being recomputed.
// Error texts are compared in full, including the trailing newline.
const std::string undefinedMessage =
    "Cannot return the value of this term at the current setting of decision variables!\nTerm value is undefined\n";
const std::string distributionMessage =
    "Cannot return single value for a non-deterministic term which represents a distribution!\n"
    "Please use Term::get_values() instead\n";

TEST(TermHandle, ValuesReadAsDoubles) {
    EnvHandle env;
    EXPECT_EQ(env->convert(true).get_value(), 1.0);
    EXPECT_EQ(env->convert(false).get_value(), 0.0);
    EXPECT_EQ(env->convert(7).get_value(), 7.0);
    EXPECT_EQ(env->convert(-2.25).get_value(), -2.25);
    EXPECT_TRUE(env->convert(7).is_deterministic());
    EXPECT_TRUE(env->convert(7).status_ok());
}

TEST(TermHandle, DivisionByAnOrdinalAtZeroIsUndefined) {
    EnvHandle env;
    Nevora::Term a = env->ordinal(-10.0, 10.0, 0.0);
    // The quotient is built while its divisor is 0, so construction must succeed and only reading
    // the value may fail.
    Nevora::Term q = Nevora::Term(
        Nevora_Impl::makeBinaryWrapper(1, env->convert(1).wrapper, a.wrapper), env.impl().serial);
    EXPECT_FALSE(q.status_ok());
    EXPECT_EQ(errorOf([&] { q.get_value(); }), undefinedMessage);
    setVariable(env.impl(), a, 4.0);
    // The same handle recovers once the divisor moves: 1 / 4 gives 0.25, with no rebuild.
    EXPECT_TRUE(q.status_ok());
    EXPECT_EQ(q.get_value(), 0.25);
}

TEST(TermHandle, ARandomTermReportsItsDistributionFirst) {
    EnvHandle env;
    Nevora::Term t = env->convert(1);
    // Random data come with the stochastic data builders; the flag is all the handle reads.
    t.wrapper->mainTerm->deterministic = false;
    // Marking the value undefined as well makes both refusals possible, so the expected message
    // shows that the distribution check wins.
    t.wrapper->mainTerm->value.undefined = 1;
    EXPECT_FALSE(t.is_deterministic());
    EXPECT_EQ(errorOf([&] { t.get_value(); }), distributionMessage);
    EXPECT_EQ(errorOf([&] { env->convert(1).get_values(); }), "Cannot return distribution for a deterministic term!\n");
}

TEST(TermHandle, EmptyTermsAreRefusedOrStayEmpty) {
    const Nevora::Term empty;
    // get_value() has its own text for an empty term, unlike the three calls below.
    EXPECT_EQ(errorOf([&] { empty.get_value(); }), "Error in 'getValue()' - Term is empty.\n");
    EXPECT_EQ(errorOf([&] { empty.status_ok(); }), "This term is empty.\n");
    EXPECT_EQ(errorOf([&] { empty.is_deterministic(); }), "This term is empty.\n");
    EXPECT_EQ(errorOf([&] { empty.get_values(); }), "This term is empty.\n");
    // Negation and not_() don't throw on an empty term; they pass the emptiness on as a null
    // wrapper.
    EXPECT_EQ((-empty).wrapper, nullptr);
    EXPECT_EQ(empty.not_().wrapper, nullptr);
}

TEST(TermHandle, NegationKeepsIntegersAndTurnsBoolsIntoIntegers) {
    EnvHandle env;
    // A bool counts as 1 or 0 before the sign changes, so the result is a long and not a bool.
    EXPECT_EQ(describe(-env->convert(true)), "long -1");
    EXPECT_EQ(describe(-env->convert(false)), "long 0");
    EXPECT_EQ(describe(-env->convert(7)), "long -7");
    EXPECT_EQ(describe(-env->convert(2.5)), "double -2.500000");
}

TEST(TermHandle, NotIsTrueOnlyBelowTheTolerance) {
    EnvHandle env;
    // 1e-9 is not exactly zero but still counts as false, so its negation is true.
    EXPECT_EQ(describe(env->convert(1e-9).not_()), "bool true");
    EXPECT_EQ(describe(env->convert(0.5).not_()), "bool false");
    Nevora::Term a = env->ordinal(-10.0, 10.0, 0.0);
    Nevora::Term undefined(Nevora_Impl::makeBinaryWrapper(1, env->convert(1).wrapper, a.wrapper),
                                 env.impl().serial);
    // The operand is 1 / 0 here, yet its logical not has a defined status.
    EXPECT_TRUE(undefined.not_().status_ok());
}

TEST(TermHandle, DerivedTermsFollowTheirOperand) {
    EnvHandle env;
    Nevora::Term x = env->continuous(-5.0, 5.0, 1.0);
    Nevora::Term negated = -x;
    Nevora::Term inverted = x.not_();
    // Both derived terms were built while x was 1, so the values below can only come from
    // recomputation.
    setVariable(env.impl(), x, 0.0);
    EXPECT_EQ(negated.get_value(), 0.0);
    EXPECT_EQ(inverted.get_value(), 1.0);
    EXPECT_EQ(negated.envSerial, env.impl().serial);
}

// What Python's operators make of the facade's constants and variables: integers stay exact until a
// quotient is not, and comparisons of continuous values use the ordering margin of 1e-7.
struct OperatorCase {
    const char* name;
    // Codes used here: 0 subtracts, 1 divides, 4 takes the remainder, 6 raises to a power, 12 is >
    // and 13 is >=.
    int opCode;
    bool constantLeft;
    double expected;
};

class ConvertedSevenOperators : public ::testing::TestWithParam<OperatorCase> {};

TEST_P(ConvertedSevenOperators, GiveTheExpectedValue) {
    const OperatorCase c = GetParam();
    EnvHandle env;
    Nevora::Term seven = env->convert(7);
    // The plain constant depends on the code: on the left it is 2 for subtraction and otherwise 7;
    // on the right it is 7 for comparisons (10 and up) and otherwise 2. A new case must fit this
    // choice.
    Nevora_Impl::TermWrapper* w = c.constantLeft
                                      ? Nevora_Impl::makeBinaryWrapperValueLeft(
                                            c.opCode, DataStructures::Value(c.opCode == 0 ? 2L : 7L), seven.wrapper)
                                      : Nevora_Impl::makeBinaryWrapperValueRight(
                                            c.opCode, seven.wrapper, DataStructures::Value(c.opCode >= 10 ? 7L : 2L));
    EXPECT_EQ(Nevora::Term(w, env.impl().serial).get_value(), c.expected) << c.name;
}

// Test names come from the index because labels such as "c / 2" contain characters GoogleTest does
// not accept in names; the label is printed on failure instead.
INSTANTIATE_TEST_SUITE_P(Acceptance, ConvertedSevenOperators,
                         ::testing::Values(OperatorCase{"c / 2", 1, false, 3.5}, OperatorCase{"c % 2", 4, false, 1.0},
                                           OperatorCase{"c ^ 2", 6, false, 49.0}, OperatorCase{"2 - c", 0, true, -5.0},
                                           OperatorCase{"c >= 7", 13, false, 1.0},
                                           OperatorCase{"7 > c", 12, true, 0.0}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(TermOperators, RemainderOfANegativeOrdinal) {
    EnvHandle env;
    Nevora::Term a = env->ordinal(-10.0, 10.0, -7.0);
    Nevora::Term r(Nevora_Impl::makeBinaryWrapperValueRight(4, a.wrapper, DataStructures::Value(3L)),
                   env.impl().serial);
    // The remainder takes the sign of the dividend: -7 = -2 * 3 - 1. Python's own % on plain
    // integers would give 2.
    EXPECT_EQ(r.get_value(), -1.0);
}

TEST(TermOperators, ContinuousComparisonsUseTheOrderingMargin) {
    EnvHandle env;
    Nevora::Term x = env->continuous(0.0, 2.0, 1.0);
    Nevora::Term y = env->continuous(0.0, 2.0, 1.00000005);
    const std::uint64_t serial = env.impl().serial;
    // x is smaller by 5e-8, which is less than the margin, so code 10 gives 0 while code 11 below
    // gives 1.
    EXPECT_EQ(
        Nevora::Term(Nevora_Impl::makeBinaryWrapper(10, x.wrapper, y.wrapper), serial).get_value(),
        0.0);
    EXPECT_EQ(
        Nevora::Term(Nevora_Impl::makeBinaryWrapper(11, x.wrapper, y.wrapper), serial).get_value(),
        1.0);
}

}  // namespace
}  // namespace api_tests
