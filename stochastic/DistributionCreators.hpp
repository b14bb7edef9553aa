#pragma once

#include <type_traits>
#include <vector>

#include "core/StochasticTables.hpp"
#include "stochastic/DistributionSamplers.hpp"
#include "stochastic/RandomData.hpp"
#include "stochastic/StratifiedArrangement.hpp"

namespace Nevora {
class UserDistribution;
class UserVectorDistribution;
}  // namespace Nevora

// The creators of random data terms from distributions. Each one runs the
// same steps: check the arguments, draw the sample (creatorSampleCount values,
// exponentialSampleCount for the exponentials, as many as a user object
// returns), arrange it for the environment's resolution and live scenarios,
// and build the random data term (which refuses an environment without a
// scenario environment, after the draws). The caller wraps the terms in a
// registered term handle.
namespace Nevora_Impl {

RandomDataTerms createNormal(StochasticTables& tables, double mean, double stdev);
RandomDataTerms createClippedNormal(StochasticTables& tables, double mean, double stdev, double low, double high);
RandomDataTerms createPoisson(StochasticTables& tables, double mean, double cap);
// Relies on a positive df; checkChiSquareDegrees is the API's check.
RandomDataTerms createChiSquare(StochasticTables& tables, double degreesOfFreedom);
RandomDataTerms createGamma(StochasticTables& tables, double shape, double scale, double cap);
RandomDataTerms createBinomial(StochasticTables& tables, int trials, double probability);

RandomDataTerms createDiscreteUniform(StochasticTables& tables, long low, long high);
RandomDataTerms createContinuousUniform(StochasticTables& tables, double low, double high);
RandomDataTerms createContinuousExponential(StochasticTables& tables, double lambda, double low, double high);
RandomDataTerms createDiscreteExponential(StochasticTables& tables, double lambda, double low, double high);
RandomDataTerms createBernoulli(StochasticTables& tables, double p);
RandomDataTerms createTriangular(StochasticTables& tables, double a, double b, double mode);

// W: double or long; V: double, long or bool (the kind of the data).
template <typename W, typename V>
RandomDataTerms createCategorical(StochasticTables& tables, const std::vector<W>& weights,
                                  const std::vector<V>& values) {
    std::vector<V> samples =
        drawCategoricalSamples(creatorSampleCount(tables.resolution), weights, values);
    if constexpr (std::is_same_v<V, bool>)
        return buildRandomData(tables, stratifyBoolSamples(samples, tables.resolution, tables.activeScenarios));
    else if constexpr (std::is_same_v<V, long>)
        return buildRandomData(tables, stratifyLongSamples(samples, tables.resolution, tables.activeScenarios));
    else
        return buildRandomData(tables, stratifyDoubleSamples(samples, tables.resolution, tables.activeScenarios));
}

// One call of the object's sample_n with creatorSampleCount values; however
// many it returns are arranged.
RandomDataTerms createUserDistribution(StochasticTables& tables, Nevora::UserDistribution& distribution);

// One random data term per vector component, all arranged alike so that each
// stored position shows the components of one sample vector (see
// arrangeVectorSamples). Empty when the vectors have no components.
std::vector<RandomDataTerms> createUserVectorDistribution(StochasticTables& tables,
                                                          Nevora::UserVectorDistribution& distribution);

// The stratified arrangement of a sample of vectors: the vectors are ordered
// along one principal component, drawn at random with the components' weights
// (one uniform from globalGenerator), and arranged like a sorted scalar sample.
// Without a significant component "Warning: Data has no variance!\n" goes to
// standard output and the vectors are repeated in their given order. Returns
// `count` vectors (count < 1: as many as given). An empty sample throws
// "User vector distribution returned no samples!\n"; vectors of unequal length
// throw "All vectors in data must have the same size.".
std::vector<std::vector<double>> arrangeVectorSamples(const std::vector<std::vector<double>>& samples, int count,
                                                      int scenarioCount);

}  // namespace Nevora_Impl
