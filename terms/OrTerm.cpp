#include "terms/OrTerm.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

OrTerm::OrTerm(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), Collection(env, terms, true), trueAdded(false), rescan(false), witness(-1), addedTrue(-1),
      result(false) {
    resetValue(update(true));
}

OrTerm::OrTerm(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), Collection(env, terms), trueAdded(false), rescan(false), witness(-1), addedTrue(-1),
      result(false) {}

void OrTerm::scanActive() {
    result = Value(false);
    witness = -1;
    for (int i : activeChildren)
        if (children[i] != nullptr && children[i]->value.toBool()) {
            result = Value(true);
            witness = i;
            return;
        }
}

Value OrTerm::update(bool full) {
    if (rescan || fullPassDue(full)) {
        scanActive();
        if (state == JustActivated) state = Normal;
    } else if (trueAdded) {
        result = Value(true);
        witness = addedTrue;
    } else {
        // An element that turned true and was then switched off in the same
        // round is no witness.
        for (int i : changedChildren)
            if (activeChildren.contains(i) && children[i]->value.toBool()) {
                result = Value(true);
                witness = i;
                break;
            }
    }
    if (!result.toBool()) witness = -1;
    addedTrue = -1;
    trueAdded = false;
    rescan = false;
    return commitValue(result, !full);
}

Value OrTerm::reevaluate() {
    scanActive();
    addedTrue = -1;
    trueAdded = false;
    rescan = false;
    return commitValue(result, true);
}

void OrTerm::childChanged(int slot) {
    if (slot >= 0) {
        changedChildren.push_back(slot);
        // The shortcut of a switched-on true element is as stale as the
        // witness once that element turns false.
        if ((slot == witness || slot == addedTrue) && !children[slot]->value.toBool()) rescan = true;
    }
    scheduleSelf();
}

void OrTerm::foldIn(int i) {
    if (!children[i]->value.toBool()) return;
    trueAdded = true;
    addedTrue = i;
}

void OrTerm::takeOut(int i) {
    if (i == witness) rescan = true;
    // Switched on and off again within one round: see AndTerm::takeOut.
    if (i == addedTrue) {
        addedTrue = -1;
        trueAdded = false;
        rescan = true;
    }
}

}  // namespace Nevora_Impl
