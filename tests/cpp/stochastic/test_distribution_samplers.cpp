/*
 * Checks the samplers in three ways: moments of large samples against the exact values, limits and
 * degenerate parameters, and the refusal of bad parameters. They share one global generator, so
 * every test seeds it before drawing. The same seed in a fresh std::mt19937 gives the same words,
 * and comparing the next word of both shows whether a sampler consumed any. Changing how many
 * words a sampler reads, or in which order, can therefore break tests here even if its
 * distribution stays right.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/normal_distribution.hpp>

#include "core/Random.hpp"
#include "stochastic/DistributionSamplers.hpp"

using Nevora_Impl::globalGenerator;
using Nevora_Impl::seedGlobalGenerator;

namespace {

using namespace Nevora_Impl;

constexpr int kResolution = 100000;

// Divides by n rather than n - 1, a relative difference of 1/100000 at the size used here. An
// empty vector would give 0/0, so the caller checks the size first.
template <typename T>
std::pair<double, double> meanAndVariance(const std::vector<T>& xs) {
    double mean = 0;
    for (T x : xs) mean += static_cast<double>(x);
    mean /= static_cast<double>(xs.size());
    double var = 0;
    for (T x : xs) var += (static_cast<double>(x) - mean) * (static_cast<double>(x) - mean);
    return {mean, var / static_cast<double>(xs.size())};
}

// One row of the moment table: draw takes the sample size, and mean and variance are the exact
// moments for the parameters fixed inside it.
struct Moments {
    std::string name;
    std::function<std::vector<double>(int)> draw;
    double mean;
    double variance;
};

template <typename T>
std::vector<double> asDoubles(const std::vector<T>& xs) {
    return std::vector<double>(xs.begin(), xs.end());
}

const double q = std::exp(-0.5);  // P(floor(X) >= 1) for an exponential of rate 0.5

// The caps of 1e9 lie far above any likely sample, so clipping does not shift the moments.
std::vector<Moments> momentTable() {
    // The third normal argument is a standard deviation, hence variance 9. Gamma takes shape and
    // scale: 2 * 3 = 6 and 2 * 9 = 18. Triangular takes low, high, mode: mean (0 + 3 + 1) / 3,
    // variance (9 + 1 - 3) / 18. Categorical weights 1 and 3 become 0.25 and 0.75, so the mean is
    // 2.5 + 15 = 17.5 and the variance 0.25 * 0.75 * 100 = 18.75.
    return {
        {"normal", [](int n) { return drawNormalSamples(n, 2, 3); }, 2, 9},
        {"poisson", [](int n) { return drawPoissonSamples(n, 4, 1e9); }, 4, 4},
        {"poisson_large_mean", [](int n) { return drawPoissonSamples(n, 25, 1e9); }, 25, 25},
        {"chi_square", [](int n) { return drawChiSquareSamples(n, 5); }, 5, 10},
        {"gamma", [](int n) { return drawGammaSamples(n, 2, 3, 1e9); }, 6, 18},
        {"gamma_shape_one", [](int n) { return drawGammaSamples(n, 1, 2, 1e9); }, 2, 4},
        {"binomial_inversion", [](int n) { return asDoubles(drawBinomialSamples(n, 10, 0.02)); }, 0.2, 0.196},
        {"binomial_rejection", [](int n) { return asDoubles(drawBinomialSamples(n, 1000, 0.5)); }, 500, 250},
        {"discrete_uniform", [](int n) { return asDoubles(drawDiscreteUniformSamples(n, 1, 6)); }, 3.5, 35.0 / 12},
        {"continuous_uniform", [](int n) { return drawContinuousUniformSamples(n, 2, 5); }, 3.5, 0.75},
        {"continuous_exponential", [](int n) { return drawContinuousExponentialSamples(n, 2, 0, 1e9); }, 0.5,
         0.25},
        {"discrete_exponential",
         [](int n) { return asDoubles(drawDiscreteExponentialSamples(n, 0.5, 0, 1e9)); }, q / (1 - q),
         q / ((1 - q) * (1 - q))},
        {"bernoulli", [](int n) { return asDoubles(drawBernoulliSamples(n, 0.3)); }, 0.3, 0.21},
        {"triangular", [](int n) { return drawTriangularSamples(n, 0, 3, 1); }, 4.0 / 3, 7.0 / 18},
        {"categorical",
         [](int n) { return drawCategoricalSamples(n, std::vector<long>{1, 3}, std::vector<double>{10, 20}); }, 17.5,
         18.75},
    };
}

class DistributionMoments : public ::testing::TestWithParam<Moments> {};

TEST_P(DistributionMoments, SampleMomentsMatchTheDistribution) {
    const Moments& m = GetParam();
    // The fixed seed makes this statistical check repeatable: it passes or fails the same way on
    // every run.
    seedGlobalGenerator(2024);
    const std::vector<double> xs = m.draw(kResolution);
    ASSERT_EQ(xs.size(), static_cast<std::size_t>(kResolution));
    const auto [mean, variance] = meanAndVariance(xs);
    // Five standard errors of the mean; 4% of the variance (its standard
    // error at this size is below 1% for all these shapes).
    EXPECT_NEAR(mean, m.mean, 5 * std::sqrt(m.variance / kResolution)) << m.name;
    // For an exponential the relative standard error is sqrt((9 - 1) / 100000), about 0.9%, so 4%
    // leaves more than four standard errors.
    EXPECT_NEAR(variance, m.variance, 0.04 * m.variance) << m.name;
}

// The row's name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, DistributionMoments, ::testing::ValuesIn(momentTable()),
                         [](const auto& info) { return info.param.name; });

TEST(LocalGeneratorSamplers, SeedOneDrawOfTheGlobalGenerator) {
    // The first word after seed 5489 is 3499211612; randomInt(1000000) maps it
    // to bucket 3499211612 / 4294 = 814907.
    seedGlobalGenerator(5489);
    const std::vector<double> xs = drawNormalSamples(5, 1.0, 2.0);
    // The bucket itself is the local seed, with no offset.
    boost::random::mt19937 local(814907u);
    boost::random::normal_distribution<double> normal(1.0, 2.0);
    for (double x : xs) EXPECT_DOUBLE_EQ(x, normal(local));
    // This is the second word after seed 5489, so five samples used up only the first.
    EXPECT_EQ(globalGenerator(), 581869302u) << "one word of the global generator, whatever the sample size";
}

TEST(GlobalGeneratorSamplers, BernoulliReadsOneWordPerSample) {
    // Words after seed 5489 as uniforms: 0.8147, 0.1355, 0.9058, 0.8350.
    seedGlobalGenerator(5489);
    // A sample is 1 when its uniform falls below the probability; only 0.1355 is below 0.5.
    EXPECT_EQ(drawBernoulliSamples(4, 0.5), (std::vector<long>{0, 1, 0, 0}));
}

TEST(Samplers, ClipsCapsAndDegenerateRanges) {
    seedGlobalGenerator(8);
    auto all = [](const auto& xs, auto pred) { return std::all_of(xs.begin(), xs.end(), pred); };
    EXPECT_TRUE(all(drawClippedNormalSamples(1000, 0, 1, 0.5, 0.5), [](double x) { return x == 0.5; }));
    // The upper bound wins, as if applied last: max(x, 2) is at least 2, and min with 1 then gives
    // 1.
    EXPECT_TRUE(all(drawClippedNormalSamples(1000, 0, 1, 2, 1), [](double x) { return x == 1; }))
        << "low above high gives high";
    EXPECT_TRUE(all(drawClippedNormalSamples(1000, 0, 1, -0.5, 0.5),
                    [](double x) { return x >= -0.5 && x <= 0.5; }));
    // Samples are whole numbers, so a cap of 2.7 acts as 2. With mean 5 most raw draws lie above
    // it.
    EXPECT_TRUE(all(drawPoissonSamples(1000, 5, 2.7), [](double x) { return x <= 2 && x == std::floor(x); }));
    EXPECT_TRUE(all(drawGammaSamples(1000, 1, 2, 1.5), [](double x) { return x >= 0 && x <= 1.5; }));

    // The draws above have advanced the generator. Seeding again lets the fresh one below serve as
    // reference, so nothing that draws may be put between here and that comparison.
    seedGlobalGenerator(8);
    EXPECT_EQ(drawDiscreteUniformSamples(100, 5, 5), std::vector<long>(100, 5));
    // With low above high this sampler returns low, unlike the clipped normal, which returns high.
    EXPECT_EQ(drawDiscreteUniformSamples(100, 7, 3), std::vector<long>(100, 7));
    EXPECT_EQ(drawContinuousUniformSamples(100, 2, 2), std::vector<double>(100, 2.0));
    std::mt19937 fresh(8u);
    EXPECT_EQ(globalGenerator(), fresh()) << "degenerate ranges draw nothing";

    EXPECT_TRUE(all(drawDiscreteUniformSamples(1000, 0, 1), [](long x) { return x == 0 || x == 1; }));
    EXPECT_TRUE(all(drawContinuousUniformSamples(100000, 0, 1), [](double x) { return x >= 0 && x < 1; }));
    EXPECT_TRUE(all(drawContinuousExponentialSamples(1000, 2, 0.5, 1), [](double x) { return x >= 0.5 && x <= 1; }));
    // The whole numbers within 0.5 to 3.7 are 1, 2 and 3; the loop below checks that neither end
    // is lost.
    const std::vector<long> discrete = drawDiscreteExponentialSamples(10000, 1, 0.5, 3.7);
    EXPECT_TRUE(all(discrete, [](long x) { return x >= 1 && x <= 3; }));
    for (long k : {1, 2, 3}) EXPECT_NE(std::find(discrete.begin(), discrete.end(), k), discrete.end());
    EXPECT_EQ(drawBernoulliSamples(100, 0), std::vector<long>(100, 0));
    EXPECT_EQ(drawBernoulliSamples(100, 1), std::vector<long>(100, 1));
    EXPECT_TRUE(all(drawBinomialSamples(1000, 8, 0.5), [](long x) { return x >= 0 && x <= 8; }));
    // A mode at either end leaves one side of the triangle with zero width, which is still valid.
    EXPECT_NO_THROW(drawTriangularSamples(10, 0, 1, 0));
    EXPECT_NO_THROW(drawTriangularSamples(10, 0, 1, 1));
    EXPECT_TRUE(all(drawTriangularSamples(1000, 0, 1, 1), [](double x) { return x >= 0 && x <= 1; }));
    // A range wider than the largest double is drawn at half scale.
    EXPECT_TRUE(all(drawContinuousUniformSamples(1000, -1.5e308, 1.5e308),
                    [](double x) { return x >= -1.5e308 && x < 1.5e308; }));
}

TEST(Samplers, CategoricalKeepsTheKindOfItsValues) {
    seedGlobalGenerator(3);
    const std::vector<bool> bools = drawCategoricalSamples(1000, std::vector<double>{1, 1}, std::vector<bool>{false, true});
    // About 500 are expected with a standard deviation near 16, so 400 is some six deviations
    // away.
    EXPECT_GT(std::count(bools.begin(), bools.end(), true), 400);
    const std::vector<long> longs = drawCategoricalSamples(1000, std::vector<long>{0, 2}, std::vector<long>{4, 9});
    EXPECT_EQ(longs, std::vector<long>(1000, 9)) << "a zero weight is never drawn";
}

// The message is the whole expected text, closing newline included, so a change of a sampler's
// wording has to be made here too.
struct Refusal {
    std::string name;
    std::function<void()> call;
    std::string message;
};

class SamplerRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(SamplerRefusals, RefuseBeforeDrawing) {
    const Refusal& r = GetParam();
    seedGlobalGenerator(77);
    try {
        r.call();
        // FAIL() returns from the test, so the generator check below runs only after a refusal.
        FAIL() << r.name << " was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), r.message) << r.name;
    }
    std::mt19937 fresh(77u);
    EXPECT_EQ(globalGenerator(), fresh()) << r.name << " drew before refusing";
}

const std::string gammaMessage =
    "Error when creating gamma distribution!\ngamma - shape and scale parameters must be positive!\n";
const std::string triangularMessage = "Error creating triangular distribution. Be sure that mode in [a,b]\n";

// Several rows sit at an edge of the rules. A gamma scale of 5e-9 is positive yet refused, so the
// limit lies above zero. The triangular range 1 to 1 contains its mode but has no width. Weights 1
// and -1 add up to 0 and must still give the message for negative weights, so that check has to
// come before the one on the total.
INSTANTIATE_TEST_SUITE_P(
    Table, SamplerRefusals,
    ::testing::Values(
        Refusal{"gamma_shape", [] { drawGammaSamples(10, 0, 1, 5); }, gammaMessage},
        Refusal{"gamma_scale", [] { drawGammaSamples(10, 1, 5e-9, 5); }, gammaMessage},
        Refusal{"continuous_exponential", [] { drawContinuousExponentialSamples(10, 1e-8, 0, 10); },
                "Creating continuous expnential distribution: Parameter lamba is too small\n"},
        Refusal{"continuous_exponential_nan", [] { drawContinuousExponentialSamples(10, std::nan(""), 0, 10); },
                "Creating continuous expnential distribution: Parameter lamba is too small\n"},
        Refusal{"discrete_exponential", [] { drawDiscreteExponentialSamples(10, 0, 0, 10); },
                "Creating discrete expnential distribution: Parameter lamba is too small\n"},
        Refusal{"bernoulli_high", [] { drawBernoulliSamples(10, 1.5); },
                "Creating Bernoulli distribution: Probability must be in [0,1]!\n"},
        Refusal{"bernoulli_low", [] { drawBernoulliSamples(10, -0.1); },
                "Creating Bernoulli distribution: Probability must be in [0,1]!\n"},
        Refusal{"triangular_empty", [] { drawTriangularSamples(10, 1, 1, 1); }, triangularMessage},
        Refusal{"triangular_mode", [] { drawTriangularSamples(10, 0, 1, 2); }, triangularMessage},
        Refusal{"chi_square", [] { checkChiSquareDegrees(0); },
                "Error creating chi-square distribution. Be sure that degrees of freedom are positive\n"},
        Refusal{"categorical_empty",
                [] { drawCategoricalSamples(10, std::vector<double>{}, std::vector<double>{}); },
                "Creating categorical distribution: Vector of weights is empty!\n"},
        Refusal{"categorical_sizes",
                [] { drawCategoricalSamples(10, std::vector<double>{1}, std::vector<double>{1, 2}); },
                "Creating categorical distribution: Vectors of weights and values cannot be of different "
                "dimensions!\n"},
        Refusal{"categorical_negative",
                [] { drawCategoricalSamples(10, std::vector<long>{1, -1}, std::vector<long>{1, 2}); },
                "All weights must be greater or equal zero when creating a categorical distribution!\n"},
        Refusal{"categorical_zero",
                [] { drawCategoricalSamples(10, std::vector<long>{0, 0}, std::vector<long>{1, 2}); },
                "Weights too small when creating categorical distribution!\n"},
        // A NaN mean would keep the Poisson inversion looping for ever.
        Refusal{"poisson_nan", [] { drawPoissonSamples(10, std::nan(""), 5); },
                "Error when creating Poisson distribution!\nmean is not a number!\n"},
        // An infinite bound would keep the uniform's rejection looping for ever.
        Refusal{"uniform_infinite", [] { drawContinuousUniformSamples(10, -INFINITY, 1); },
                "Creating continuous uniform distribution: Bounds must be finite numbers!\n"},
        Refusal{"uniform_nan", [] { drawContinuousUniformSamples(10, 0, std::nan("")); },
                "Creating continuous uniform distribution: Bounds must be finite numbers!\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
