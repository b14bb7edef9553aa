#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/Random.hpp"
#include "core/Value.hpp"

// The draws of the built-in distributions: each returns the drawn sample, in
// draw order, before any arrangement.
//
// Two families, with different sources of randomness:
// - the named distributions of Boost.Random (normal, Poisson, chi-square,
//   gamma, binomial) draw from a local boost::random::mt19937 seeded with one
//   draw of randomInt(1000000) from globalGenerator, so that a sample depends
//   on the global state through that one draw only, not on how many variates
//   the distribution consumes;
// - the closed-form distributions (uniform, exponential, Bernoulli,
//   triangular, categorical) draw straight from globalGenerator, one 32-bit
//   word per uniform.
// Argument checks come first and throw std::runtime_error before anything is
// drawn.
namespace Nevora_Impl {

// The sample count of every creator: at least 100 values, at least the
// resolution.
inline int creatorSampleCount(int resolution) { return resolution > 100 ? resolution : 100; }
// The exponential distributions draw at least 1000 values.
inline int exponentialSampleCount(int resolution) { return resolution > 1000 ? resolution : 1000; }

// One uniform in [0, 1) from one raw word of globalGenerator.
inline double globalUniform01() { return static_cast<double>(globalGenerator()) * 2.3283064365386963e-10; }

// --- local-generator distributions ------------------------------------------------

// Refuses a mean or standard deviation that is NaN (a negative deviation mirrors the draws).
std::vector<double> drawNormalSamples(int n, double mean, double stdev);
// Raised to low first, then lowered to high: low > high gives high throughout.
// Refuses what drawNormalSamples refuses and NaN bounds.
std::vector<double> drawClippedNormalSamples(int n, double mean, double stdev, double low, double high);
// Each variate lowered to floor(cap). Refuses a mean that is NaN or above
// 2^30 (its variates would leave the 32-bit range) and a NaN cap.
std::vector<double> drawPoissonSamples(int n, double mean, double cap);
std::vector<double> drawChiSquareSamples(int n, double degreesOfFreedom);
// scale * x with x of shape `shape` and scale 1, then raised to 0 and lowered
// to cap. Refuses a shape or scale below the global tolerance or NaN, and a
// NaN cap.
std::vector<double> drawGammaSamples(int n, double shape, double scale, double cap);
// Refuses what checkBinomialParameters refuses.
std::vector<long> drawBinomialSamples(int n, int trials, double probability);

// --- global-generator distributions ------------------------------------------------

// Uniform integers in [low, high] drawn on 32 bits; low >= high gives low
// without a draw. Refuses a bound outside the 32-bit range.
std::vector<long> drawDiscreteUniformSamples(int n, long low, long high);
// Uniform in [low, high); low >= high gives low without a draw. Refuses a
// bound that is not a finite number.
std::vector<double> drawContinuousUniformSamples(int n, double low, double high);
// Rate lambda, clamped to [low, high]. Refuses a rate that is not above the
// global tolerance and NaN bounds.
std::vector<double> drawContinuousExponentialSamples(int n, double lambda, double low, double high);
// Rate lambda, rounded down, clamped to [ceil(low), floor(high)]. Refuses a
// rate that is not above the global tolerance, NaN bounds, and a low bound
// at or above 2^63 or a high bound below -2^63.
std::vector<long> drawDiscreteExponentialSamples(int n, double lambda, double low, double high);
// 1 with probability p, else 0. Refuses a p outside [0, 1] or NaN.
std::vector<long> drawBernoulliSamples(int n, double p);
// Lower end a, upper end b, peak at mode; refuses anything but a < b and
// a <= mode <= b (NaN included).
std::vector<double> drawTriangularSamples(int n, double a, double b, double mode);

// The checks of a chi-square distribution requested through the API (the
// draw itself checks nothing): df must be positive (not NaN).
void checkChiSquareDegrees(double degreesOfFreedom);

// The checks of a binomial distribution: a probability in [0, 1] (not NaN),
// then a number of trials in [0, 2^31 - 1]. The API calls it with the count
// it was given, before that is narrowed to 32 bits.
void checkBinomialParameters(long trials, double probability);

// values[i] with probability weights[i] / sum of weights. W is double or
// long; V is double, long or bool.
template <typename W, typename V>
std::vector<V> drawCategoricalSamples(int n, const std::vector<W>& weights, const std::vector<V>& values);

// --- implementation of the template ------------------------------------------------

// The cumulative shares of the weights after the checks of a categorical
// distribution.
std::vector<double> categoricalShares(const std::vector<double>& weights, std::size_t valueCount);

template <typename W, typename V>
std::vector<V> drawCategoricalSamples(int n, const std::vector<W>& weights, const std::vector<V>& values) {
    const std::vector<double> shares =
        categoricalShares(std::vector<double>(weights.begin(), weights.end()), values.size());
    const std::size_t k = shares.size();
    std::vector<V> samples(n > 0 ? n : 0);
    for (int s = 0; s < n; ++s) {
        const double u = globalUniform01();
        std::size_t i = 0;
        while (i < k && !(u < shares[i])) ++i;
        samples[s] = values[i < k ? i : k - 1];
    }
    return samples;
}

}  // namespace Nevora_Impl
