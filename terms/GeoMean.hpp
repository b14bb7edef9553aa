#pragma once

#include <vector>

#include "core/Value.hpp"
#include "terms/Prod.hpp"

namespace Nevora_Impl {

// The geometric mean of the active elements, exp(ln(product) / n), a double.
// It keeps its running product exactly as Prod does (zero elements, ratios of
// changed elements, factors switched on and off) and only delivers another
// value from it: a product that is zero, negative or a double not above 1e-7
// gives long 0, defined, and so does an empty active set. Otherwise undefined
// when the product is.
class GeoMean : public Prod {
public:
    // The delivered value.
    DataStructures::Value result;

    // Every element active.
    GeoMean(Env* env, const std::vector<Term*>& terms);
    // No element active and no value computed yet (see ConditionalElements).
    GeoMean(Env* env, const std::vector<Term*>& terms, StartInactive);

    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

private:
    DataStructures::Value finish(bool notify);
    double sumOfLogs() const;
};

}  // namespace Nevora_Impl
