#pragma once

#include "core/Composite.hpp"
#include "core/Leaves.hpp"
#include "core/Value.hpp"

namespace Nevora_Impl {

class TermWrapper;

// The term of a canvas element: it has the value of whatever term its cell refers to now (the main term
// of the cell's target, or the target's term for one scenario) and moves its subscription when the cell
// is re-targeted. The cell's undefined flag makes it undefined.
//
// Children: slot 0 the followed term, slot 1 the cell, both appended by the first update and never
// active (deactivation leaves the subscriptions as they are).
class Deref : public CompositeTerm {
public:
    ReferenceTerm* cell;
    // The handle the cell referred to at the last update.
    TermWrapper* currentWrapper = nullptr;
    // -1: follow the target's main term; s >= 0: its term for scenario s.
    int scenarioIndex;
    DataStructures::Value followed;

    // Sits above the given level and the cell's, at least at the given stage; deterministic only when
    // `deterministic` allows it.
    Deref(Env* env, ReferenceTerm* cell, int scenarioIndex, bool deterministic, int level, int stage);

    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

private:
    Term* followedTerm() const;
    // Child 0 := the followed term of the cell's current target.
    void retarget();
};

}  // namespace Nevora_Impl
