#pragma once

#include <vector>

#include "core/Composite.hpp"
#include "core/Value.hpp"
#include "terms/ConditionalElements.hpp"

namespace Nevora_Impl {

// The product of the active elements: a long while every factor is integral
// and the product fits in a long, else a double; long 1 over no element. An
// element below the global tolerance in magnitude makes it long 0, defined
// whatever the other elements' flags; the next update after that is a full
// pass.
class Prod : public Collection {
public:
    // Elements switched on divided by elements switched off since the last
    // update.
    DataStructures::Value pendingFactor;
    // The running product; its flag is the term's.
    DataStructures::Value product;

    Prod(Env* env, const std::vector<Term*>& terms);
    // No element active and no value computed yet (see ConditionalElements).
    Prod(Env* env, const std::vector<Term*>& terms, StartInactive);
    // The interval-conditioned forms are built by makeIntervalAggregate.

    // The incremental path multiplies by the ratio new / previous of each
    // changed element, so an integral product can become a double there.
    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

protected:
    void foldIn(int i) override;
    void takeOut(int i) override;

    // Brings `product` up to date (incrementally where it can) and clears the
    // pending factor; the derived geometric mean delivers its own value from it.
    void refreshProduct(bool full);
    // A full pass over the active elements, in slot order.
    void recomputeProduct();

private:
    // Set when a zero element is switched on or off. Switched off, it may be
    // what made the product zero (through a reported change); switched on,
    // its zero factor would hide any later change of that element, which the
    // incremental path can only apply as a ratio. A full pass knows both.
    bool rebuild = false;

    // One step of a full pass: false when element i is zero, which makes
    // the product long 0 and ends the pass.
    bool multiplyBy(int i);
};

}  // namespace Nevora_Impl
