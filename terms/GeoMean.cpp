#include "terms/GeoMean.hpp"

#include <cmath>

using DataStructures::Value;

namespace Nevora_Impl {
namespace {

// Whether the product has a real logarithm that the mean may use.
bool isPositive(const Value& product) {
    return product.isDouble() ? product.doubleRef() > 1e-7 : product.toLong() > 0;
}

}  // namespace

GeoMean::GeoMean(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), Prod(env, terms), result(0L) {
    // Prod's constructor delivered the product itself; the mean is this class's value.
    resetValue(update(true));
}

GeoMean::GeoMean(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), Prod(env, terms, startInactive), result(0L) {}

Value GeoMean::update(bool full) {
    refreshProduct(full);
    return finish(!full);
}

Value GeoMean::reevaluate() {
    recomputeProduct();
    return finish(true);
}

Value GeoMean::finish(bool notify) {
    const int n = activeChildren.size;
    if (n >= 1 && isPositive(product)) {
        double logProduct = std::log(product.toDouble());
        if (!std::isfinite(logProduct)) logProduct = sumOfLogs();
        result = Value(std::exp(logProduct / n));
        result.undefined = product.undefined;
    } else {
        result = Value(0L);
    }
    return commitValue(result, notify);
}

// A long list of factors above one overflows the running product to infinity, whose logarithm would make
// the mean infinite too; the logarithms of the factors themselves stay finite. Only that case pays for
// the pass (the product was positive, so every active factor is non-zero).
double GeoMean::sumOfLogs() const {
    double sum = 0.0;
    for (int i : activeChildren)
        if (children[i] != nullptr) sum += std::log(std::fabs(children[i]->value.toDouble()));
    return sum;
}

}  // namespace Nevora_Impl
