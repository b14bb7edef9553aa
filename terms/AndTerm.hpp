#pragma once

#include <vector>

#include "core/Composite.hpp"
#include "core/Value.hpp"
#include "terms/ConditionalElements.hpp"

namespace Nevora_Impl {

// The conjunction of the active elements (true over none), by the truth rule
// of Value; always defined. It keeps a false active element as its witness,
// so that a change costs a scan only when the witness itself turns true or
// leaves.
class AndTerm : public Collection {
public:
    // False when a false element was switched on since the last update.
    bool noFalseAdded;
    // Forces a full pass at the next update.
    bool rescan;
    // An active element that is false; -1 while the conjunction is true.
    long witness;
    // The false element switched on since the last update; -1 when none.
    long addedFalse;
    DataStructures::Value result;

    AndTerm(Env* env, const std::vector<Term*>& terms);
    // No element active and no value computed yet (see ConditionalElements).
    AndTerm(Env* env, const std::vector<Term*>& terms, StartInactive);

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
