#include "terms/ScalarProduct.hpp"

#include "terms/OverflowSafe.hpp"

using DataStructures::Value;

namespace Nevora_Impl {
namespace {

std::vector<Term*> pairsInOrder(const std::vector<Term*>& a, const std::vector<Term*>& b) {
    std::vector<Term*> children(a);
    children.insert(children.end(), b.begin(), b.end());
    return children;
}

}  // namespace

ScalarProduct::ScalarProduct(Env* env, const std::vector<Term*>& a, const std::vector<Term*>& b)
    : EnvObject(env), CompositeTerm(env, pairsInOrder(a, b), Value(0L), true),
      pairCount(static_cast<int>(a.size())), products(a.size(), Value(0L)), total(0L) {
    changedPairs.reset(pairCount, false);
    resetValue(update(true));
}

Value ScalarProduct::pairProduct(int i) const {
    return productOrDouble(children[i]->value, children[pairCount + i]->value);
}

Value ScalarProduct::update(bool full) {
    if (fullPassDue(full)) {
        total = Value(0L);
        for (int i = 0; i < pairCount; ++i) {
            products[i] = pairProduct(i);
            total += products[i];
        }
        if (state == JustActivated) state = Normal;
    } else {
        for (int e : changedChildren) {
            const int pair = e >= pairCount ? e - pairCount : e;
            if (!changedPairs.insert(pair)) continue;
            total -= products[pair];
            products[pair] = pairProduct(pair);
            total += products[pair];
        }
        changedPairs.clear();
    }
    return commitValue(total, !full);
}

Value ScalarProduct::reevaluate() {
    update(true);
    propagate();
    return value;
}

}  // namespace Nevora_Impl
