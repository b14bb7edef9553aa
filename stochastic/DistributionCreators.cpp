/*
 * Turns distributions into random data terms by drawing samples, arranging them in strata and
 * handing them to buildRandomData. The scalar creators share the arranged helpers and differ in
 * the sampler they call and its arguments. Vector samples take another path: whole vectors are put
 * in order once, then split into one term per component. User-supplied samples are also checked
 * here before they are stored.
 */
#include "stochastic/DistributionCreators.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

#include "stochastic/PrincipalComponents.hpp"
#include "stochastic/UserInterfaces.hpp"

namespace Nevora_Impl {
namespace {

// The element type of the sample picks the overload, so a sampler that returns doubles goes
// through the double stratifier and one that returns longs through the other.
RandomDataTerms arranged(StochasticTables& tables, std::vector<double> samples) {
    return buildRandomData(tables, stratifyDoubleSamples(samples, tables.resolution, tables.activeScenarios));
}

RandomDataTerms arranged(StochasticTables& tables, std::vector<long> samples) {
    return buildRandomData(tables, stratifyLongSamples(samples, tables.resolution, tables.activeScenarios));
}

int sampleCount(const StochasticTables& tables) { return creatorSampleCount(tables.resolution); }

}  // namespace

RandomDataTerms createNormal(StochasticTables& tables, double mean, double stdev) {
    return arranged(tables, drawNormalSamples(sampleCount(tables), mean, stdev));
}

RandomDataTerms createClippedNormal(StochasticTables& tables, double mean, double stdev, double low, double high) {
    return arranged(tables, drawClippedNormalSamples(sampleCount(tables), mean, stdev, low, high));
}

RandomDataTerms createPoisson(StochasticTables& tables, double mean, double cap) {
    return arranged(tables, drawPoissonSamples(sampleCount(tables), mean, cap));
}

RandomDataTerms createChiSquare(StochasticTables& tables, double degreesOfFreedom) {
    return arranged(tables, drawChiSquareSamples(sampleCount(tables), degreesOfFreedom));
}

RandomDataTerms createGamma(StochasticTables& tables, double shape, double scale, double cap) {
    return arranged(tables, drawGammaSamples(sampleCount(tables), shape, scale, cap));
}

RandomDataTerms createBinomial(StochasticTables& tables, int trials, double probability) {
    return arranged(tables, drawBinomialSamples(sampleCount(tables), trials, probability));
}

RandomDataTerms createDiscreteUniform(StochasticTables& tables, long low, long high) {
    return arranged(tables, drawDiscreteUniformSamples(sampleCount(tables), low, high));
}

RandomDataTerms createContinuousUniform(StochasticTables& tables, double low, double high) {
    return arranged(tables, drawContinuousUniformSamples(sampleCount(tables), low, high));
}

RandomDataTerms createContinuousExponential(StochasticTables& tables, double lambda, double low, double high) {
    // The two exponential creators size their draw with exponentialSampleCount instead of the
    // sampleCount helper used by the others.
    return arranged(tables,
                    drawContinuousExponentialSamples(exponentialSampleCount(tables.resolution), lambda, low, high));
}

RandomDataTerms createDiscreteExponential(StochasticTables& tables, double lambda, double low, double high) {
    return arranged(tables,
                    drawDiscreteExponentialSamples(exponentialSampleCount(tables.resolution), lambda, low, high));
}

RandomDataTerms createBernoulli(StochasticTables& tables, double p) {
    return arranged(tables, drawBernoulliSamples(sampleCount(tables), p));
}

RandomDataTerms createTriangular(StochasticTables& tables, double a, double b, double mode) {
    return arranged(tables, drawTriangularSamples(sampleCount(tables), a, b, mode));
}

RandomDataTerms createUserDistribution(StochasticTables& tables, Nevora::UserDistribution& distribution) {
    const int asked = sampleCount(tables);
    const std::vector<double> samples = distribution.sample_n(asked);
    // The term stores `resolution` values: missing samples would be stored as zeros and undefined ones
    // spread over the scenarios, both changing every statistic of the term without a word. (Without a
    // scenario environment nothing is stored; the builder says so.)
    if (tables.scenarioEnv != nullptr) {
        // Only a shortage is refused. At a resolution of 100, 80 samples throw, while 150 pass and
        // all of them go into the arrangement.
        if (static_cast<long>(samples.size()) < tables.resolution)
            throw std::runtime_error("User distribution returned fewer samples than the stochastic resolution!\n");
        if (!std::all_of(samples.begin(), samples.end(), [](double x) { return std::isfinite(x); }))
            throw std::runtime_error("User distribution returned a sample that is not a finite number!\n");
    }
    // Without a scenario environment the unchecked samples still come this far, so that the
    // builder is the one to report the missing environment.
    return arranged(tables, samples);
}

std::vector<std::vector<double>> arrangeVectorSamples(const std::vector<std::vector<double>>& samples, int count,
                                                      int scenarioCount) {
    const int total = static_cast<int>(samples.size());
    // Without a sample there is nothing to repeat or to order.
    if (total == 0) throw std::runtime_error("User vector distribution returned no samples!\n");
    // From here count is at least 1, because total is; the result therefore has a first vector,
    // which createUserVectorDistribution relies on.
    if (count < 1) count = total;
    const ComponentOrders components = principalComponents(samples);

    std::vector<std::vector<double>> out(count);
    if (components.weights.empty()) {
        std::cout << "Warning: Data has no variance!\n" << std::flush;
        // The index wraps around: 3 samples and a count of 5 give samples 0, 1, 2, 0, 1. This path
        // draws no random number and ignores scenarioCount.
        for (int i = 0; i < count; ++i) out[i] = samples[i % total];
        return out;
    }

    const double u = globalUniform01();
    // Component 0 stays chosen if rounding leaves the sum of the weights just below u and the loop
    // ends without a hit.
    std::size_t chosen = 0;
    double cumulative = 0;
    for (std::size_t k = 0; k < components.weights.size(); ++k) {
        cumulative += components.weights[k];
        // Picks a component in proportion to its weight. With weights 0.7 and 0.3 and u = 0.8, the
        // running sum 0.7 falls short and 1.0 reaches u, so component 1 is chosen.
        if (cumulative >= u) {
            chosen = k;
            break;
        }
    }
    // Holds sample indices in the sequence given by the chosen component, so a position in that
    // sequence must go through it to reach a vector.
    const std::vector<int>& order = components.orders[chosen];
    // An output position that no sample fills shows the first sample.
    const std::vector<int> positions = stratifiedPositions(total, count, scenarioCount);
    // Two lookups: the output slot gives a position in the order, and the order gives the sample.
    // A negative position skips both and takes samples[0], the first as delivered, not the first
    // in the order.
    for (int i = 0; i < count; ++i) out[i] = samples[positions[i] >= 0 ? order[positions[i]] : 0];
    return out;
}

std::vector<RandomDataTerms> createUserVectorDistribution(StochasticTables& tables,
                                                          Nevora::UserVectorDistribution& distribution) {
    const std::vector<std::vector<double>> samples = distribution.sample_n(sampleCount(tables));
    // Checked before the arrangement because a NaN or infinity in one component would spoil the
    // principal components, and with them the order of all vectors. Unlike the scalar creator,
    // this check also runs without a scenario environment.
    for (const std::vector<double>& sample : samples)
        if (!std::all_of(sample.begin(), sample.end(), [](double x) { return std::isfinite(x); }))
            throw std::runtime_error("User vector distribution returned a sample that is not a finite number!\n");
    const std::vector<std::vector<double>> vectors =
        arrangeVectorSamples(samples, tables.resolution, tables.activeScenarios);
    std::vector<RandomDataTerms> terms;
    // An empty sample has already thrown in arrangeVectorSamples, so front() exists. With a
    // dimension of 0 the loop does not run and no term is built.
    const std::size_t dimension = vectors.front().size();
    for (std::size_t d = 0; d < dimension; ++d) {
        std::vector<double> column(vectors.size());
        // Collects component d across the arranged vectors: (1, 10) and (2, 20) become the columns
        // 1, 2 and 10, 20.
        for (std::size_t i = 0; i < vectors.size(); ++i) column[i] = vectors[i][d];
        // Goes straight to the builder, not through arranged: stratifying each column by itself
        // would reorder the components independently and lose the dependence between them.
        terms.push_back(buildRandomData(tables, column));
    }
    return terms;
}

}  // namespace Nevora_Impl
