// Arithmetic functions of two operands, functions of one operand, and scalar products.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ApiTestSupport.hpp"

namespace api_tests {
namespace {

// x = 7 and y = 2.6; each function form against its value.
struct FunctionCase {
    // The text of the call as written in the case, printed when a value is off, since the
    // generated test names carry only an index.
    const char* name;
    // A plain function pointer suffices because the lambdas made by CASE capture nothing. The
    // environment is passed in so that a case can create operands of its own, as
    // abs(e.convert(-7)) does.
    Nevora::Term (*build)(Nevora::Env&, const Nevora::Term& x, const Nevora::Term& y);
    double expected;
};

class Functions : public ::testing::TestWithParam<FunctionCase> {};

// Operand order shows in the values: with x = 7, div(x, 2) gives 3 while div(20, x) gives 2.
TEST_P(Functions, ComputeTheirValueWithTheOperandsInOrder) {
    EnvHandle env;
    const Nevora::Term x = env->ordinal(-10.0, 10.0, 7.0);
    const Nevora::Term y = env->continuous(-10.0, 10.0, 2.6);
    const Nevora::Term t = GetParam().build(env.handle, x, y);
    // Stops here on an empty term, so that the value is not read through a missing wrapper.
    ASSERT_NE(t.wrapper, nullptr);
    EXPECT_NEAR(t.get_value(), GetParam().expected, 1e-12) << GetParam().name;
}

// The call is used twice: as text for the name, and pasted after "e." as the lambda's body. A case
// may therefore use only e, x and y, and many use just one of the operands, hence the maybe_unused
// marks. Commas inside the call's own parentheses do not split the macro argument.
#define CASE(call, expected)                                                           \
    FunctionCase {                                                                     \
#call, [](Nevora::Env & e, [[maybe_unused]] const Nevora::Term& x,             \
                  [[maybe_unused]] const Nevora::Term& y) { return e.call; }, expected \
    }

INSTANTIATE_TEST_SUITE_P(Binary, Functions,
                         ::testing::Values(CASE(div(x, 2), 3.0), CASE(div(20, x), 2.0), CASE(div(x, 2.0f), 3.0),
                                           CASE(div(x, y), 2.0), CASE(round_div(x, y), 2.0),
                                           CASE(round_div(8.4, y), 2.0), CASE(round_mod(x, y), 1.0),
                                           CASE(round_mod(10L, y), 1.0), CASE(power(x, 2), 49.0),
                                           CASE(power(2, x), 128.0), CASE(power(x, 0.5), std::sqrt(7.0)),
                                           CASE(power_round_exp(2.0f, y), 8.0), CASE(power_round_exp(x, y), 343.0),
                                           CASE(power_round_exp(3L, y), 27.0), CASE(eucl(x, y), 4.4 * 4.4),
                                           CASE(eucl(3, x), 16.0), CASE(eucl(x, 3.0), 16.0), CASE(abs(x, y), 4.4),
                                           CASE(abs(x, 10L), 3.0), CASE(abs(x, 3), 4.0), CASE(abs(3.5f, x), 3.5),
                                           CASE(abs(e.convert(-7)), 7.0)),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Here eucl(x, x) supplies a 0 for norm_cdf, giving 0.5, and probit(0.5) is its inverse, giving 0.
// The value 2.6 separates ceil and round (3) from floor and trunc (2), though not the members of
// each pair.
INSTANTIATE_TEST_SUITE_P(Unary, Functions,
                         ::testing::Values(CASE(sqr(y), 2.6 * 2.6), CASE(sqrt(x), std::sqrt(7.0)),
                                           CASE(log(x), std::log(7.0)), CASE(exp(y), std::exp(2.6)),
                                           CASE(min_0(x), 0.0), CASE(max_0(x), 7.0), CASE(sin(y), std::sin(2.6)),
                                           CASE(cos(y), std::cos(2.6)), CASE(ceil(y), 3.0), CASE(floor(y), 2.0),
                                           CASE(round(y), 3.0), CASE(trunc(y), 2.0), CASE(norm_cdf(e.eucl(x, x)), 0.5),
                                           CASE(probit(e.continuous(0.0, 1.0, 0.5)), 0.0)),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

#undef CASE

TEST(Functions, NumberOperandsBecomeConstantsOfTheirKind) {
    EnvHandle env;
    const Nevora::Term x = env->ordinal(-10.0, 10.0, 3.0);
    // |3 - (-1)| = 4, and below (3 - 1)^2 = 4. An int operand leaves the result a long instead of
    // turning it into a double.
    EXPECT_EQ(describe(env->abs(x, -1)), "long 4");
    EXPECT_EQ(describe(env->eucl(x, 1)), "long 4");
    // The float's own value, not the double nearest to 0.1.
    const double d = env->abs(0.1f, env->convert(0)).get_value();
    EXPECT_EQ(d, static_cast<double>(0.1f));
    // Widened to double, 0.1f is about 1.5e-9 above 0.1, so a detour through the decimal value
    // would show here.
    EXPECT_NE(d, 0.1);
}

TEST(Functions, FollowTheirOperands) {
    EnvHandle env;
    const Nevora::Term x = env->ordinal(-10.0, 10.0, 7.0);
    const Nevora::Term q = env->div(x, 2);
    const Nevora::Term s = env->sqr(x);
    setVariable(env.impl(), x, -5.0);
    // -5 / 2 = -2.5 becomes -2, so div truncates towards zero; rounding down would give -3. The
    // positive cases above cannot tell the two apart.
    EXPECT_EQ(q.get_value(), -2.0);
    EXPECT_EQ(s.get_value(), 25.0);
}

TEST(Functions, EmptyOperandsGiveEmptyTermsBeforeAnyEnvironmentCheck) {
    EnvHandle env;
    EnvHandle other;
    const Nevora::Term x = env->continuous(0.0, 1.0);
    const Nevora::Term foreign = other->continuous(0.0, 1.0);
    const Nevora::Term empty;
    // One operand is empty and the other foreign, in both orders: emptiness wins, and the call
    // returns an empty term without throwing.
    EXPECT_EQ(env->div(empty, foreign).wrapper, nullptr);
    EXPECT_EQ(env->div(foreign, empty).wrapper, nullptr);
    EXPECT_EQ(env->power(x, empty).wrapper, nullptr);
    EXPECT_EQ(env->eucl(empty, 2).wrapper, nullptr);
    EXPECT_EQ(env->round_mod(2.5, empty).wrapper, nullptr);
    EXPECT_EQ(env->abs(empty).wrapper, nullptr);
    EXPECT_EQ(env->log(empty).wrapper, nullptr);
}

TEST(Functions, ForeignOperandsAreRefusedWithTheOperatorsMessage) {
    EnvHandle env;
    EnvHandle other;
    const Nevora::Term x = env->continuous(0.0, 1.0);
    const Nevora::Term foreign = other->continuous(0.0, 1.0);
    const std::string binary = "Binary operator on terms that do not share the same environment!\n";
    const std::string unary = "Unary operator on term that does not belong to the invoking environment!\n";
    // Counted after the operands exist, so that the comparison at the end covers only what the
    // refused calls leave behind, including constants for the numbers 2 and 2L.
    const std::size_t wrappers = env.impl().wrappers.size();
    EXPECT_EQ(errorOf([&] { env->div(x, foreign); }), binary);
    EXPECT_EQ(errorOf([&] { env->div(foreign, x); }), binary);
    // A number as the other operand does not change the message: the two-operand form still
    // reports the binary error.
    EXPECT_EQ(errorOf([&] { env->power(foreign, 2); }), binary);
    EXPECT_EQ(errorOf([&] { env->power_round_exp(2L, foreign); }), binary);
    EXPECT_EQ(errorOf([&] { env->sqrt(foreign); }), unary);
    EXPECT_EQ(env.impl().wrappers.size(), wrappers);
}

TEST(ScalarProduct, SumsThePairProductsAndFollowsChanges) {
    EnvHandle env;
    const Nevora::Term x = env->ordinal(-10.0, 10.0, 2.0);
    const Nevora::Term y = env->continuous(-10.0, 10.0, 0.5);
    // x stands twice in the left list and once in the right, so one change of x has to reach all
    // three products.
    const Nevora::Term p = env->scalar_product({x, y, x}, {env->convert(3), x, y});
    // 6 + 1 + 1 = 8; after x becomes -1 the sum is -3 - 0.5 - 0.5 = -4.
    EXPECT_DOUBLE_EQ(p.get_value(), 2 * 3 + 0.5 * 2 + 2 * 0.5);
    setVariable(env.impl(), x, -1.0);
    EXPECT_DOUBLE_EQ(p.get_value(), -1 * 3 + 0.5 * -1 + -1 * 0.5);
    // Two empty lists match in size and give the integer 0, not an empty term.
    EXPECT_EQ(describe(env->scalar_product({}, {})), "long 0");
}

TEST(ScalarProduct, RefusesUnequalListsBeforeForeignOrEmptyTerms) {
    EnvHandle env;
    EnvHandle other;
    const Nevora::Term x = env->continuous(0.0, 1.0);
    const Nevora::Term foreign = other->continuous(0.0, 1.0);
    // The left list holds a foreign term as well, yet the size mismatch is what gets reported.
    EXPECT_EQ(errorOf([&] {
                  env->scalar_product({foreign, x}, {x});
              }),
              "ScalProd operator on vectors that do not match in size!\n");
    EXPECT_EQ(errorOf([&] {
                  env->scalar_product({x, x}, {x, foreign});
              }),
              "ScalProd operator on terms that do not share the same environment!\n");
    // Unlike the functions above, which pass emptiness on, the scalar product throws on an empty
    // term.
    EXPECT_EQ(errorOf([&] { env->scalar_product({x}, {Nevora::Term()}); }), "This term is empty.\n");
}

TEST(ScalarProduct, DeterministicOperandsShareOneScenarioTerm) {
    EnvHandle env(true);
    const Nevora::Term x = env->continuous(0.0, 1.0, 0.5);
    const Nevora::Term p = env->scalar_product({x}, {x});
    // One shared scenario term is enough because a deterministic operand has the same value in
    // each live scenario. The assertion guards the index access that follows.
    ASSERT_EQ(p.wrapper->scenarioTerms.size(), 1u);
    EXPECT_EQ(p.wrapper->scenarioTerms[0]->value.toDouble(), 0.25);
    EXPECT_EQ(env->sqr(x).wrapper->scenarioTerms.size(), 1u);
    EXPECT_EQ(env->div(2, x).wrapper->scenarioTerms.size(), 1u);
}

}  // namespace
}  // namespace api_tests
