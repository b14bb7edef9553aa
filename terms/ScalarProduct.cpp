/*
 * Maintains a sum of pairwise products by swapping old products for new ones in a running total.
 * Both factor lists sit in one child vector, so a changed child index is first mapped to its pair.
 * A full pass recomputes the stored products and the total together, which later incremental steps
 * rely on.
 */
#include "terms/ScalarProduct.hpp"

#include "terms/OverflowSafe.hpp"
#include "terms/OverflowSafeSum.hpp"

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
    bool recount = fullPassDue(full);
    if (!recount) {
        for (int e : changedChildren) {
            // With three pairs, child 4 is b_1 and maps to pair 1.
            const int pair = e >= pairCount ? e - pairCount : e;
            // The first visit already reads both members' current values, so a second one would
            // only repeat the work.
            if (!changedPairs.insert(pair)) continue;
            // An uncountable pair product cannot be taken back out of the
            // total: make the full pass.
            const Value next = pairProduct(pair);
            if (uncountable(next) || uncountable(products[pair])) {
                recount = true;
                break;
            }
            // The stored product must be exactly what the total contains. When a pair goes from 2
            // * 4 to 3 * 5, the total loses 8 and gains 15.
            subtractOrDouble(total, products[pair], ledger);
            products[pair] = next;
            addOrDouble(total, products[pair], ledger);
        }
        // Also reached after the break, so the next update starts with an empty set.
        changedPairs.clear();
        // An integral total that left the long range is recounted, as a
        // running sum is (terms/RunningSum.hpp).
        if (!recount) recount = ledger.lostDigits(total) || ledger.leftLongRange();
    }
    if (recount) {
        total = Value(0L);
        ledger.clear();
        int doubles = 0;
        for (int i = 0; i < pairCount; ++i) {
            products[i] = pairProduct(i);
            doubles += doubleCount(products[i]);
            addOrDouble(total, products[i], ledger);
        }
        // The order of addition can push a fitting sum out of range: the largest long, then 1,
        // then -1 passes through a double, while the exact sum is that long again.
        if (ledger.leftLongRange() && doubles == 0) {
            WideSum exact;
            for (const Value& p : products) exact.add(p);
            total = exact.value();
            ledger.clear();
            // Clearing the ledger dropped this mark; restoring it makes the next incremental
            // update recount, in case the sum fits a long again.
            if (total.isDouble()) ledger.noteLeftLongRange();
        } else {
            ledger.settle(total);
        }
        if (state == JustActivated) state = Normal;
    }
    return commitValue(total, !full);
}

Value ScalarProduct::reevaluate() {
    update(true);
    // A full update commits without notifying, so the value is passed on separately.
    propagate();
    return value;
}

}  // namespace Nevora_Impl
