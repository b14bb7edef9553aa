#include "terms/WitnessAggregate.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

template <bool Sought>
WitnessAggregate<Sought>::WitnessAggregate(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), Collection(env, terms, true), soughtAdded(false), rescan(false), witness(-1),
      addedSought(-1), result(!Sought) {}

template <bool Sought>
WitnessAggregate<Sought>::WitnessAggregate(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), Collection(env, terms), soughtAdded(false), rescan(false), witness(-1), addedSought(-1),
      result(!Sought) {}

template <bool Sought>
void WitnessAggregate<Sought>::scanActive() {
    result = Value(!Sought);
    witness = -1;
    for (int i : activeChildren)
        if (children[i] != nullptr && decides(i)) {
            result = Value(Sought);
            witness = i;
            return;
        }
}

template <bool Sought>
Value WitnessAggregate<Sought>::update(bool full) {
    if (rescan || fullPassDue(full)) {
        scanActive();
        if (state == JustActivated) state = Normal;
    } else if (soughtAdded) {
        result = Value(Sought);
        witness = addedSought;
    } else {
        // An element that turned to the deciding value and was then switched
        // off in the same round is no witness.
        for (int i : changedChildren)
            if (activeChildren.contains(i) && decides(i)) {
                result = Value(Sought);
                witness = i;
                break;
            }
    }
    if (result.toBool() != Sought) witness = -1;
    addedSought = -1;
    soughtAdded = false;
    rescan = false;
    return commitValue(result, !full);
}

template <bool Sought>
Value WitnessAggregate<Sought>::reevaluate() {
    scanActive();
    addedSought = -1;
    soughtAdded = false;
    rescan = false;
    return commitValue(result, true);
}

template <bool Sought>
void WitnessAggregate<Sought>::childChanged(int slot) {
    if (slot >= 0) {
        changedChildren.push_back(slot);
        childChangedAgain(slot);
    }
    scheduleSelf();
}

template <bool Sought>
void WitnessAggregate<Sought>::childChangedAgain(int slot) {
    // The shortcut of a switched-on deciding element is as stale as the
    // witness once that element turns away from the deciding value.
    if ((slot == witness || slot == addedSought) && !decides(slot)) rescan = true;
}

template <bool Sought>
void WitnessAggregate<Sought>::foldIn(int i) {
    if (!decides(i)) return;
    soughtAdded = true;
    addedSought = i;
}

template <bool Sought>
void WitnessAggregate<Sought>::takeOut(int i) {
    if (i == witness) rescan = true;
    // Switched on and off again within one round: the shortcut must not name
    // an inactive element, and an earlier deciding element it replaced is
    // known only to a scan.
    if (i == addedSought) {
        addedSought = -1;
        soughtAdded = false;
        rescan = true;
    }
}

template class WitnessAggregate<false>;
template class WitnessAggregate<true>;

}  // namespace Nevora_Impl
