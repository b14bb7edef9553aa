#pragma once

#include <vector>

#include "core/Composite.hpp"
#include "core/Value.hpp"
#include "terms/ConditionalElements.hpp"

namespace Nevora_Impl {

// The disjunction of the active elements (false over none), by the truth
// rule of Value; always defined. The twin of AndTerm with true and false
// exchanged: it keeps a true active element as its witness.
class OrTerm : public Collection {
public:
    // True when a true element was switched on since the last update.
    bool trueAdded;
    bool rescan;
    // An active element that is true; -1 while the disjunction is false.
    long witness;
    // The true element switched on since the last update; -1 when none.
    long addedTrue;
    DataStructures::Value result;

    OrTerm(Env* env, const std::vector<Term*>& terms);
    // No element active and no value computed yet (see ConditionalElements).
    OrTerm(Env* env, const std::vector<Term*>& terms, StartInactive);

    void childChanged(int slot) override;
    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

protected:
    void foldIn(int i) override;
    void takeOut(int i) override;

private:
    void scanActive();
};

}  // namespace Nevora_Impl
