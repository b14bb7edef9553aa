/*
 * Computes variances from a count and two running sums, of deviations from a shift and of their
 * squares, and tells when those sums have become too imprecise. populationVariance and
 * spreadLostDigits share rawVariance, so the check judges the same number the result comes from.
 */
#include "core/Cancellation.hpp"

#include <algorithm>
#include <cmath>

#include "core/Value.hpp"

using DataStructures::Value;
using DataStructures::combinedFlag;
using DataStructures::withFlag;

namespace Nevora_Impl {
namespace {

// The spread of the deviations before the clamp: rounding may leave it a
// little below 0.
double rawVariance(const Value& s1, const Value& s2, long n) {
    const double mean = s1.toDouble() / static_cast<double>(n);
    return (1.0 / static_cast<double>(n)) * s2.toDouble() - mean * mean;
}

}  // namespace

Value populationVariance(const Value& s1, const Value& s2, long n) {
    const double v = rawVariance(s1, s2, n);
    return withFlag(Value(v < 0.0 ? 0.0 : v), combinedFlag(s1, s2));
}

// Deviations 0, 1, 2 give sums 3 and 5, hence (5 - 9/3) / 2 = 1.
Value sampleVariance(const Value& s1, const Value& s2, long n) {
    const double d = s1.toDouble();
    const double v = (1.0 / static_cast<double>(n - 1)) * (s2.toDouble() - d * d / static_cast<double>(n));
    return withFlag(Value(v < 0.0 ? 0.0 : v), combinedFlag(s1, s2));
}

// Three data all 2 from the shift give mean square 4 and variance 0, hence true; all at the shift,
// 0 > 0 is false.
bool spreadLostDigits(const Value& s1, const Value& s2, long n) {
    if (n < 1) return false;
    const double meanSquare = (1.0 / static_cast<double>(n)) * s2.toDouble();
    const double v = rawVariance(s1, s2, n);
    return meanSquare > digitLossRatio * (v < 0.0 ? 0.0 : v);
}

bool spreadRoundingMatters(const Value& s1, const Value& s2, long n, double lost1, double lost2) {
    if (n < 1 || (lost1 == 0.0 && lost2 == 0.0)) return false;
    const double sum = s1.toDouble();
    const double mean = sum / static_cast<double>(n);
    // This is n times the variance; at or below 0, any positive error counts.
    const double centred = s2.toDouble() - mean * sum;
    const double error = std::fabs(lost2) + 2.0 * std::fabs(mean) * std::fabs(lost1);
    return error > roundingTolerance * std::max(centred, 0.0);
}

}  // namespace Nevora_Impl
