/*
 * Pins down what the two-operand and one-operand nodes compute: the kind of the result, its
 * undefined flag and its number. The tables wrap their operands in constants, build one node per
 * case and pass its value and previousValue to expectSame. The tests after them use leaves that
 * can change, and follow a change through the queue, through direct calls of update and
 * reevaluate, and through deactivation and activation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "terms/Binary.hpp"
#include "terms/Unary.hpp"
#include "tests/cpp/terms/TermTestSupport.hpp"

namespace {

using DataStructures::Value;
using Nevora_Impl::Binary;
using Nevora_Impl::BinaryOp;
using Nevora_Impl::ConstantData;
using Nevora_Impl::Env;
using Nevora_Impl::Unary;
using Nevora_Impl::UnaryOp;
using term_tests::describe;

constexpr long longMin = std::numeric_limits<long>::min();
constexpr long longMax = std::numeric_limits<long>::max();
// One more than longMax, and exact as a double. It is the size of longMin, whose negation
// therefore does not fit in a long.
constexpr double twoTo63 = 9223372036854775808.0;

// These helpers fix the kind of a value as well as its number: L(2) and D(2.0) are different
// expectations for expectSame.
Value L(long x) { return Value(x); }
Value D(double x) { return Value(x); }
Value B(bool x) { return Value(x); }
// Takes its argument by value, so the flag is set on a copy.
Value U(Value v) {
    v.undefined = 1;
    return v;
}

// Same kind, same flag, and the same number (doubles to 12 significant
// digits, NaN matching NaN).
void expectSame(const Value& actual, const Value& expected) {
    // Stops here on a mismatch, because the typed reads below presume that both values have the
    // same kind. Being an ASSERT inside a helper, it ends only the helper and not the calling
    // test.
    ASSERT_EQ(actual.kind(), expected.kind()) << describe(actual) << " vs " << describe(expected);
    EXPECT_EQ(actual.undefined == 1, expected.undefined == 1) << describe(actual) << " vs " << describe(expected);
    if (expected.isDouble()) {
        const double a = actual.doubleRef();
        const double e = expected.doubleRef();
        // NaN compares unequal even to itself, so it needs a check of its own.
        if (std::isnan(e)) {
            EXPECT_TRUE(std::isnan(a)) << describe(actual);
        } else if (std::isinf(e)) {
            // The difference of two equal infinities is NaN, which EXPECT_NEAR would reject.
            EXPECT_EQ(a, e);
        } else {
            // The margin is relative above 1 and absolute below: an expected 1.6e19 may be off by
            // 1.6e7, an expected 0.5 by 1e-12.
            EXPECT_NEAR(a, e, 1e-12 * std::max(1.0, std::fabs(e))) << describe(actual) << " vs " << describe(expected);
        }
    } else if (expected.isLong()) {
        EXPECT_EQ(actual.longRef(), expected.longRef());
    } else {
        EXPECT_EQ(actual.boolRef(), expected.boolRef());
    }
}

struct BinaryCase {
    BinaryOp op;
    Value a;
    Value b;
    Value expected;
};

// GoogleTest finds this through argument-dependent lookup and uses it to show the case in failure
// messages; without it the raw bytes would be printed.
void PrintTo(const BinaryCase& c, std::ostream* os) {
    *os << "op " << static_cast<int>(c.op) << " (" << describe(c.a) << ", " << describe(c.b) << ")";
}

class BinaryTable : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(BinaryTable, NodeComputesTheOperationAtConstruction) {
    const BinaryCase& c = GetParam();
    Env env;
    auto* node = new Binary(&env, c.op, new ConstantData(&env, c.a), new ConstantData(&env, c.b));
    expectSame(node->value, c.expected);
    // previousValue must start out equal to value, or a new node would look as if it had just
    // changed.
    expectSame(node->previousValue, c.expected);
}

// Div keeps a long when the quotient is whole: 6/3 is the long 2, 7/2 the double 3.5. A divisor
// near zero, even 5e-8, acts as 1e-8 and flags the result, so 5/0 gives 5e8. IntDiv and Mod
// truncate toward zero: -7 by 2 gives -3, and -7 by 3 leaves -1. The Round forms round both
// operands first, 7.6 and 2.4 becoming 8 and 2. Mod by zero is a flagged 0. SquaredDiff of
// 3000000000 and 0 still fits in a long; with 4000000000 it becomes a double.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, BinaryTable,
    ::testing::Values(
        BinaryCase{BinaryOp::Sub, L(7), L(2), L(5)}, BinaryCase{BinaryOp::Sub, D(1.5), L(1), D(0.5)},
        BinaryCase{BinaryOp::Sub, B(true), B(true), L(0)}, BinaryCase{BinaryOp::Sub, U(L(7)), L(2), U(L(5))},
        BinaryCase{BinaryOp::Div, L(7), L(2), D(3.5)}, BinaryCase{BinaryOp::Div, L(6), L(3), L(2)},
        BinaryCase{BinaryOp::Div, L(5), L(0), U(D(5e8))}, BinaryCase{BinaryOp::Div, L(5), D(5e-8), U(D(5e8))},
        BinaryCase{BinaryOp::IntDiv, L(-7), L(2), L(-3)}, BinaryCase{BinaryOp::IntDiv, D(7.5), L(2), L(3)},
        BinaryCase{BinaryOp::IntDiv, L(5), L(0), U(L(500000000))},
        BinaryCase{BinaryOp::IntDiv, U(L(9)), L(2), U(L(4))},
        // Exact in integers, where the double quotient would lose the last digit.
        BinaryCase{BinaryOp::IntDiv, L((1L << 62) + 1), L(1), L((1L << 62) + 1)},
        // Results beyond the long range stay doubles instead of wrapping.
        BinaryCase{BinaryOp::IntDiv, L(longMin), L(-1), D(twoTo63)},
        BinaryCase{BinaryOp::IntDiv, D(1e12), L(0), U(D(1e20))},
        BinaryCase{BinaryOp::RoundIntDiv, D(7.6), D(2.4), L(4)},
        BinaryCase{BinaryOp::RoundIntDiv, D(-7.5), L(2), L(-4)},
        BinaryCase{BinaryOp::Mod, L(-7), L(3), L(-1)}, BinaryCase{BinaryOp::Mod, D(7.5), L(2), D(1.5)},
        BinaryCase{BinaryOp::Mod, L(5), L(0), U(L(0))}, BinaryCase{BinaryOp::Mod, D(5.5), D(0.0), U(L(0))},
        BinaryCase{BinaryOp::Mod, L(longMin), L(-1), L(0)},
        BinaryCase{BinaryOp::RoundMod, L(5), D(0.3), U(L(0))}, BinaryCase{BinaryOp::RoundMod, D(7.4), D(2.6), L(1)},
        BinaryCase{BinaryOp::AbsDiff, L(3), L(7), L(4)}, BinaryCase{BinaryOp::AbsDiff, D(1.5), L(4), D(2.5)},
        BinaryCase{BinaryOp::SquaredDiff, L(3), L(7), L(16)},
        BinaryCase{BinaryOp::SquaredDiff, L(3000000000L), L(0), L(9000000000000000000L)},
        BinaryCase{BinaryOp::SquaredDiff, L(4000000000L), L(0), D(1.6e19)}));

// The kind depends on both operands: 2 to the 3 is a long, 2 to the -1 the double 0.5, yet -1 to
// the -3 stays the long -1. A base near zero with a negative long exponent gives a flagged 0,
// whereas 0.0 to the -1.0 is an unflagged 0.0. A negative base with a fractional exponent is a
// flagged 0 too. PowRoundExp rounds 2.6 to 3 and returns 8. At the edge of the range, -2 to the 63
// is longMin and still fits, while 2 to the 63 does not.
INSTANTIATE_TEST_SUITE_P(
    Power, BinaryTable,
    ::testing::Values(
        BinaryCase{BinaryOp::Pow, L(2), L(3), L(8)}, BinaryCase{BinaryOp::Pow, D(2.0), L(3), D(8.0)},
        BinaryCase{BinaryOp::Pow, L(2), L(-1), D(0.5)}, BinaryCase{BinaryOp::Pow, L(0), L(0), L(1)},
        BinaryCase{BinaryOp::Pow, L(0), L(-1), U(L(0))}, BinaryCase{BinaryOp::Pow, L(0), L(3), L(0)},
        BinaryCase{BinaryOp::Pow, L(-1), L(-3), L(-1)}, BinaryCase{BinaryOp::Pow, L(-1), L(4), L(1)},
        BinaryCase{BinaryOp::Pow, L(1), L(longMax), L(1)}, BinaryCase{BinaryOp::Pow, D(-8.0), D(3.0), D(-512.0)},
        BinaryCase{BinaryOp::Pow, D(-8.0), D(0.5), U(L(0))}, BinaryCase{BinaryOp::Pow, D(0.0), D(0.0), D(1.0)},
        BinaryCase{BinaryOp::Pow, D(0.0), D(-1.0), D(0.0)}, BinaryCase{BinaryOp::Pow, L(4), D(0.5), D(2.0)},
        BinaryCase{BinaryOp::Pow, D(0.0), L(0), L(1)}, BinaryCase{BinaryOp::Pow, D(5e-8), L(-2), U(L(0))},
        BinaryCase{BinaryOp::Pow, D(0.0), L(2), D(0.0)}, BinaryCase{BinaryOp::Pow, D(2.0), L(-2), D(0.25)},
        BinaryCase{BinaryOp::Pow, D(-2.0), L(longMin), D(0.0)},
        BinaryCase{BinaryOp::Pow, U(L(2)), L(2), U(L(4))},
        BinaryCase{BinaryOp::PowRoundExp, L(2), D(2.6), L(8)},
        // Integral powers that leave the long range continue in double.
        BinaryCase{BinaryOp::Pow, L(2), L(62), L(1L << 62)}, BinaryCase{BinaryOp::Pow, L(2), L(63), D(twoTo63)},
        BinaryCase{BinaryOp::Pow, L(-2), L(63), L(longMin)}, BinaryCase{BinaryOp::Pow, L(-2), L(65), D(-4.0 * twoTo63)},
        BinaryCase{BinaryOp::Pow, L(3), L(40), D(12157665459056928801.0)},
        BinaryCase{BinaryOp::Pow, D(-2.0), D(1e19), D(std::numeric_limits<double>::infinity())}));

// The ordering comparisons work with a margin: a gap of 5e-8 is too small for Lt and Gt but is
// forgiven by Le and Ge, while a gap of 2e-7 counts as a real difference. Eq and Ne treat a gap of
// 5e-9 as equality. Operands of different kinds are compared as numbers.
INSTANTIATE_TEST_SUITE_P(
    Comparisons, BinaryTable,
    ::testing::Values(
        BinaryCase{BinaryOp::Lt, D(1.0), D(1.00000005), B(false)},
        BinaryCase{BinaryOp::Lt, D(1.0), D(1.0000002), B(true)}, BinaryCase{BinaryOp::Lt, L(1), L(2), B(true)},
        BinaryCase{BinaryOp::Le, D(1.00000005), D(1.0), B(true)}, BinaryCase{BinaryOp::Le, L(2), L(1), B(false)},
        BinaryCase{BinaryOp::Gt, D(1.0000002), D(1.0), B(true)}, BinaryCase{BinaryOp::Gt, D(1.00000005), L(1), B(false)},
        BinaryCase{BinaryOp::Ge, D(1.0), D(1.00000005), B(true)}, BinaryCase{BinaryOp::Ge, L(1), L(2), B(false)},
        BinaryCase{BinaryOp::Eq, D(1.0), D(1.000000005), B(true)}, BinaryCase{BinaryOp::Eq, L(3), D(3.1), B(false)},
        BinaryCase{BinaryOp::Ne, D(1.0), D(1.000000005), B(false)}, BinaryCase{BinaryOp::Ne, L(3), L(4), B(true)},
        // A comparison is defined even when an operand is not.
        BinaryCase{BinaryOp::Lt, U(L(1)), L(2), B(true)}, BinaryCase{BinaryOp::Eq, U(D(0.0)), U(L(0)), B(true)}));

struct UnaryCase {
    UnaryOp op;
    Value x;
    Value expected;
};

void PrintTo(const UnaryCase& c, std::ostream* os) {
    *os << "op " << static_cast<int>(c.op) << " (" << describe(c.x) << ")";
}

class UnaryTable : public ::testing::TestWithParam<UnaryCase> {};

TEST_P(UnaryTable, NodeComputesTheFunctionAtConstruction) {
    const UnaryCase& c = GetParam();
    Env env;
    auto* node = new Unary(&env, c.op, new ConstantData(&env, c.x));
    expectSame(node->value, c.expected);
    expectSame(node->previousValue, c.expected);
}

// The quantiles of the clamped arguments 1e-6 and 0.999999.
const double probitClamped = 4.753424308822899;

INSTANTIATE_TEST_SUITE_P(
    Functions, UnaryTable,
    ::testing::Values(
        UnaryCase{UnaryOp::Neg, B(true), L(-1)}, UnaryCase{UnaryOp::Neg, B(false), L(0)},
        UnaryCase{UnaryOp::Neg, L(5), L(-5)}, UnaryCase{UnaryOp::Neg, U(D(2.5)), U(D(-2.5))},
        UnaryCase{UnaryOp::Neg, L(longMin), D(twoTo63)}, UnaryCase{UnaryOp::Abs, L(-4), L(4)},
        UnaryCase{UnaryOp::Abs, B(true), L(1)}, UnaryCase{UnaryOp::Abs, D(-2.5), D(2.5)},
        UnaryCase{UnaryOp::Abs, L(longMin), D(twoTo63)}, UnaryCase{UnaryOp::Log, L(0), U(D(-1e8))},
        UnaryCase{UnaryOp::Log, D(std::exp(1.0)), D(1.0)}, UnaryCase{UnaryOp::Log, D(5e-8), U(D(-1e8))},
        UnaryCase{UnaryOp::Exp, L(0), D(1.0)}, UnaryCase{UnaryOp::Min0, L(3), L(0)},
        UnaryCase{UnaryOp::Min0, D(-2.5), D(-2.5)}, UnaryCase{UnaryOp::Min0, B(true), L(0)},
        UnaryCase{UnaryOp::Max0, L(-3), L(0)}, UnaryCase{UnaryOp::Max0, D(2.5), D(2.5)},
        UnaryCase{UnaryOp::Max0, B(true), L(1)}, UnaryCase{UnaryOp::Ceil, D(2.0000001), L(3)},
        UnaryCase{UnaryOp::Floor, D(-0.5), L(-1)}, UnaryCase{UnaryOp::Floor, L(7), L(7)},
        UnaryCase{UnaryOp::Round, D(2.5), L(3)}, UnaryCase{UnaryOp::Round, D(-2.5), L(-3)},
        UnaryCase{UnaryOp::Trunc, D(-1.7), L(-1)}, UnaryCase{UnaryOp::Trunc, U(D(3.9)), U(L(3))},
        // Beyond the long range the integer-valued double is kept.
        UnaryCase{UnaryOp::Ceil, D(1e30), D(1e30)}, UnaryCase{UnaryOp::Round, D(-1e30), D(-1e30)},
        UnaryCase{UnaryOp::Sin, L(0), D(0.0)}, UnaryCase{UnaryOp::Cos, L(0), D(1.0)},
        UnaryCase{UnaryOp::Sqr, L(-3), L(9)}, UnaryCase{UnaryOp::Sqr, D(1.5), D(2.25)},
        UnaryCase{UnaryOp::Sqr, L(4000000000L), D(1.6e19)}, UnaryCase{UnaryOp::Sqrt, D(-1e-8), D(0.0)},
        UnaryCase{UnaryOp::Sqrt, L(-1), U(L(0))}, UnaryCase{UnaryOp::Sqrt, U(L(4)), U(D(2.0))},
        UnaryCase{UnaryOp::Not, D(5e-9), B(true)}, UnaryCase{UnaryOp::Not, L(3), B(false)},
        UnaryCase{UnaryOp::Not, U(L(0)), B(true)}, UnaryCase{UnaryOp::ToBool, D(2e-8), B(true)},
        UnaryCase{UnaryOp::ToBool, L(-3), B(true)}, UnaryCase{UnaryOp::ToBool, U(B(false)), B(false)},
        UnaryCase{UnaryOp::NormCdf, L(0), D(0.5)},
        UnaryCase{UnaryOp::NormCdf, D(std::numeric_limits<double>::infinity()), D(1.0)},
        UnaryCase{UnaryOp::NormCdf, D(-std::numeric_limits<double>::infinity()), D(0.0)},
        UnaryCase{UnaryOp::NormCdf, D(1.0), D(0.8413447460685429)}, UnaryCase{UnaryOp::Probit, D(0.5), D(0.0)},
        UnaryCase{UnaryOp::Probit, D(0.975), D(1.959963984540054)},
        UnaryCase{UnaryOp::Probit, L(0), U(D(-probitClamped))},
        UnaryCase{UnaryOp::Probit, L(1), U(D(4.7534243088170882))}));

// Refused in the system's words rather than the library's.
TEST(UnaryFunctions, NanIntoTheNormalDistributionIsRefused) {
    Env env;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<UnaryOp, std::string>> cases = {{UnaryOp::NormCdf, "norm_cdf"},
                                                                 {UnaryOp::Probit, "probit"}};
    for (const auto& [op, name] : cases) {
        try {
            // The constructor evaluates the function, so the exception leaves the new expression
            // itself.
            new Unary(&env, op, new ConstantData(&env, Value(nan)));
            // Does not return from the test, so the second function is still tried when the first
            // one fails to throw.
            ADD_FAILURE() << name;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "The argument of " + name + " is not a number at the current setting of decision variables!\n");
        }
    }
}

// ---------------------------------------------------------------- propagation

TEST(BinaryNode, FollowsItsChildrenThroughTheQueue) {
    Env env;
    auto* a = term_tests::data(env, L(7));
    auto* b = term_tests::data(env, L(2));
    auto* diff = new Binary(&env, BinaryOp::Sub, a, b);
    auto* negated = new Unary(&env, UnaryOp::Neg, diff);
    // A node sits one level above its highest child: the leaves are at 0, diff at 1 and negated at
    // 2. This lets children be updated before their parents.
    EXPECT_EQ(diff->level, 1);
    EXPECT_EQ(negated->level, 2);

    a->setValue(L(10));
    term_tests::drain(env);
    expectSame(diff->value, L(8));
    // After the drain previousValue keeps the result from before the change, 7 - 2 = 5, next to
    // the new 10 - 2 = 8.
    expectSame(diff->previousValue, L(5));
    expectSame(negated->value, L(-8));

    // Comparisons drop the operands' flags.
    auto* less = new Binary(&env, BinaryOp::Lt, a, b);
    b->setValue(U(L(20)));
    term_tests::drain(env);
    expectSame(less->value, B(true));
    // The difference 10 - 20 takes over the flag of b, while the comparison on the same operands
    // stays defined.
    expectSame(diff->value, U(L(-10)));
}

TEST(BinaryNode, UpdateWithoutAReportedChangeKeepsItsValue) {
    Env env;
    auto* a = term_tests::data(env, L(1));
    auto* b = term_tests::data(env, L(2));
    auto* sum = new Binary(&env, BinaryOp::Sub, a, b);
    a->storeValue(L(5));  // changed behind the node's back: nothing reported
    // The node subtracts despite its variable name. With false for "no change reported" it returns
    // the stored 1 - 2 = -1, although a now holds 5.
    expectSame(sum->update(false), L(-1));
    // A Unary has no such shortcut.
    auto* neg = new Unary(&env, UnaryOp::Neg, a);
    a->storeValue(L(6));
    expectSame(neg->update(false), L(-6));
    // reevaluate recomputes and tells the parents.
    expectSame(sum->reevaluate(), L(4));
}

TEST(BinaryNode, RecomputesAfterActivationEvenWithoutAReport) {
    Env env;
    auto* a = term_tests::data(env, L(1));
    auto* b = term_tests::data(env, L(2));
    auto* diff = new Binary(&env, BinaryOp::Sub, a, b);
    auto* parent = new Unary(&env, UnaryOp::Neg, diff);
    diff->deactivate();
    a->setValue(L(10));  // not reported: the node is deactivated
    term_tests::drain(env);
    // Still 1 - 2: the change of a did not reach the deactivated node, and the drain left it
    // alone.
    expectSame(diff->value, L(-1));
    // Activation must lead to a real recomputation. If the node took its shortcut for unreported
    // changes, it would keep -1, since no child reports the change to 10 a second time.
    diff->activate();
    term_tests::drain(env);
    expectSame(diff->value, L(8));
    // The parent stayed active all along and learns of the new value only through the update that
    // diff makes in this drain.
    expectSame(parent->value, L(-8));
    // The drain also has to end the activation phase; the node is back in its ordinary state
    // afterwards.
    EXPECT_EQ(diff->state, Nevora_Impl::Composite::Normal);
}

}  // namespace
