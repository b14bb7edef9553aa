/*
 * Applies one operation, chosen by opCode, to the value of a single child. The arithmetic sits in
 * compute, which depends only on its arguments; update and reevaluate feed it the child's current
 * value and commit the outcome. Most branches pass on the operand's undefined flag, while Log and
 * Probit set it themselves when they substitute a value for an argument outside their range.
 */
#include "terms/Unary.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <boost/math/distributions/normal.hpp>

#include "terms/OverflowSafe.hpp"

using DataStructures::Value;
using DataStructures::withFlag;

namespace Nevora_Impl {
namespace {

constexpr double logGuard = 1e-7;
constexpr double probitLow = 1e-6;
constexpr double probitHigh = 0.999999;

// ceil, floor or trunc: an integral number is its own result (as a long).
template <typename F>
Value toIntegral(const Value& x, F f) {
    // Skipping f keeps large longs exact, as a trip through double could lose low digits.
    if (!x.isDouble()) return withFlag(Value(x.toLong()), x.undefined);
    return withFlag(integralOrDouble(f(x.doubleRef())), x.undefined);
}

// The library refuses a NaN with a message of its own making; the user is told in the system's words, at the
// same point of the evaluation.
void requireNumber(double x, const char* function) {
    // Called ahead of the library functions, so their own NaN handling is not reached.
    if (std::isnan(x))
        throw std::runtime_error(std::string("The argument of ") + function +
                                 " is not a number at the current setting of decision variables!\n");
}

Value normCdf(const Value& x) {
    const boost::math::normal_distribution<double> standard;
    requireNumber(x.toDouble(), "norm_cdf");
    return withFlag(Value(boost::math::cdf(standard, x.toDouble())), x.undefined);
}

// Arguments at or beyond either limit are moved to it and flagged undefined: 0 is evaluated as
// 1e-6, giving about -4.75. The limits themselves are flagged too, since the comparisons are
// inclusive. A NaN would fail both comparisons and reach the quantile, which is why it is checked
// first.
Value probit(const Value& x) {
    double p = x.toDouble();
    requireNumber(p, "probit");
    int flag = x.undefined;
    if (p <= probitLow) {
        p = probitLow;
        flag = 1;
    } else if (p >= probitHigh) {
        p = probitHigh;
        flag = 1;
    }
    const boost::math::normal_distribution<double> standard;
    return withFlag(Value(boost::math::quantile(standard, p)), flag);
}

}  // namespace

Value Unary::compute(int opCode, const Value& x) {
    switch (static_cast<UnaryOp>(opCode)) {
        case UnaryOp::Neg:
            return negatedOrDouble(x);
        case UnaryOp::Abs:
            return absoluteOrDouble(x);
        case UnaryOp::Log: {
            const double v = x.toDouble();
            if (v < logGuard) return withFlag(Value(-1.0 / globalTolerance), 1);
            return withFlag(Value(std::log(v)), x.undefined);
        }
        case UnaryOp::Exp:
            return withFlag(Value(std::exp(x.toDouble())), x.undefined);
        case UnaryOp::Min0:
            // Doubles and longs are handled apart so that the result keeps the operand's kind.
            // With the operand as first argument, std::min and std::max return a NaN unchanged.
            if (x.isDouble()) return withFlag(Value(std::min(x.doubleRef(), 0.0)), x.undefined);
            return withFlag(Value(std::min(x.toLong(), 0L)), x.undefined);
        case UnaryOp::Max0:
            if (x.isDouble()) return withFlag(Value(std::max(x.doubleRef(), 0.0)), x.undefined);
            return withFlag(Value(std::max(x.toLong(), 0L)), x.undefined);
        case UnaryOp::Ceil:
            return toIntegral(x, [](double v) { return std::ceil(v); });
        case UnaryOp::Floor:
            return toIntegral(x, [](double v) { return std::floor(v); });
        case UnaryOp::Round:
            return roundedOrDouble(x);
        case UnaryOp::Trunc:
            return toIntegral(x, [](double v) { return std::trunc(v); });
        case UnaryOp::Sin:
            return withFlag(Value(std::sin(x.toDouble())), x.undefined);
        case UnaryOp::Cos:
            return withFlag(Value(std::cos(x.toDouble())), x.undefined);
        case UnaryOp::Sqr:
            return squareOrDouble(x);
        case UnaryOp::Sqrt:
            return x.squareRoot();
        case UnaryOp::Not:
            // Magnitudes below the tolerance count as zero, so a tiny rounding residue still
            // negates to true.
            return Value(std::fabs(x.toDouble()) < globalTolerance);
        case UnaryOp::ToBool:
            return Value(x.toBool());
        case UnaryOp::NormCdf:
            return normCdf(x);
        case UnaryOp::Probit:
            return probit(x);
    }
    // Reached only for an opCode that matches no case.
    return Value(0L);
}

Unary::Unary(Env* env, int opCode, Term* child)
    : EnvObject(env), CompositeTerm(env, std::span<Term* const>(&child, 1), Value(0L), true), opCode(opCode) {
    // NormCdf and Probit of a NaN throw out of the first evaluation.
    resetValue(update(true));
}

// With one child there is nothing to update incrementally: the operation is computed afresh either
// way, and `full` only decides whether the commit notifies.
Value Unary::update(bool full) {
    if (state == JustActivated) state = Normal;
    return commitValue(compute(opCode, children[0]->value), !full);
}

Value Unary::reevaluate() {
    update(true);
    propagate();
    return value;
}

}  // namespace Nevora_Impl
