/*
 * Maintains the share of active items that meet a threshold without recounting them at each
 * change. childChanged, foldIn and takeOut only note what happened; update then either recounts or
 * applies the noted differences to count. Both ways end in finish, which divides by the number of
 * active items and commits the value.
 */
#include "stochastic/ThresholdIndex.hpp"

#include <cmath>

using DataStructures::Value;

namespace Nevora_Impl {

bool thresholdMatches(const Value& x, const Value& t, int comparison) {
    // Negating the strict comparison lets near ties pass: with doubles, 1.99999995 counts as at
    // least 2.
    if (comparison > 0) return !(x < t);
    if (comparison < 0) return !(x > t);
    return std::fabs(x.toDouble() - t.toDouble()) < globalTolerance;
}

ThresholdIndex::ThresholdIndex(Env* env, const std::vector<Term*>& terms, int comparison)
    : EnvObject(env), Collection(env, terms, true), pendingDelta(0), thresholdChanged(true),
      comparison(comparison), count(0), result(0L) {
    resetValue(update(true));
}

bool ThresholdIndex::matches(int slot) const {
    const Term* item = children[slot];
    const Term* threshold = children[0];
    return item != nullptr && threshold != nullptr && thresholdMatches(item->value, threshold->value, comparison);
}

void ThresholdIndex::recount() {
    count = 0;
    for (int i : activeChildren)
        if (i != 0 && matches(i)) ++count;
    // A recount reads the current active set, so switches still held in pendingDelta are already
    // included and would otherwise count twice.
    pendingDelta = 0;
    thresholdChanged = false;
}

Value ThresholdIndex::finish(bool notify) {
    long items = activeChildren.size;
    // The threshold sits among the children but is not an item, so it must not enlarge the
    // divisor.
    if (activeChildren.contains(0)) --items;
    result = items == 0 ? Value(0L) : Value(static_cast<double>(count) / static_cast<double>(items));
    return commitValue(result, notify);
}

Value ThresholdIndex::update(bool full) {
    // A changed threshold can alter the match of items that did not change themselves, so the old
    // count is no base for differences.
    if (thresholdChanged || fullPassDue(full) || children[0] == nullptr) {
        recount();
        if (state == JustActivated) state = Normal;
    } else {
        count += pendingDelta;
        pendingDelta = 0;
        const Value& t = children[0]->value;
        for (int slot : changedChildren) {
            if (slot == 0 || children[slot] == nullptr) continue;
            const bool now = thresholdMatches(children[slot]->value, t, comparison);
            // For threshold 5 and "at least", an item going from 4 to 6 matched neither before nor
            // in count, so count rises by one; going from 6 to 7 changes nothing.
            const bool before = thresholdMatches(children[slot]->previousValue, t, comparison);
            if (now && !before) ++count;
            if (before && !now) --count;
        }
    }
    return finish(!full);
}

Value ThresholdIndex::reevaluate() {
    recount();
    return finish(true);
}

void ThresholdIndex::childChanged(int slot) {
    if (slot >= 0) {
        changedChildren.push_back(slot);
        if (slot == 0) thresholdChanged = true;
    }
    scheduleSelf();
}

void ThresholdIndex::foldIn(int i) {
    if (i == 0)
        thresholdChanged = true;
    else if (matches(i))
        ++pendingDelta;
}

void ThresholdIndex::takeOut(int i) {
    if (i == 0)
        thresholdChanged = true;
    else if (matches(i))
        --pendingDelta;
}

}  // namespace Nevora_Impl
