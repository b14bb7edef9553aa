/*
 * Maintains the product of the active elements. Between updates, foldIn and takeOut gather
 * switched elements in pendingFactor; refreshProduct then multiplies in one ratio per changed
 * element and that factor, or rebuilds from the elements when a zero or an uncountable change
 * makes ratios useless. Both update and reevaluate commit the resulting product.
 */
#include "terms/Prod.hpp"

#include <cmath>

#include "terms/OverflowSafe.hpp"

using DataStructures::Value;

namespace Nevora_Impl {
namespace {

bool isZero(const Value& v) { return std::fabs(v.toDouble()) < globalTolerance; }

}  // namespace

Prod::Prod(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), Collection(env, terms, true), pendingFactor(1L), product(0L) {
    resetValue(update(true));
}

Prod::Prod(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), Collection(env, terms), pendingFactor(1L), product(0L) {}

bool Prod::multiplyBy(int i) {
    // An empty slot acts as a factor of 1.
    if (children[i] == nullptr) return true;
    const Value& v = children[i]->value;
    if (isZero(v)) {
        product = Value(0L);
        return false;
    }
    product = productOrDouble(product, v);
    return true;
}

void Prod::refreshProduct(bool full) {
    // A zero product says nothing about the other factors: rebuild it.
    bool recount = rebuild || recountDue || isZero(product) || fullPassDue(full);
    if (!recount) {
        bool becameZero = false;
        for (int i : changedChildren) {
            if (uncountableChange(i)) {
                recount = true;
                break;
            }
            const Value& v = children[i]->value;
            if (isZero(v)) {
                product = Value(0L);
                // The changes left unapplied are not lost: the zero product forces a full pass at
                // the next update.
                becameZero = true;
                break;
            }
            // With product 12, an element going from 3 to 6 gives 12 * 2 = 24. If it is also
            // switched off, takeOut has divided pendingFactor by 6, so the result is 4, as if the
            // old 3 had been removed.
            product = productOrDouble(product, quotientOrDouble(v, children[i]->previousValue));
        }
        if (!recount && !becameZero) product = productOrDouble(product, pendingFactor);
    }
    if (recount) {
        product = Value(1L);
        for (int i : activeChildren)
            if (!multiplyBy(i)) break;
        if (state == JustActivated) state = Normal;
    }
    pendingFactor = Value(1L);
    rebuild = false;
    recountDue = false;
}

void Prod::recomputeProduct() {
    product = Value(1L);
    for (int i = 0; i < static_cast<int>(children.size()); ++i)
        if (activeChildren.contains(i) && !multiplyBy(i)) break;
    pendingFactor = Value(1L);
    rebuild = false;
    recountDue = false;
}

Value Prod::update(bool full) {
    refreshProduct(full);
    return commitValue(product, !full);
}

Value Prod::reevaluate() {
    recomputeProduct();
    return commitValue(product, true);
}

void Prod::foldIn(int i) {
    const Value& v = children[i]->value;
    if (isZero(v)) {
        // This zero is not multiplied in, since rebuild sends the next refresh to a full pass,
        // which resets the factor.
        pendingFactor = Value(0L);
        rebuild = true;
    } else {
        pendingFactor = productOrDouble(pendingFactor, v);
    }
}

void Prod::takeOut(int i) {
    const Value& v = children[i]->value;
    if (isZero(v))
        rebuild = true;
    else
        divideOrDouble(pendingFactor, v);
}

}  // namespace Nevora_Impl
