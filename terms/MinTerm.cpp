#include "terms/MinTerm.hpp"

using DataStructures::Value;

namespace Nevora_Impl {
namespace {

// Where every scan starts and where the candidate rests.
constexpr double scanStart = 1e20;

}  // namespace

MinTerm::MinTerm(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), Collection(env, terms, true), candidate(scanStart), rescan(false), bestIndex(-1),
      candidateIndex(-1), best(0L) {
    resetValue(update(true));
}

MinTerm::MinTerm(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), Collection(env, terms), candidate(scanStart), rescan(false), bestIndex(-1),
      candidateIndex(-1), best(0L) {}

void MinTerm::scanActive() {
    best = Value(scanStart);
    bestIndex = -1;
    for (int i : activeChildren)
        if (children[i] != nullptr && children[i]->value < best) {
            best = children[i]->value;
            bestIndex = i;
        }
    if (bestIndex == -1) best.undefined = 1;
}

Value MinTerm::finish(bool notify) {
    candidate = Value(scanStart);
    candidateIndex = -1;
    rescan = false;
    if (activeChildren.empty()) best.undefined = 1;
    return commitValue(best, notify);
}

Value MinTerm::update(bool full) {
    if (rescan || fullPassDue(full)) {
        scanActive();
        if (state == JustActivated) state = Normal;
    } else {
        if (candidate < best) {
            best = candidate;
            bestIndex = candidateIndex;
        }
        for (int i : changedChildren) {
            if (!activeChildren.contains(i)) continue;
            if (children[i]->value < best) {
                best = children[i]->value;
                bestIndex = i;
            }
        }
    }
    return finish(!full);
}

Value MinTerm::reevaluate() {
    scanActive();
    return finish(true);
}

void MinTerm::childChanged(int slot) {
    if (slot >= 0) {
        changedChildren.push_back(slot);
        const Value& now = children[slot]->value;
        if (slot == bestIndex && now > best) rescan = true;
        // The candidate is merged by the value it had when it was switched
        // on; once it got worse, that value is stale and the other elements
        // switched on since are known only to a scan.
        if (slot == candidateIndex && (now > best || now > candidate)) rescan = true;
    }
    scheduleSelf();
}

void MinTerm::foldIn(int i) {
    if (children[i]->value < candidate) {
        candidate = children[i]->value;
        candidateIndex = i;
    }
}

void MinTerm::takeOut(int i) {
    if (i == bestIndex) rescan = true;
    // Switched on and off again within one round: the candidate must not
    // become the minimum, and a candidate it displaced is known only to a
    // scan.
    if (i == candidateIndex) {
        candidate = Value(scanStart);
        candidateIndex = -1;
        rescan = true;
    }
}

}  // namespace Nevora_Impl
