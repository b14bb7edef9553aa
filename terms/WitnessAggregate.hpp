#pragma once

#include <vector>

#include "core/Composite.hpp"
#include "core/Value.hpp"
#include "terms/ConditionalElements.hpp"

namespace Nevora_Impl {

// Base of AndTerm and OrTerm, by the truth rule of Value; always defined.
// One element value decides the result: an active element whose value is
// Sought makes the result Sought, and with none the result is !Sought (so
// the conjunction seeks false and is true over no element; the disjunction
// seeks true and is false over none). A deciding active element is kept as
// the witness, so that a change costs a scan only when the witness itself
// turns or leaves.
template <bool Sought>
class WitnessAggregate : public Collection {
public:
    // True when a deciding element was switched on since the last update.
    bool soughtAdded;
    // Forces a full pass at the next update.
    bool rescan;
    // An active element whose value is Sought; -1 while the result is !Sought.
    long witness;
    // The deciding element switched on since the last update; -1 when none.
    long addedSought;
    DataStructures::Value result;

    void childChanged(int slot) override;
    void childChangedAgain(int slot) override;
    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

protected:
    // Every element active; the caller computes the first value.
    WitnessAggregate(Env* env, const std::vector<Term*>& terms);
    // No element active and no value computed yet (see ConditionalElements).
    WitnessAggregate(Env* env, const std::vector<Term*>& terms, StartInactive);

    void foldIn(int i) override;
    void takeOut(int i) override;

private:
    bool decides(int i) const { return children[i]->value.toBool() == Sought; }
    void scanActive();
};

extern template class WitnessAggregate<false>;
extern template class WitnessAggregate<true>;

}  // namespace Nevora_Impl
