#pragma once

#include <vector>

#include "terms/ConditionalElements.hpp"
#include "terms/WitnessAggregate.hpp"

namespace Nevora_Impl {

// The conjunction of the active elements (true over none): a false active
// element decides it and serves as the witness.
class AndTerm : public WitnessAggregate<false> {
public:
    AndTerm(Env* env, const std::vector<Term*>& terms);
    // No element active and no value computed yet (see ConditionalElements).
    AndTerm(Env* env, const std::vector<Term*>& terms, StartInactive);
};

}  // namespace Nevora_Impl
