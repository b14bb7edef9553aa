/*
 * Carries out integer operations so that a result outside the long range continues as a double.
 * The functions either test for the one operand that overflows, LONG_MIN, or let a checked
 * multiplication report it. Powers try exact long arithmetic first and fall back to repeated
 * squaring in double.
 */
#include "terms/OverflowSafe.hpp"

#include <cmath>
#include <limits>

#include "core/Sorting.hpp"

using DataStructures::Value;
using DataStructures::withFlag;

namespace Nevora_Impl {
namespace {

// Exact as a double and one above LONG_MAX, so range tests against it need no tolerance.
constexpr double twoTo63 = 9223372036854775808.0;

// base^e by the squaring order of powInt; false as soon as an intermediate
// result leaves the long range (with |base| >= 2 the final one would too).
bool exactPower(long base, unsigned long e, long& out) {
    if (e == 0) {
        out = 1;
        return true;
    }
    long half;
    // For 3^5, the half power is 3^2 = 9, its square 81, and the odd exponent adds one more
    // factor: 243.
    if (!exactPower(base, e / 2, half)) return false;
    long r;
    if (__builtin_mul_overflow(half, half, &r)) return false;
    if ((e & 1UL) != 0 && __builtin_mul_overflow(r, base, &r)) return false;
    out = r;
    return true;
}

}  // namespace

Value squareOrDouble(const Value& x) {
    if (x.isDouble()) return x.squared();
    return withFlag(productOrDouble(x, x), x.undefined);
}

Value negatedOrDouble(const Value& x) {
    if (x.isDouble()) return withFlag(Value(-x.doubleRef()), x.undefined);
    const long n = x.toLong();
    // Negating this value as a long would be signed overflow.
    if (n == std::numeric_limits<long>::min()) return withFlag(Value(twoTo63), x.undefined);
    return withFlag(Value(-n), x.undefined);
}

Value absoluteOrDouble(const Value& x) {
    if (!x.isDouble() && x.toLong() == std::numeric_limits<long>::min())
        return withFlag(Value(twoTo63), x.undefined);
    return x.absolute();
}

Value roundedOrDouble(const Value& x) {
    // Every double of magnitude 2^52 or more is an integer already.
    if (x.isDouble() && !(std::fabs(x.doubleRef()) < twoTo63)) return x;
    // NaN and doubles too large for a long have already returned, so the rounded value is left to
    // longs, bools and smaller doubles.
    return x.rounded();
}

Value integralOrDouble(double x) {
    // The lower bound is inclusive because -2^63 is LONG_MIN itself, the upper exclusive. NaN
    // fails both tests and stays a double.
    if (x >= -twoTo63 && x < twoTo63) return Value(static_cast<long>(x));
    return Value(x);
}

double realPower(unsigned long e, double x) {
    constexpr unsigned long longMax = static_cast<unsigned long>(std::numeric_limits<long>::max());
    if (e <= longMax) return powReal(static_cast<long>(e), x);
    // An exponent of 2^63 would not survive the cast to long, but its half, 2^62, does; squaring
    // the half power restores the full exponent.
    double r = powReal(static_cast<long>(e / 2), x);
    r = r * r;
    if ((e & 1UL) != 0) r = r * x;
    return r;
}

Value integralPower(long base, long e) {
    long exact;
    if (exactPower(base, static_cast<unsigned long>(e), exact)) return Value(exact);
    // Starts again from the base, since a failed exactPower leaves its output unset.
    return Value(powReal(e, static_cast<double>(base)));
}

namespace {

bool negatesLongMin(const Value& a, const Value& b) {
    return !a.isDouble() && !b.isDouble() && b.toLong() == -1 && a.toLong() == std::numeric_limits<long>::min();
}

}  // namespace

Value quotientOrDouble(const Value& a, const Value& b) {
    // The flags are combined by hand here because the division that would otherwise do it is
    // skipped.
    if (negatesLongMin(a, b)) return withFlag(Value(twoTo63), DataStructures::combinedFlag(a, b));
    return a / b;
}

void divideOrDouble(Value& acc, const Value& b) {
    if (negatesLongMin(acc, b))
        acc = withFlag(Value(twoTo63), DataStructures::combinedFlag(acc, b));
    else
        acc /= b;
}

}  // namespace Nevora_Impl
