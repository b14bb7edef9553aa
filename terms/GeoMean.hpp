#pragma once

#include <vector>

#include "core/Composite.hpp"
#include "core/Value.hpp"
#include "terms/ConditionalElements.hpp"

namespace Nevora_Impl {

// The geometric mean of the active elements, exp(ln(product) / n), a double.
// It keeps a running product as Prod does (zero elements, ratios of changed
// elements, factors switched on and off); a product that is zero, negative or
// a double not above 1e-7 gives long 0, defined, and so does an empty active
// set. Otherwise undefined when the product is.
class GeoMean : public Collection {
public:
    // The running product over the active elements.
    DataStructures::Value product;
    // Elements switched on divided by elements switched off since the last
    // update; long 1 when none.
    DataStructures::Value pendingFactor;
    // The delivered value.
    DataStructures::Value result;

    // Every element active.
    GeoMean(Env* env, const std::vector<Term*>& terms);
    // No element active and no value computed yet (see ConditionalElements).
    GeoMean(Env* env, const std::vector<Term*>& terms, StartInactive);

    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

protected:
    void foldIn(int i) override;
    void takeOut(int i) override;

private:
    // Set when a zero element is switched on or off: the ratios of the
    // incremental path cannot apply a zero factor, nor take one out.
    bool rebuild = false;

    // One step of a full pass: false when element i is zero, which makes the
    // product long 0 and ends the pass.
    bool multiplyBy(int i);
    DataStructures::Value finish(bool notify);
};

}  // namespace Nevora_Impl
