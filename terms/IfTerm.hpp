#pragma once

#include "core/Composite.hpp"
#include "core/Value.hpp"

namespace Nevora_Impl {

// The value of `then` while the condition is true (Value's truth rule), of
// `otherwise` while it is false: a full copy of the selected branch's value,
// flag included; the condition's own flag does not reach it.
//
// Subscribed to the condition and to the selected branch only (exactly these
// two slots are active), so nothing inside the other branch costs anything and
// an undefined value there never shows; the subscription moves when the
// condition flips.
class IfTerm : public CompositeTerm {
public:
    // The selected branch's value as read at the last update.
    DataStructures::Value branchValue;
    // True while child 1 is the selected (subscribed) branch.
    bool thenSelected;

    // Children [condition, then, otherwise].
    IfTerm(Env* env, Term* condition, Term* then, Term* otherwise);

    // Reads the condition and the selected branch every time; `full` only at
    // construction, where it makes the first subscriptions.
    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

private:
    void select(int branch);
};

}  // namespace Nevora_Impl
