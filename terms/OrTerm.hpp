#pragma once

#include <vector>

#include "terms/ConditionalElements.hpp"
#include "terms/WitnessAggregate.hpp"

namespace Nevora_Impl {

// The disjunction of the active elements (false over none): a true active
// element decides it and serves as the witness.
class OrTerm : public WitnessAggregate<true> {
public:
    OrTerm(Env* env, const std::vector<Term*>& terms);
    // No element active and no value computed yet (see ConditionalElements).
    OrTerm(Env* env, const std::vector<Term*>& terms, StartInactive);
};

}  // namespace Nevora_Impl
