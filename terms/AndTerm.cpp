#include "terms/AndTerm.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

AndTerm::AndTerm(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), Collection(env, terms, true), noFalseAdded(true), rescan(false), witness(-1),
      addedFalse(-1), result(true) {
    resetValue(update(true));
}

AndTerm::AndTerm(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), Collection(env, terms), noFalseAdded(true), rescan(false), witness(-1), addedFalse(-1),
      result(true) {}

void AndTerm::scanActive() {
    result = Value(true);
    witness = -1;
    for (int i : activeChildren)
        if (children[i] != nullptr && !children[i]->value.toBool()) {
            result = Value(false);
            witness = i;
            return;
        }
}

Value AndTerm::update(bool full) {
    if (rescan || fullPassDue(full)) {
        scanActive();
        if (state == JustActivated) state = Normal;
    } else if (!noFalseAdded) {
        result = Value(false);
        witness = addedFalse;
    } else {
        // An element that turned false and was then switched off in the same
        // round is no witness.
        for (int i : changedChildren)
            if (activeChildren.contains(i) && !children[i]->value.toBool()) {
                result = Value(false);
                witness = i;
                break;
            }
    }
    if (result.toBool()) witness = -1;
    addedFalse = -1;
    noFalseAdded = true;
    rescan = false;
    return commitValue(result, !full);
}

Value AndTerm::reevaluate() {
    scanActive();
    addedFalse = -1;
    noFalseAdded = true;
    rescan = false;
    return commitValue(result, true);
}

void AndTerm::childChanged(int slot) {
    if (slot >= 0) {
        changedChildren.push_back(slot);
        // The shortcut of a switched-on false element is as stale as the
        // witness once that element turns true.
        if ((slot == witness || slot == addedFalse) && children[slot]->value.toBool()) rescan = true;
    }
    scheduleSelf();
}

void AndTerm::foldIn(int i) {
    if (children[i]->value.toBool()) return;
    noFalseAdded = false;
    addedFalse = i;
}

void AndTerm::takeOut(int i) {
    if (i == witness) rescan = true;
    // Switched on and off again within one round: the shortcut must not name
    // an inactive element, and an earlier false element it replaced is known
    // only to a scan.
    if (i == addedFalse) {
        addedFalse = -1;
        noFalseAdded = true;
        rescan = true;
    }
}

}  // namespace Nevora_Impl
