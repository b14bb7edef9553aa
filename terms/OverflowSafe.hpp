#pragma once

#include "core/Value.hpp"

// Integer arithmetic of the operator terms that must not leave the 64-bit
// range silently: a product, square, power or negation whose exact result has
// no long continues as a double instead of wrapping, and a double that is
// turned into an integer stays a double when no long can hold it.
//
// Each function keeps the kind rules of the Value operations otherwise
// (integral operands give a long) and the undefined-flag rules of its caller.
namespace Nevora_Impl {

// a * b with the flags ORed; two integral operands give a long unless the
// product leaves the long range. Inline: products recompute from their
// factors on every change.
inline DataStructures::Value productOrDouble(const DataStructures::Value& a, const DataStructures::Value& b) {
    const int flag = (a.undefined == 1 || b.undefined == 1) ? 1 : 0;
    long p;
    if (!a.isDouble() && !b.isDouble() && !__builtin_mul_overflow(a.toLong(), b.toLong(), &p))
        return DataStructures::withFlag(DataStructures::Value(p), flag);
    return DataStructures::withFlag(DataStructures::Value(a.toDouble() * b.toDouble()), flag);
}

// a / b as the Value division gives it, except that the one long quotient
// that leaves the long range, LONG_MIN / -1, is the double 2^63 instead of
// wrapping to LONG_MIN.
DataStructures::Value quotientOrDouble(const DataStructures::Value& a, const DataStructures::Value& b);
// acc /= b likewise.
void divideOrDouble(DataStructures::Value& acc, const DataStructures::Value& b);

// x * x in the kind of x (a bool or long gives a long), keeping x's flag.
DataStructures::Value squareOrDouble(const DataStructures::Value& x);

// -x: a bool gives long -1 or 0, a long its negation, a double its negation;
// keeps x's flag.
DataStructures::Value negatedOrDouble(const DataStructures::Value& x);

// |x| in the kind of x (a bool or long gives a long), keeping x's flag.
DataStructures::Value absoluteOrDouble(const DataStructures::Value& x);

// The integer nearest to x, halves away from zero, as a long; keeps x's flag.
DataStructures::Value roundedOrDouble(const DataStructures::Value& x);

// An integer-valued double (from ceil, floor or trunc) as a long when a long
// holds it, else unchanged (NaN and the infinities included). Flag 0.
DataStructures::Value integralOrDouble(double x);

// base^e for an integral base and e >= 0: exact as a long while the power
// fits, else the double power by repeated squaring.
DataStructures::Value integralPower(long base, long e);

// x^e for e >= 0 by repeated squaring; also for e = LONG_MAX + 1 in
// magnitude, which the negated exponent of LONG_MIN needs.
double realPower(unsigned long e, double x);

}  // namespace Nevora_Impl
