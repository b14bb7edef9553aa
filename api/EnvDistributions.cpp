// Random data terms from distributions. The facade draws the uniform, exponential, Bernoulli, triangular,
// categorical and user distributions through the stochastic layer's creators, and forwards the normal with
// bounds, Poisson, chi-squared, gamma and binomial distributions to the environment's own creators.

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "core/BuildScope.hpp"
#include "core/Env.hpp"
#include "core/TermWrapper.hpp"
#include "stochastic/DistributionCreators.hpp"
#include "stochastic/StochasticTables.hpp"

namespace Nevora {

namespace {

using Nevora_Impl::StochasticTables;

// A Python None reaches a user-object parameter as a null pointer; there is nothing to draw from.
constexpr const char* missingDistributionObject = "No distribution object was given.\n";

// The samples of a random term as drawn, arranged and stored (the exponentials draw at least 1000).
void requireMemoryForSamples(const Nevora_Impl::Env& impl) {
    checks::requireMemory(impl, 40.0 * std::max(impl.resolution, 1000), "random data");
}

// The random term that `create(tables)` builds in the handle's environment, in a registered wrapper.
template <typename Create>
TermHandle randomTerm(const Env& handle, Create create) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    requireMemoryForSamples(impl);
    StochasticTables tables = impl.stochasticTables();
    Nevora_Impl::RandomDataTerms created;
    {
        // A user distribution is asked for its samples here.
        const Nevora_Impl::BusyScope busy(impl);
        created = create(tables);
    }
    return checks::termOf(impl, impl.wrapRandomData(created));
}

template <typename W, typename V>
TermHandle categoricalTerm(const Env& handle, const std::vector<W>& weights, const std::vector<V>& values) {
    return randomTerm(handle, [&](StochasticTables& t) { return Nevora_Impl::createCategorical(t, weights, values); });
}

}  // namespace

TermHandle Env::discrete_uniform(long low, long high) {
    return randomTerm(*this, [&](StochasticTables& t) { return Nevora_Impl::createDiscreteUniform(t, low, high); });
}

TermHandle Env::continuous_uniform(double low, double high) {
    return randomTerm(*this,
                      [&](StochasticTables& t) { return Nevora_Impl::createContinuousUniform(t, low, high); });
}

TermHandle Env::continuous_exponential(double lambda, double low, double high) {
    return randomTerm(*this, [&](StochasticTables& t) {
        return Nevora_Impl::createContinuousExponential(t, lambda, low, high);
    });
}

TermHandle Env::discrete_exponential(double lambda, double low, double high) {
    return randomTerm(*this, [&](StochasticTables& t) {
        return Nevora_Impl::createDiscreteExponential(t, lambda, low, high);
    });
}

TermHandle Env::bernoulli(double p) {
    return randomTerm(*this, [&](StochasticTables& t) { return Nevora_Impl::createBernoulli(t, p); });
}

TermHandle Env::triangular(double a, double b, double mode) {
    return randomTerm(*this, [&](StochasticTables& t) { return Nevora_Impl::createTriangular(t, a, b, mode); });
}

TermHandle Env::categorical_distribution(const std::vector<double>& weights,
                                         const std::vector<double>& values) {
    return categoricalTerm(*this, weights, values);
}

TermHandle Env::categorical_distribution(const std::vector<double>& weights,
                                         const std::vector<long>& values) {
    return categoricalTerm(*this, weights, values);
}

TermHandle Env::categorical_distribution(const std::vector<long>& weights,
                                         const std::vector<double>& values) {
    return categoricalTerm(*this, weights, values);
}

TermHandle Env::categorical_distribution(const std::vector<long>& weights, const std::vector<long>& values) {
    return categoricalTerm(*this, weights, values);
}

TermHandle Env::categorical_distribution(const std::vector<double>& weights,
                                         const std::vector<bool>& values) {
    return categoricalTerm(*this, weights, values);
}

TermHandle Env::categorical_distribution(const std::vector<long>& weights, const std::vector<bool>& values) {
    return categoricalTerm(*this, weights, values);
}

TermHandle Env::user_distribution(UserDistribution* dist) {
    checks::liveEnvironment(*this);
    if (dist == nullptr) throw std::runtime_error(missingDistributionObject);
    return randomTerm(*this, [&](StochasticTables& t) { return Nevora_Impl::createUserDistribution(t, *dist); });
}

std::vector<TermHandle> Env::user_vector_distribution(UserVectorDistribution* dist) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    if (dist == nullptr) throw std::runtime_error(missingDistributionObject);
    requireMemoryForSamples(impl);
    StochasticTables tables = impl.stochasticTables();
    std::vector<Nevora_Impl::RandomDataTerms> components;
    {
        const Nevora_Impl::BusyScope busy(impl);
        components = Nevora_Impl::createUserVectorDistribution(tables, *dist);
    }
    std::vector<TermHandle> terms;
    for (const Nevora_Impl::RandomDataTerms& component : components)
        terms.push_back(checks::termOf(impl, impl.wrapRandomData(component)));
    return terms;
}

TermHandle Env::normal(double mean, double stdev, double low, double high) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    requireMemoryForSamples(impl);
    return checks::termOf(impl, impl.makeClippedNormal(mean, stdev, low, high));
}

TermHandle Env::normal(double mean, double stdev) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    requireMemoryForSamples(impl);
    return checks::termOf(impl, impl.makeNormal(mean, stdev));
}

TermHandle Env::poisson(double mean, double cap) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    requireMemoryForSamples(impl);
    return checks::termOf(impl, impl.makePoisson(mean, cap));
}

TermHandle Env::chi2(double df) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    Nevora_Impl::checkChiSquareDegrees(df);
    requireMemoryForSamples(impl);
    return checks::termOf(impl, impl.makeChiSquare(df));
}

TermHandle Env::gamma(double shape, double scale, double cap) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    requireMemoryForSamples(impl);
    return checks::termOf(impl, impl.makeGamma(shape, scale, cap));
}

TermHandle Env::binomial(double p, long n) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    // Checked before the count is narrowed, which would turn a large count into another one.
    Nevora_Impl::checkBinomialParameters(n, p);
    requireMemoryForSamples(impl);
    return checks::termOf(impl, impl.makeBinomial(static_cast<int>(n), p));
}

}  // namespace Nevora
