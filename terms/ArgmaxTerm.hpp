#pragma once

#include <vector>

#include "terms/ExtremumAggregate.hpp"

namespace Nevora_Impl {

// The position in the element list of the largest active element, a long;
// among equal values the one met first. -1 when no active element is above
// -1e20. Always defined, whatever the elements' flags.
class ArgmaxTerm : public ExtremumAggregate {
public:
    // The delivered index.
    DataStructures::Value result;

    // Every element active.
    ArgmaxTerm(Env* env, const std::vector<Term*>& terms);
    // No element active and no value computed yet (see ConditionalElements).
    ArgmaxTerm(Env* env, const std::vector<Term*>& terms, StartInactive);

protected:
    DataStructures::Value delivered() override;
};

// The position of the smallest active element, a long; -1 when no active
// element is below 1e20. Always defined.
class ArgminTerm : public ExtremumAggregate {
public:
    DataStructures::Value result;

    ArgminTerm(Env* env, const std::vector<Term*>& terms);
    ArgminTerm(Env* env, const std::vector<Term*>& terms, StartInactive);

protected:
    DataStructures::Value delivered() override;
};

}  // namespace Nevora_Impl
