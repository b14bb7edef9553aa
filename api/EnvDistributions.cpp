// Random data terms from distributions. The facade checks the environment and the memory the samples
// need; the builders of builders/EnvStochastic.hpp draw the samples and build the terms.

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "builders/EnvStochastic.hpp"
#include "core/BuildScope.hpp"
#include "core/Env.hpp"
#include "core/TermWrapper.hpp"
#include "stochastic/DistributionSamplers.hpp"

namespace Nevora {

namespace {

// A Python None reaches a user-object parameter as a null pointer; there is nothing to draw from.
constexpr const char* missingDistributionObject = "No distribution object was given.\n";

// The samples of a random term as drawn, arranged and stored (the exponentials draw at least 1000).
void requireMemoryForSamples(const Nevora_Impl::Env& impl) {
    // A resolution of 200 counts as 1000 and asks for 40000, while one of 5000 asks for 200000.
    // The factor is a double, so the product cannot overflow an int. Both arguments of std::max
    // must have the same type, which ties this line to an int resolution.
    checks::requireMemory(impl, 40.0 * std::max(impl.resolution, 1000), "random data");
}

// The random term that `make(impl)` builds in the handle's environment.
template <typename Make>
Term randomTerm(const Env& handle, Make make) {
    // The check comes first, since everything below works on the reference it returns.
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    // Asked before `make` runs, so that a refusal comes before any sample is drawn.
    requireMemoryForSamples(impl);
    // A user distribution is asked for its samples here.
    const Nevora_Impl::BusyScope busy(impl);
    // `make` is called here, while both scopes are open, and the wrapper it returns is turned into
    // the handle's term. The scopes close in reverse order afterwards, the busy one first.
    return checks::termOf(impl, make(impl));
}

// Serves the six categorical overloads, with W and V deduced from the two vectors. The lambda
// holds the vectors by reference, so no copy is made for the capture. That works because
// randomTerm calls it before returning and does not store it.
template <typename W, typename V>
Term categoricalTerm(const Env& handle, const std::vector<W>& weights, const std::vector<V>& values) {
    return randomTerm(handle, [&](Nevora_Impl::Env& e) { return Nevora_Impl::makeCategorical(e, weights, values); });
}

}  // namespace

// The parameters are captured by reference, here and in the functions below. They outlive the
// lambda, which is used up within the randomTerm call.
Term Env::discrete_uniform(long low, long high) {
    return randomTerm(*this, [&](Nevora_Impl::Env& e) { return Nevora_Impl::makeDiscreteUniform(e, low, high); });
}

Term Env::continuous_uniform(double low, double high) {
    return randomTerm(*this, [&](Nevora_Impl::Env& e) { return Nevora_Impl::makeContinuousUniform(e, low, high); });
}

Term Env::continuous_exponential(double lambda, double low, double high) {
    return randomTerm(*this, [&](Nevora_Impl::Env& e) {
        return Nevora_Impl::makeContinuousExponential(e, lambda, low, high);
    });
}

// Even in the discrete form the bounds are doubles, and they reach the builder without being
// rounded here.
Term Env::discrete_exponential(double lambda, double low, double high) {
    return randomTerm(*this, [&](Nevora_Impl::Env& e) {
        return Nevora_Impl::makeDiscreteExponential(e, lambda, low, high);
    });
}

Term Env::bernoulli(double p) {
    return randomTerm(*this, [&](Nevora_Impl::Env& e) { return Nevora_Impl::makeBernoulli(e, p); });
}

Term Env::triangular(double a, double b, double mode) {
    return randomTerm(*this, [&](Nevora_Impl::Env& e) { return Nevora_Impl::makeTriangular(e, a, b, mode); });
}

// The overloads exist for the combinations of weight and value types; the vectors go on in their
// own element types, without conversion.
Term Env::categorical_distribution(const std::vector<double>& weights,
                                         const std::vector<double>& values) {
    return categoricalTerm(*this, weights, values);
}

Term Env::categorical_distribution(const std::vector<double>& weights,
                                         const std::vector<long>& values) {
    return categoricalTerm(*this, weights, values);
}

Term Env::categorical_distribution(const std::vector<long>& weights,
                                         const std::vector<double>& values) {
    return categoricalTerm(*this, weights, values);
}

Term Env::categorical_distribution(const std::vector<long>& weights, const std::vector<long>& values) {
    return categoricalTerm(*this, weights, values);
}

// Bool values stay a std::vector<bool> up to the builder, so V is bool here.
Term Env::categorical_distribution(const std::vector<double>& weights,
                                         const std::vector<bool>& values) {
    return categoricalTerm(*this, weights, values);
}

Term Env::categorical_distribution(const std::vector<long>& weights, const std::vector<bool>& values) {
    return categoricalTerm(*this, weights, values);
}

Term Env::user_distribution(UserDistribution* dist) {
    // randomTerm makes this check again. It is made here as well so that the state of the
    // environment is tested before the missing object is reported.
    checks::liveEnvironment(*this);
    // Must come before the lambda below runs, as that dereferences the pointer.
    if (dist == nullptr) throw std::runtime_error(missingDistributionObject);
    return randomTerm(*this, [&](Nevora_Impl::Env& e) { return Nevora_Impl::makeUserDistribution(e, *dist); });
}

// Repeats the steps of randomTerm instead of calling it, because that returns a single term and
// this build yields one term per component.
std::vector<Term> Env::user_vector_distribution(UserVectorDistribution* dist) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    if (dist == nullptr) throw std::runtime_error(missingDistributionObject);
    requireMemoryForSamples(impl);
    // Stays open over the drawing of the samples and the wrapping of the components, until the
    // function returns.
    const Nevora_Impl::BusyScope busy(impl);
    std::vector<Term> terms;
    // The range expression is evaluated once, so the builder runs once for all components. The
    // terms keep the order in which it returns them.
    for (Nevora_Impl::TermWrapper* component : Nevora_Impl::makeUserVectorDistribution(impl, *dist))
        terms.push_back(checks::termOf(impl, component));
    return terms;
}

