#pragma once

#include <vector>

#include "terms/ExtremumAggregate.hpp"

namespace Nevora_Impl {

// The largest active element, as a full copy of its value (kind and flag):
// only the maximum element's own flag reaches the value. Over no active
// element, or when none is above -1e20, the value is the double -1e20 marked
// undefined. The mirror image of MinTerm.
class MaxTerm : public ExtremumAggregate {
public:
    // Every element active.
    MaxTerm(Env* env, const std::vector<Term*>& terms);
    // No element active and no value computed yet (see ConditionalElements).
    MaxTerm(Env* env, const std::vector<Term*>& terms, StartInactive);

protected:
    DataStructures::Value delivered() override { return best; }
};

}  // namespace Nevora_Impl
