#include "terms/ExtremumAggregate.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

ExtremumAggregate::ExtremumAggregate(Env* env, const std::vector<Term*>& terms, bool seeksMaximum)
    : EnvObject(env), Collection(env, terms, true), best(0L), candidate(seeksMaximum ? -1e20 : 1e20), rescan(false),
      bestIndex(-1), candidateIndex(-1), seeksMaximum_(seeksMaximum) {}

ExtremumAggregate::ExtremumAggregate(Env* env, const std::vector<Term*>& terms, bool seeksMaximum, StartInactive)
    : EnvObject(env), Collection(env, terms), best(0L), candidate(seeksMaximum ? -1e20 : 1e20), rescan(false),
      bestIndex(-1), candidateIndex(-1), seeksMaximum_(seeksMaximum) {}

void ExtremumAggregate::scanActive() {
    best = scanStart();
    bestIndex = -1;
    // The set order of the active elements follows the order of switching;
    // among equal values the first in element order takes the place.
    for (int i : activeChildren)
        if (children[i] != nullptr && displaces(children[i]->value, i, best, bestIndex)) {
            best = children[i]->value;
            bestIndex = i;
        }
    if (bestIndex == -1) best.undefined = 1;
}

void ExtremumAggregate::dropCandidate() {
    candidate = scanStart();
    candidateIndex = -1;
}

Value ExtremumAggregate::finish(bool notify) {
    dropCandidate();
    rescan = false;
    if (activeChildren.empty()) best.undefined = 1;
    return commitValue(delivered(), notify);
}

Value ExtremumAggregate::update(bool full) {
    if (rescan || fullPassDue(full)) {
        scanActive();
        if (state == JustActivated) state = Normal;
    } else {
        if (candidateIndex >= 0 && displaces(candidate, candidateIndex, best, bestIndex)) {
            best = candidate;
            bestIndex = candidateIndex;
        }
        for (int i : changedChildren) {
            if (!activeChildren.contains(i)) continue;
            // The extremum element itself, not worse (else a scan runs), may
            // have moved within the margin or changed its flag alone: the copy
            // follows it.
            if (i == bestIndex || displaces(children[i]->value, i, best, bestIndex)) {
                best = children[i]->value;
                bestIndex = i;
            }
        }
    }
    return finish(!full);
}

Value ExtremumAggregate::reevaluate() {
    scanActive();
    return finish(true);
}

void ExtremumAggregate::childChanged(int slot) {
    if (slot >= 0) {
        changedChildren.push_back(slot);
        childChangedAgain(slot);
    }
    scheduleSelf();
}

void ExtremumAggregate::childChangedAgain(int slot) {
    const Value& now = children[slot]->value;
    if (slot == bestIndex && worse(now, best)) rescan = true;
    // The candidate is merged by the value it had when it was switched on;
    // once it got worse, that value is stale and the other elements switched
    // on since are known only to a scan.
    if (slot == candidateIndex && (worse(now, best) || worse(now, candidate))) rescan = true;
}

void ExtremumAggregate::foldIn(int i) {
    if (displaces(children[i]->value, i, candidate, candidateIndex)) {
        candidate = children[i]->value;
        candidateIndex = i;
    }
}

void ExtremumAggregate::takeOut(int i) {
    if (i == bestIndex) rescan = true;
    // Switched on and off again within one round: the candidate must not
    // become the extremum, and a candidate it displaced is known only to a
    // scan.
    if (i == candidateIndex) {
        dropCandidate();
        rescan = true;
    }
}

}  // namespace Nevora_Impl
