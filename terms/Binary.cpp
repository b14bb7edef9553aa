/*
 * Evaluates one operation on two operands, picked by code in compute, which works on plain values
 * and touches no node state. The node's update passes the values of its two children to compute
 * and commits the result, silently on a full pass. The helpers for quotients, remainders and
 * powers take out the cases that integer arithmetic or the logarithm cannot handle before they
 * calculate, and carry the undefined flag along themselves.
 */
#include "terms/Binary.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "terms/OverflowSafe.hpp"
#include "terms/Relation.hpp"

using DataStructures::Value;
using DataStructures::combinedFlag;
using DataStructures::withFlag;

namespace Nevora_Impl {
namespace {

constexpr double divisorGuard = 1e-7;
// The largest double below 1e-5: equality constraints hold within it.
constexpr double equalityMargin = 9.999999999999999e-6;
// The first double above the long range; 2^63 is exact as a double, while LONG_MAX is not.
constexpr double twoTo63 = 9223372036854775808.0;

// The quotient truncated toward zero. Two integral operands with a non-zero
// divisor divide exactly in integers (the double quotient would lose digits
// above 2^53); everything else truncates the Value quotient, which carries
// the guard for a near-zero divisor.
Value truncatedQuotient(const Value& a, const Value& b) {
    if (!a.isDouble() && !b.isDouble() && b.toLong() != 0) {
        const long n = a.toLong();
        const long m = b.toLong();
        const int flag = combinedFlag(a, b);
        // LONG_MIN / -1 does not fit a long, so a division by -1 is done as a negation.
        if (m == -1) return withFlag(negatedOrDouble(Value(n)), flag);
        return withFlag(Value(n / m), flag);
    }
    // The flag is taken from the quotient rather than from the operands, so that a mark set by the
    // division itself survives. -7.5 / 2 is -3.75 and gives -3.
    const Value q = a / b;
    return withFlag(integralOrDouble(std::trunc(q.toDouble())), q.undefined);
}

// The result takes the sign of the dividend in both branches: -7 and 3 give -1, -7.5 and 2 give
// -1.5. Only a divisor of exactly zero makes it undefined here.
Value remainder(const Value& a, const Value& b) {
    if (b.toDouble() == 0.0) return withFlag(Value(0L), 1);
    const int flag = combinedFlag(a, b);
    if (a.isDouble() || b.isDouble()) return withFlag(Value(std::fmod(a.toDouble(), b.toDouble())), flag);
    const long m = b.toLong();
    // Every integer is a multiple of -1; LONG_MIN % -1 would trap.
    if (m == -1) return withFlag(Value(0L), flag);
    return withFlag(Value(a.toLong() % m), flag);
}

// a^e for an integral exponent e.
Value integralExponentPower(const Value& a, long e, int flag) {
    if (a.isDouble()) {
        double x = a.doubleRef();
        // A base this close to zero counts as zero: exponent 0 gives 1, a negative exponent is
        // undefined, a positive one gives 0.0.
        if (std::fabs(x) < divisorGuard) {
            if (e == 0) return withFlag(Value(1L), flag);
            if (e < 0) return withFlag(Value(0L), 1);
            return withFlag(Value(0.0), flag);
        }
        unsigned long magnitude = static_cast<unsigned long>(e);
        if (e < 0) {
            x = 1.0 / x;
            // Negated as unsigned, since the magnitude of LONG_MIN fits no long. For 2.0 and -3
            // the base becomes 0.5 and the magnitude 3, which gives 0.125.
            magnitude = 0UL - magnitude;
        }
        return withFlag(Value(realPower(magnitude, x)), flag);
    }
    const long n = a.toLong();
    if (n == 1) return withFlag(Value(1L), flag);
    // Bases 1 and -1 stay integral even for negative exponents. The parity test holds there too:
    // -3 % 2 is -1, not 0, so the result is -1.
    if (n == -1) return withFlag(Value((e % 2 == 0) ? 1L : -1L), flag);
    if (n == 0) {
        if (e == 0) return withFlag(Value(1L), flag);
        if (e < 0) return withFlag(Value(0L), 1);
        return withFlag(Value(0L), flag);
    }
    if (e >= 0) return withFlag(integralPower(n, e), flag);
    // Here the base is at least 2 in magnitude and the exponent negative, so the result is a
    // fraction: 2 and -3 give 0.125.
    return withFlag(Value(realPower(0UL - static_cast<unsigned long>(e), 1.0 / static_cast<double>(n))), flag);
}

Value power(const Value& a, const Value& b) {
    const int flag = combinedFlag(a, b);
    if (!b.isDouble()) return integralExponentPower(a, b.toLong(), flag);
    const double x = a.toDouble();
    const double y = b.doubleRef();
    if (x >= 0.0) {
        // Taken out before the logarithm, which has no finite value at zero.
        if (std::fabs(x) < globalTolerance) return withFlag(Value(std::fabs(y) < globalTolerance ? 1.0 : 0.0), flag);
        return withFlag(Value(std::exp(y * std::log(x))), flag);
    }
    // Beyond the long range every double is an even integer; no long holds
    // the exponent, but the power is plain.
    if (std::fabs(y) >= twoTo63) return withFlag(Value(std::pow(x, y)), flag);
    // A negative base has a real power only for an integral exponent: -2 and 3.0 give -8, -2 and
    // 0.5 are undefined. The range test above has to come first so that the rounded exponent fits
    // a long.
    const Value r = Value(y).rounded();
    if (std::fabs(y - r.toDouble()) >= globalTolerance) return withFlag(Value(0L), 1);
    return integralExponentPower(a, r.toLong(), flag);
}

// Starts from a bare double, so an undefined operand does not make the score undefined.
Value scored(double score) { return Value(score); }

}  // namespace

Value Binary::compute(int opCode, const Value& a, const Value& b) {
    switch (static_cast<BinaryOp>(opCode)) {
        case BinaryOp::Sub:
            return a - b;
        case BinaryOp::Div:
            return a / b;
        case BinaryOp::IntDiv:
            return truncatedQuotient(a, b);
        case BinaryOp::RoundIntDiv:
            // Rounding comes before the division: 7.6 and 2.4 become 8 / 2 = 4, where IntDiv gives
            // 3.
            return truncatedQuotient(roundedOrDouble(a), roundedOrDouble(b));
        case BinaryOp::Mod:
            return remainder(a, b);
        case BinaryOp::RoundMod:
            return remainder(roundedOrDouble(a), roundedOrDouble(b));
        case BinaryOp::Pow:
            return power(a, b);
        case BinaryOp::PowRoundExp:
            return power(a, roundedOrDouble(b));
        case BinaryOp::AbsDiff:
            return absoluteOrDouble(a - b);
        case BinaryOp::SquaredDiff:
            return squareOrDouble(a - b);
        case BinaryOp::Lt:
            return Value(a < b);
        case BinaryOp::Le:
            // Written as the negation of Gt, so exactly one of the two holds for the same
            // operands.
            return Value(!(a > b));
        case BinaryOp::Gt:
            return Value(a > b);
        case BinaryOp::Ge:
            return Value(!(a < b));
        case BinaryOp::Eq:
            return Value(a == b);
        case BinaryOp::Ne:
            return Value(!(a == b));
        case BinaryOp::LeqViolation: {
            const double d = a.toDouble() - b.toDouble();
            // Within the tolerance the constraint holds and costs 0; beyond it the cost starts
            // from a base of 3, to which the curve adds a scaled part for the distance.
            if (d < globalTolerance) return Value(0L);
            return scored(3.0 + 0.001 * violationCurve(d));
        }
        case BinaryOp::NeqViolation:
            return Value(a == b ? 3L : 0L);
        case BinaryOp::EqViolation: {
            const double d = std::fabs(a.toDouble() - b.toDouble());
            if (d < equalityMargin) return Value(0L);
            return scored(3.0 + 0.001 * violationCurve(d));
        }
        case BinaryOp::TargetScore: {
            const double d = a.toDouble() - b.toDouble();
            // Reaching the target exactly counts as met, with no tolerance. On a miss the operands
            // are swapped so that the curve gets a positive shortfall, and the score is negated.
            if (d >= 0.0) return scored(1.0 + 0.001 * violationCurve(d));
            return scored(-0.001 * overshootCurve(b.toDouble() - a.toDouble()));
        }
    }
    // Reached only by a code outside the table.
    return Value(0L);
}

Binary::Binary(Env* env, int opCode, Term* left, Term* right)
    : EnvObject(env), CompositeTerm(env, std::array<Term*, 2>{left, right}, Value(0L), true), opCode(opCode) {
    resetValue(update(true));
}

Value Binary::update(bool full) {
    if (!full && changedChildren.empty() && state != JustActivated) return value;
    // Cleared once seen; left set, it would defeat the shortcut above on every later update.
    if (state == JustActivated) state = Normal;
    return commitValue(compute(opCode, children[0]->value, children[1]->value), !full);
}

Value Binary::reevaluate() {
    // The full update commits without notifying, hence the separate propagate.
    update(true);
    propagate();
    return value;
}

}  // namespace Nevora_Impl
