#pragma once

#include <vector>

#include "terms/ExtremumAggregate.hpp"

namespace Nevora_Impl {

// The smallest active element, as a full copy of its value (kind and flag):
// only the minimum element's own flag reaches the value. Over no active
// element, or when none is below 1e20, the value is the double 1e20 marked
// undefined. The mirror image of MaxTerm.
class MinTerm : public ExtremumAggregate {
public:
    // Every element active.
    MinTerm(Env* env, const std::vector<Term*>& terms);
    // No element active and no value computed yet (see ConditionalElements).
    MinTerm(Env* env, const std::vector<Term*>& terms, StartInactive);

protected:
    DataStructures::Value delivered() override { return best; }
};

}  // namespace Nevora_Impl
