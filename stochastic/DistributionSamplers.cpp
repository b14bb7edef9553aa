#include "stochastic/DistributionSamplers.hpp"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include <boost/random/binomial_distribution.hpp>
#include <boost/random/chi_squared_distribution.hpp>
#include <boost/random/gamma_distribution.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/normal_distribution.hpp>
#include <boost/random/poisson_distribution.hpp>

namespace Nevora_Impl {
namespace {

// The local generator of one creator, seeded from the process-wide one.
boost::random::mt19937 seededLocalGenerator() {
    return boost::random::mt19937(static_cast<std::uint32_t>(randomInt(1000000)));
}

template <typename Distribution, typename Transform>
auto drawLocal(int n, Distribution distribution, Transform transform) {
    boost::random::mt19937 local = seededLocalGenerator();
    std::vector<decltype(transform(distribution(local)))> samples;
    samples.reserve(n > 0 ? n : 0);
    for (int i = 0; i < n; ++i) samples.push_back(transform(distribution(local)));
    return samples;
}

const auto asDrawn = [](auto x) { return x; };

// The Poisson variates are 32-bit integers: below this mean the transformed rejection's
// farthest reach (a few thousand standard deviations) stays far inside that range.
constexpr double poissonMeanLimit = 1073741824.0;

// 2^63: the discrete exponential's samples are 64-bit integers.
constexpr double longRangeEnd = 9223372036854775808.0;

void checkNormalParameters(double mean, double stdev) {
    // The ziggurat draws never look at the parameters, so a NaN gives a sample of NaNs, not an error.
    if (std::isnan(mean) || std::isnan(stdev))
        throw std::runtime_error(
            "Error when creating normal distribution!\nmean and standard deviation must be numbers!\n");
}

}  // namespace

std::vector<double> drawNormalSamples(int n, double mean, double stdev) {
    checkNormalParameters(mean, stdev);
    return drawLocal(n, boost::random::normal_distribution<double>(mean, stdev), asDrawn);
}

std::vector<double> drawClippedNormalSamples(int n, double mean, double stdev, double low, double high) {
    checkNormalParameters(mean, stdev);
    // A NaN bound fails both comparisons of the clip: every value would become the other bound.
    if (std::isnan(low) || std::isnan(high))
        throw std::runtime_error("Error when creating normal distribution!\nbounds must be numbers!\n");
    return drawLocal(n, boost::random::normal_distribution<double>(mean, stdev), [=](double x) {
        x = x > low ? x : low;
        return x < high ? x : high;
    });
}

std::vector<double> drawPoissonSamples(int n, double mean, double cap) {
    // Boost's inversion never leaves its loop for a NaN mean.
    if (std::isnan(mean)) throw std::runtime_error("Error when creating Poisson distribution!\nmean is not a number!\n");
    // A larger mean would give variates that no 32-bit integer holds.
    if (mean > poissonMeanLimit)
        throw std::runtime_error("Error when creating Poisson distribution!\nmean is too large!\n");
    // min(k, NaN) is k: a NaN cap would silently cap nothing.
    if (std::isnan(cap)) throw std::runtime_error("Error when creating Poisson distribution!\ncap is not a number!\n");
    const double roundedCap = std::floor(cap);
    return drawLocal(n, boost::random::poisson_distribution<int, double>(mean), [=](int k) {
        return std::min(static_cast<double>(k), roundedCap);
    });
}

std::vector<double> drawChiSquareSamples(int n, double degreesOfFreedom) {
    return drawLocal(n, boost::random::chi_squared_distribution<double>(degreesOfFreedom), asDrawn);
}

std::vector<double> drawGammaSamples(int n, double shape, double scale, double cap) {
    // Written so that a NaN shape or scale is refused too.
    if (!(shape >= globalTolerance) || !(scale >= globalTolerance))
        throw std::runtime_error(
            "Error when creating gamma distribution!\ngamma - shape and scale parameters must be positive!\n");
    if (std::isnan(cap)) throw std::runtime_error("Error when creating gamma distribution!\ncap is not a number!\n");
    return drawLocal(n, boost::random::gamma_distribution<double>(shape, 1.0), [=](double x) {
        double y = scale * x;
        y = y > 0 ? y : 0;
        return y < cap ? y : cap;
    });
}

std::vector<long> drawBinomialSamples(int n, int trials, double probability) {
    checkBinomialParameters(trials, probability);
    return drawLocal(n, boost::random::binomial_distribution<int, double>(trials, probability),
                     [](int k) { return static_cast<long>(k); });
}

std::vector<long> drawDiscreteUniformSamples(int n, long low, long high) {
    // The draw works on 32-bit integers; a wider bound would be cut to another number.
    if (low < INT_MIN || low > INT_MAX || high < INT_MIN || high > INT_MAX)
        throw std::runtime_error(
            "Creating discrete uniform distribution: Bounds must be in the range of 32-bit integers!\n");
    std::vector<long> samples(n > 0 ? n : 0);
    if (low >= high) {
        std::fill(samples.begin(), samples.end(), static_cast<long>(static_cast<int>(low)));
        return samples;
    }
    for (long& s : samples) s = randomIntBetween(static_cast<int>(low), static_cast<int>(high));
    return samples;
}

std::vector<double> drawContinuousUniformSamples(int n, double low, double high) {
    // Equal bounds give that one value; crossed bounds no range at all.
    if (low > high)
        throw std::runtime_error(
            "Creating continuous uniform distribution: Lower bound must not exceed upper bound!\n");
    std::vector<double> samples(n > 0 ? n : 0);
    if (low >= high) {
        std::fill(samples.begin(), samples.end(), low);
        return samples;
    }
    // An infinite or NaN bound would never give a value below high: the
    // halving below and the rejection loop would spin for ever.
    if (!std::isfinite(low) || !std::isfinite(high))
        throw std::runtime_error("Creating continuous uniform distribution: Bounds must be finite numbers!\n");
    // A range wider than the largest double is drawn at half scale (as often
    // as needed) and scaled back.
    double lo = low, hi = high, factor = 1.0;
    double width = hi - lo;
    while (width > DBL_MAX) {
        lo /= 2;
        hi /= 2;
        factor *= 2;
        width = hi - lo;
    }
    for (double& s : samples) {
        double x;
        do x = lo + globalUniform01() * width;
        while (!(x < hi));
        s = x * factor;
    }
    return samples;
}

namespace {

// 1 - u clamped to [0, 1], u one fresh uniform.
double complementUniform() { return std::clamp(1.0 - globalUniform01(), 0.0, 1.0); }

}  // namespace

std::vector<double> drawContinuousExponentialSamples(int n, double lambda, double low, double high) {
    if (!(lambda > globalTolerance))
        throw std::runtime_error("Creating continuous expnential distribution: Parameter lamba is too small\n");
    // NaN fails every comparison of the clamp, which would then ignore the bound.
    if (std::isnan(low) || std::isnan(high))
        throw std::runtime_error("Creating continuous exponential distribution: Bounds must be numbers!\n");
    std::vector<double> samples(n > 0 ? n : 0);
    for (double& s : samples) {
        const double v = complementUniform();
        s = v == 0 ? high : std::min(std::max(-std::log(v) / lambda, low), high);
    }
    return samples;
}

std::vector<long> drawDiscreteExponentialSamples(int n, double lambda, double low, double high) {
    const double lowest = std::ceil(low);
    const double highest = std::floor(high);
    if (!(lambda > globalTolerance))
        throw std::runtime_error("Creating discrete expnential distribution: Parameter lamba is too small\n");
    // The samples are 64-bit integers, and a clamp to a bound beyond their range (or to NaN) gives none.
    // An infinite bound on its own side never becomes a sample and is accepted.
    if (std::isnan(lowest) || std::isnan(highest) || lowest >= longRangeEnd || highest < -longRangeEnd)
        throw std::runtime_error(
            "Creating discrete exponential distribution: Bounds must be numbers in the range of 64-bit integers!\n");
    std::vector<long> samples(n > 0 ? n : 0);
    for (long& s : samples) {
        const double v = complementUniform();
        const double x =
            v == 0 ? highest : std::min(std::max(std::floor(-std::log(v) / lambda), lowest), highest);
        s = static_cast<long>(x);
    }
    return samples;
}

std::vector<long> drawBernoulliSamples(int n, double p) {
    if (!(p >= 0 && p <= 1))
        throw std::runtime_error("Creating Bernoulli distribution: Probability must be in [0,1]!\n");
    std::vector<long> samples(n > 0 ? n : 0);
    for (long& s : samples) s = p > globalUniform01() ? 1 : 0;
    return samples;
}

std::vector<double> drawTriangularSamples(int n, double a, double b, double mode) {
    // Written so that NaN ends or a NaN mode are refused too.
    if (!(a < b && a <= mode && mode <= b))
        throw std::runtime_error("Error creating triangular distribution. Be sure that mode in [a,b]\n");
    const double split = (mode - a) / (b - a);
    std::vector<double> samples(n > 0 ? n : 0);
    for (double& s : samples) {
        const double u = globalUniform01();
        s = split > u ? a + std::sqrt(u * (b - a) * (mode - a)) : b - std::sqrt((1 - u) * (b - a) * (b - mode));
    }
    return samples;
}

void checkBinomialParameters(long trials, double probability) {
    if (!(probability >= 0 && probability <= 1))
        throw std::runtime_error("Error when creating binomial distribution!\nprobability must be in [0,1]!\n");
    // The sampler works with trials + 1 in an int: at INT_MAX that wraps and its rejection loop never ends.
    if (trials < 0 || trials > INT_MAX - 1)
        throw std::runtime_error(
            "Error when creating binomial distribution!\nnumber of trials must be in [0,2147483646]!\n");
}

void checkChiSquareDegrees(double degreesOfFreedom) {
    if (!(degreesOfFreedom > 0))
        throw std::runtime_error(
            "Error creating chi-square distribution. Be sure that degrees of freedom are positive\n");
}

std::vector<double> categoricalShares(const std::vector<double>& weights, std::size_t valueCount) {
    if (weights.empty()) throw std::runtime_error("Creating categorical distribution: Vector of weights is empty!\n");
    if (weights.size() != valueCount)
        throw std::runtime_error(
            "Creating categorical distribution: Vectors of weights and values cannot be of different dimensions!\n");
    double sum = 0;
    for (double w : weights) {
        if (!(w >= 0))
            throw std::runtime_error(
                "All weights must be greater or equal zero when creating a categorical distribution!\n");
        sum += w;
    }
    if (sum < globalTolerance) throw std::runtime_error("Weights too small when creating categorical distribution!\n");
    std::vector<double> shares(weights.size());
    shares[0] = weights[0] / sum;
    const double reciprocal = 1 / sum;
    for (std::size_t i = 1; i < weights.size(); ++i) shares[i] = shares[i - 1] + weights[i] * reciprocal;
    return shares;
}

}  // namespace Nevora_Impl