// This function and those after it call their builders directly instead of through randomTerm, and
// open no BusyScope. The other steps and their order are the same: environment, build scope,
// memory, then the builder.
Term Env::normal(double mean, double stdev, double low, double high) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    requireMemoryForSamples(impl);
    return checks::termOf(impl, makeClippedNormal(impl, mean, stdev, low, high));
}

Term Env::normal(double mean, double stdev) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    requireMemoryForSamples(impl);
    return checks::termOf(impl, makeNormal(impl, mean, stdev));
}

// The cap is handed to the builder together with the mean; it plays no part in the memory
// estimate, which depends on the resolution alone.
Term Env::poisson(double mean, double cap) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    requireMemoryForSamples(impl);
    return checks::termOf(impl, makePoisson(impl, mean, cap));
}

Term Env::chi2(double df) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    // Tested before the memory request, so an unsuitable parameter is reported first and no sample
    // is drawn for it.
    Nevora_Impl::checkChiSquareDegrees(df);
    requireMemoryForSamples(impl);
    return checks::termOf(impl, makeChiSquare(impl, df));
}

Term Env::gamma(double shape, double scale, double cap) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    requireMemoryForSamples(impl);
    return checks::termOf(impl, makeGamma(impl, shape, scale, cap));
}

Term Env::binomial(double p, long n) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    // Checked before the count is narrowed, which would turn a large count into another one.
    Nevora_Impl::checkBinomialParameters(n, p);
    requireMemoryForSamples(impl);
    // The builder takes the count before the probability, the reverse of this function's own
    // order: binomial(0.3, 10) calls makeBinomial with 10 and then 0.3.
    return checks::termOf(impl, makeBinomial(impl, static_cast<int>(n), p));
}

}  // namespace Nevora
