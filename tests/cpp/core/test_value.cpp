/*
 * Checks the arithmetic, comparison, conversion and printing of Value, a small record that holds a
 * bool, a long or a double together with an undefined flag. Most tests are tables: each row pairs
 * a computed value with one built directly, and expectIdentical compares kind, flag and number.
 * undefinedValue supplies the flagged operands and results, and describe puts a readable form into
 * failure messages. The expected rows also fix the numeric limits, such as which divisors count as
 * zero and where longs wrap, so changing a tolerance in Value means changing the rows here.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/Value.hpp"

namespace {

using DataStructures::Value;

// The value record travels by value through every term update.
static_assert(sizeof(Value) == 16);
// A hand-written copy constructor or destructor in Value, or a member such as std::string, would
// stop the build here.
static_assert(std::is_trivially_copyable_v<Value>);

// Works on its own copy, so a temporary can be flagged inside a table row and the caller's value
// stays as it was.
Value undefinedValue(Value v) {
    v.undefined = 1;
    return v;
}

// Kind, number and flag in one comparable string, so that table failures
// show all three.
std::string describe(const Value& v) {
    // A new stream for each call, because printing a Value changes the precision of the stream it
    // is written to.
    std::ostringstream out;
    out << v;
    return out.str();
}

struct ArithmeticCase {
    const char* name;
    // Already computed when the table is built, so the loop over the rows only compares.
    Value result;
    Value expected;
};

void expectIdentical(const Value& actual, const Value& expected, const char* name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(actual.kind(), expected.kind()) << describe(actual);
    EXPECT_EQ(actual.undefined, expected.undefined) << describe(actual);
    // NaN is not equal to itself, so an expected NaN needs its own test instead of the comparison
    // below.
    if (actual.isDouble() && expected.isDouble() && std::isnan(expected.toDouble())) {
        EXPECT_TRUE(std::isnan(actual.toDouble()));
    } else {
        EXPECT_EQ(actual.toDouble(), expected.toDouble()) << describe(actual);
    }
}

TEST(ValueKinds, ConstructionTestsAndCheckedAccess) {
    const Value b(true), l(7L), d(2.5), i(3);
    EXPECT_TRUE(b.isBool());
    EXPECT_EQ(b.heldType(), typeid(bool));
    EXPECT_TRUE(l.isLong());
    EXPECT_EQ(l.heldType(), typeid(long));
    EXPECT_TRUE(i.isLong());  // an int literal makes a long
    EXPECT_TRUE(d.isDouble());
    EXPECT_EQ(d.heldType(), typeid(double));
    // A default value is a defined long, not an empty or undefined state.
    EXPECT_EQ(Value().kind(), Value::Long);
    EXPECT_EQ(Value().undefined, 0);

    EXPECT_THROW(d.longRef(), std::bad_variant_access);
    EXPECT_THROW(l.doubleRef(), std::bad_variant_access);
    EXPECT_THROW(l.boolRef(), std::bad_variant_access);
    EXPECT_THROW(d.toLong(), std::bad_variant_access);
    EXPECT_EQ(b.toLong(), 1);
    EXPECT_EQ(Value(false).toDouble(), 0.0);

    Value m(4L);
    m.longRef() = 9;
    EXPECT_EQ(m.toLong(), 9);
}

TEST(ValueKinds, OnlyUndefinedOneCountsAsUndefined) {
    Value v(1L);
    v.undefined = 2;
    EXPECT_FALSE(v.isUndefined());
    // A flag of 2 is neither treated as undefined nor passed on: the sum comes out with 0.
    const Value sum = v + Value(1L);
    EXPECT_EQ(sum.undefined, 0);
}

TEST(ValueKinds, CopiesCarryTheFlagAndSettersKeepIt) {
    Value source = undefinedValue(Value(2.5));
    Value target(1L);
    target = source;
    EXPECT_EQ(target.undefined, 1);
    EXPECT_TRUE(target.isDouble());

    Value keeps(4L);
    // Unlike plain assignment, assignNumber takes the number and its kind but leaves the target's
    // flag alone, so the undefined 2.5 arrives as a defined 2.5.
    keeps.assignNumber(source);
    EXPECT_EQ(keeps.undefined, 0);
    EXPECT_EQ(keeps.toDouble(), 2.5);

    Value flagged = undefinedValue(Value(1L));
    // The setters replace number and kind, and the flag survives all three of them.
    flagged.setBool(true);
    EXPECT_EQ(flagged.undefined, 1);
    EXPECT_TRUE(flagged.isBool());
    flagged.setDouble(0.5);
    EXPECT_TRUE(flagged.isDouble());
    flagged.setLong(-3);
    EXPECT_EQ(flagged.toLong(), -3);
    EXPECT_EQ(flagged.undefined, 1);
}

TEST(ValueArithmetic, KindAndFlagRulesOfNewValues) {
    // The shifts by 60 here and 62 below need a 64-bit long. Near 2^60 neighbouring doubles are
    // 256 apart, so 2^60 + 3 has no exact double.
    constexpr long big = 1L << 60;
    // Two longs divide to a long when the quotient is exact (8 / 2 = 4) and to a double otherwise
    // (7 / 2 = 3.5). A divisor under the guard gives an undefined result scaled from the dividend:
    // 5 / 0 and 5 / 5e-8 both give 5e8, although the true second quotient is 1e8. Overflow wraps,
    // so 2^62 * 4 = 2^64 leaves 0.
    const std::vector<ArithmeticCase> cases = {
        {"long 7 / long 2", Value(7L) / Value(2L), Value(3.5)},
        {"long 8 / long 2", Value(8L) / Value(2L), Value(4L)},
        {"long -8 / long 2", Value(-8L) / Value(2L), Value(-4L)},
        {"long -7 / long 2", Value(-7L) / Value(2L), Value(-3.5)},
        {"long 8 / double 2", Value(8L) / Value(2.0), Value(4.0)},
        {"long 5 / long 0", Value(5L) / Value(0L), undefinedValue(Value(5e8))},
        {"long 5 / 5e-8 (guard 1e-7)", Value(5L) / Value(5e-8), undefinedValue(Value(5e8))},
        {"bool / bool", Value(true) / Value(true), Value(1L)},
        {"undefined 6 / 3", undefinedValue(Value(6L)) / Value(3L), undefinedValue(Value(2L))},
        {"6 / undefined 4", Value(6L) / undefinedValue(Value(4L)), undefinedValue(Value(1.5))},
        // Exact quotients of longs beyond 2^53 must not go through doubles.
        {"(2^60 + 3) / (2^60 + 3)", Value(big + 3) / Value(big + 3), Value(1L)},
        {"LONG_MIN / -1 wraps", Value(LONG_MIN) / Value(-1L), Value(LONG_MIN)},
        {"LONG_MIN / LONG_MAX", Value(LONG_MIN) / Value(LONG_MAX),
         Value(static_cast<double>(LONG_MIN) / static_cast<double>(LONG_MAX))},
        {"true - true", Value(true) - Value(true), Value(0L)},
        {"true * 2.5", Value(true) * Value(2.5), Value(2.5)},
        {"long * long", Value(6L) * Value(-7L), Value(-42L)},
        {"long - double", Value(3L) - Value(0.5), Value(2.5)},
        {"long + bool", Value(3L) + Value(true), Value(4L)},
        {"undefined + defined", undefinedValue(Value(1L)) + Value(1L), undefinedValue(Value(2L))},
        {"LONG_MAX + 1 wraps", Value(LONG_MAX) + Value(1L), Value(LONG_MIN)},
        {"LONG_MIN - 1 wraps", Value(LONG_MIN) - Value(1L), Value(LONG_MAX)},
        {"2^62 * 4 wraps", Value(1L << 62) * Value(4L), Value(0L)},
    };
    for (const auto& c : cases) expectIdentical(c.result, c.expected, c.name);
}

// Dividing in place differs from the binary operator for tiny divisors. By 5e-8 it really divides,
// 5 / 5e-8 = 1e8, and when its guard does apply it only sets the flag and leaves the number alone.
TEST(ValueArithmetic, InPlaceDivisionUsesTheTighterGuardAndKeepsTheNumber) {
    struct Case {
        const char* name;
        Value dividend;
        Value divisor;
        Value expected;
    };
    const std::vector<Case> cases = {
        {"by 0: number stays", Value(5L), Value(0L), undefinedValue(Value(5L))},
        {"by 5e-9: below 1e-8", Value(2.0), Value(5e-9), undefinedValue(Value(2.0))},
        {"by 5e-8: not guarded here", Value(5L), Value(5e-8), Value(1e8)},
        {"exact longs", Value(8L), Value(2L), Value(4L)},
        {"inexact longs", Value(7L), Value(2L), Value(3.5)},
        {"bool by long", Value(true), Value(1L), Value(1L)},
        {"undefined divisor", Value(8L), undefinedValue(Value(2L)), undefinedValue(Value(4L))},
        {"LONG_MIN by -1", Value(LONG_MIN), Value(-1L), Value(LONG_MIN)},
        {"double by long", Value(1.0), Value(4L), Value(0.25)},
    };
    for (const auto& c : cases) {
        // The rows are const and the operator changes its left side, so each division runs on a
        // copy.
        Value v = c.dividend;
        v /= c.divisor;
        expectIdentical(v, c.expected, c.name);
    }
}

TEST(ValueArithmetic, CompoundAssignmentsAndStickyFlag) {
    Value sum(0L);
    for (long k = 1; k <= 4; ++k) sum += Value(k);
    EXPECT_TRUE(sum.isLong());
    EXPECT_EQ(sum.toLong(), 10);

    // Adding an undefined zero leaves the sum at 10 but sets the flag. The defined steps after it
    // give 11, 9 and 27.
    sum += undefinedValue(Value(0L));
    sum += Value(1L);
    sum -= Value(2L);
    sum *= Value(3L);
    EXPECT_EQ(sum.undefined, 1);  // stays undefined although later operands are defined
    EXPECT_EQ(sum.toLong(), 27);

    Value mixed(2L);
    mixed += Value(0.5);
    EXPECT_TRUE(mixed.isDouble());

    Value scaled(3L);
    scaled *= 2.0;
    EXPECT_TRUE(scaled.isDouble());
    EXPECT_EQ(scaled.toDouble(), 6.0);

    Value flag(true);
    // Adding a plain int turns a bool into a long, true + 1 = 2, while the double further down
    // stays a double.
    flag += 1;
    EXPECT_TRUE(flag.isLong());
    EXPECT_EQ(flag.toLong(), 2);
    Value real(1.5);
    real += -2;
    EXPECT_TRUE(real.isDouble());
    EXPECT_EQ(real.toDouble(), -0.5);
    Value top(LONG_MAX);
    top += 1;
    EXPECT_EQ(top.toLong(), LONG_MIN);
}

TEST(ValueComparison, ToleranceAndMargins) {
    // Equality allows a small difference: 1e-9 still counts as equal, 2e-8 no longer does.
    EXPECT_TRUE(Value(3L) == Value(3.000000001));
    EXPECT_FALSE(Value(3L) == Value(3.00000002));
    EXPECT_TRUE(Value(true) == Value(1.0));
    EXPECT_TRUE(undefinedValue(Value(2L)) == Value(2L));  // flags take no part

    // Ordering needs a wider gap than equality: a difference of 5e-8 is not yet less or greater,
    // 2e-7 is. Not being less in either direction therefore does not prove that two doubles are
    // equal.
    EXPECT_FALSE(Value(1.0) < Value(1.00000005));
    EXPECT_TRUE(Value(1.0) < Value(1.0000002));
    EXPECT_FALSE(Value(1.00000005) > Value(1.0));
    EXPECT_TRUE(Value(1.0000002) > Value(1.0));
    EXPECT_TRUE(Value(1L) < Value(2L));
    EXPECT_FALSE(Value(2L) < Value(2L));
    EXPECT_TRUE(Value(true) > Value(false));
    // Integral operands compare exactly, also where doubles cannot tell them apart.
    constexpr long big = 1L << 60;
    // Both numbers convert to the same double, so a comparison through doubles with a margin would
    // find no order between them.
    EXPECT_TRUE(Value(big) < Value(big + 1));
    EXPECT_TRUE(Value(big + 1) > Value(big));
}

TEST(ValueComparison, Truth) {
    // A double is true by its magnitude, whatever its sign: 5e-9 still counts as zero and 2e-8
    // does not.
    EXPECT_FALSE(Value(5e-9).toBool());
    EXPECT_TRUE(Value(2e-8).toBool());
    EXPECT_TRUE(Value(-2e-8).toBool());
    EXPECT_TRUE(Value(-3L).toBool());
    EXPECT_FALSE(Value(0L).toBool());
    EXPECT_TRUE(Value(true).toBool());
}

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The value 0.49999999999999994 is
// the largest double below one half; adding 0.5 and cutting off would wrongly give 1. Rounding
// saturates at the limits of long, whereas the absolute value of LONG_MIN wraps back to itself. A
// root just below zero, at -5e-8, counts as a defined 0.0, but at -2e-7 it becomes an undefined
// long 0.
TEST(ValueDerived, RoundingAbsoluteSquareAndRoot) {
    const std::vector<ArithmeticCase> cases = {
        {"round -0.5", Value(-0.5).rounded(), Value(-1L)},
        {"round 0.49999999999999994", Value(0.49999999999999994).rounded(), Value(0L)},
        {"round 2.5", Value(2.5).rounded(), Value(3L)},
        {"round -2.5", Value(-2.5).rounded(), Value(-3L)},
        {"round -0.0", Value(-0.0).rounded(), Value(0L)},
        {"round keeps flag", undefinedValue(Value(1.4)).rounded(), undefinedValue(Value(1L))},
        {"round of a long is exact", Value((1L << 60) + 1).rounded(), Value((1L << 60) + 1)},
        {"round 1e300 saturates", Value(1e300).rounded(), Value(LONG_MAX)},
        {"round -inf saturates", Value(-std::numeric_limits<double>::infinity()).rounded(), Value(LONG_MIN)},
        {"round NaN", Value(std::numeric_limits<double>::quiet_NaN()).rounded(), Value(0L)},
        {"abs true", Value(true).absolute(), Value(1L)},
        {"abs -4", Value(-4L).absolute(), Value(4L)},
        {"abs -2.5", Value(-2.5).absolute(), Value(2.5)},
        {"abs LONG_MIN wraps", Value(LONG_MIN).absolute(), Value(LONG_MIN)},
        {"square -3", Value(-3L).squared(), Value(9L)},
        {"square 1.5", Value(1.5).squared(), Value(2.25)},
        {"square true", Value(true).squared(), Value(1L)},
        {"sqrt -5e-8", Value(-5e-8).squareRoot(), Value(0.0)},
        {"sqrt -2e-7", Value(-2e-7).squareRoot(), undefinedValue(Value(0L))},
        {"sqrt 4", Value(4L).squareRoot(), Value(2.0)},
        {"sqrt keeps flag", undefinedValue(Value(9.0)).squareRoot(), undefinedValue(Value(3.0))},
    };
    for (const auto& c : cases) expectIdentical(c.result, c.expected, c.name);
}

// The texts are exact, down to the two spaces after "false (bool)" and the missing space before
// "undefined".
TEST(ValuePrinting, FormatsAndLeavesPrecisionNine) {
    struct Case {
        Value v;
        const char* text;
    };
    const std::vector<Case> cases = {
        {undefinedValue(Value(-12L)), "-12 (long_64)undefined"},
        {Value(false), "false (bool)  "},
        {Value(true), "true (bool)"},
        {Value(2.5), "2.500000 (double)"},
        {undefinedValue(Value(0.0)), "0.000000 (double)undefined"},
        {Value(1e20), "100000000000000000000.000000 (double)"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        // The precision of 3 set beforehand must have no effect: 2.5 still prints with six
        // decimals, and the stream is left at 9 rather than put back to 3.
        out << std::setprecision(3) << c.v;
        EXPECT_EQ(out.str(), c.text);
        EXPECT_EQ(out.precision(), 9);
    }
}

}  // namespace
