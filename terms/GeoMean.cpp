#include "terms/GeoMean.hpp"

#include <cmath>

#include "terms/OverflowSafe.hpp"

using DataStructures::Value;

namespace Nevora_Impl {
namespace {

bool isZero(const Value& v) { return std::fabs(v.toDouble()) < globalTolerance; }

// Whether the product has a real logarithm that the mean may use.
bool isPositive(const Value& product) {
    return product.isDouble() ? product.doubleRef() > 1e-7 : product.toLong() > 0;
}

}  // namespace

GeoMean::GeoMean(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), Collection(env, terms, true), product(0L), pendingFactor(1L), result(0L) {
    resetValue(update(true));
}

GeoMean::GeoMean(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), Collection(env, terms), product(0L), pendingFactor(1L), result(0L) {}

bool GeoMean::multiplyBy(int i) {
    if (children[i] == nullptr) return true;
    const Value& v = children[i]->value;
    if (isZero(v)) {
        product = Value(0L);
        return false;
    }
    product = productOrDouble(product, v);
    return true;
}

Value GeoMean::update(bool full) {
    // A zero product says nothing about the other factors: rebuild it.
    if (rebuild || isZero(product) || fullPassDue(full)) {
        product = Value(1L);
        for (int i : activeChildren)
            if (!multiplyBy(i)) break;
        if (state == JustActivated) state = Normal;
    } else {
        bool becameZero = false;
        for (int i : changedChildren) {
            const Value& v = children[i]->value;
            if (isZero(v)) {
                product = Value(0L);
                becameZero = true;
                break;
            }
            product = productOrDouble(product, v / children[i]->previousValue);
        }
        if (!becameZero) product = productOrDouble(product, pendingFactor);
    }
    return finish(!full);
}

Value GeoMean::reevaluate() {
    product = Value(1L);
    for (int i : activeChildren)
        if (!multiplyBy(i)) break;
    return finish(true);
}

Value GeoMean::finish(bool notify) {
    pendingFactor = Value(1L);
    rebuild = false;
    const int n = activeChildren.size;
    if (n >= 1 && isPositive(product)) {
        result = Value(std::exp(std::log(product.toDouble()) / n));
        result.undefined = product.undefined;
    } else {
        result = Value(0L);
    }
    return commitValue(result, notify);
}

void GeoMean::foldIn(int i) {
    const Value& v = children[i]->value;
    if (isZero(v)) {
        pendingFactor = Value(0L);
        rebuild = true;
    } else {
        pendingFactor = productOrDouble(pendingFactor, v);
    }
}

void GeoMean::takeOut(int i) {
    const Value& v = children[i]->value;
    if (isZero(v))
        rebuild = true;
    else
        pendingFactor /= v;
}

}  // namespace Nevora_Impl
