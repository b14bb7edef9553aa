/*
 * Switches aggregate elements on and off as a selector moves through their registered intervals.
 * Registrations only collect in parallel lists until the first update, where build() sorts them by
 * both bounds and sends each its state. From then on moveUp and moveDown walk the cursors across
 * the bounds between lastX and the new value, and switchRegistration passes on each change. The
 * lists, orders, cursors, active set and lastX must always change together, since every move
 * starts from what the last pass left.
 */
#include "conditions/IntervalConditionals.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "conditions/ElementSwitches.hpp"
#include "core/Env.hpp"
#include "core/RoomForOne.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

CursorIntervalConditional::CursorIntervalConditional(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), IntervalConditional(env, terms) {
    active.reset(0, false);
}

bool CursorIntervalConditional::registerItem(DynamicCompositeTerm* aggregate, int item, const Value& low,
                                             const Value& high) {
    // No value lies in an interval with a bound that is no number: like a crossed pair, it never counts (kept
    // out of the sorted orders, which a NaN would break).
    if (high < low || std::isnan(low.toDouble()) || std::isnan(high.toDouble())) return false;
    // The registration enters every list or none.
    makeRoomForOne(aggregates, elements, lowers, uppers);
    // Only a built condition has orders and a set to enlarge; before that, build() makes them from
    // the lists.
    if (!needsInit) {
        makeRoomForOne(byLower, byUpper);
        reserveActive(registrationCount() + 1);
    }
    aggregates.push_back(aggregate);
    elements.push_back(item);
    lowers.push_back(low);
    uppers.push_back(high);
    const int r = registrationCount() - 1;
    // Nothing enters the active set yet: build() decides again at the value the selector has by
    // then.
    if (needsInit) return covers(r, children[0]->value.toDouble());
    placeLateRegistration(r);
    return active.contains(r);
}

// Placed by the exact rule at the x of the last update; when the selector
// has moved since, the condition is queued and its next update switches the
// registration like every other one that the move concerns.
void CursorIntervalConditional::placeLateRegistration(int r) {
    const double lo = lower(r);
    const double hi = upper(r);
    byLower.insert(std::upper_bound(byLower.begin(), byLower.end(), lo,
                                    [this](double bound, int other) { return bound < lower(other); }),
                   r);
    // A bound at or below lastX lands inside the prefix that lowerCursor closes, so the prefix
    // grows by one. With lower bounds 1, 3, 5 and lastX 4 the cursor is 1; a new bound 2 goes to
    // place 1 and the cursor becomes 2.
    if (lo <= lastX) ++lowerCursor;
    byUpper.insert(std::upper_bound(byUpper.begin(), byUpper.end(), hi,
                                    [this](double bound, int other) { return bound < upper(other); }),
                   r);
    // An upper bound equal to lastX does not count as passed, because the interval is closed.
    if (hi < lastX) ++upperCursor;
    reserveActive(r + 1);
    if (covers(r, lastX)) active.insert(r);
}

void CursorIntervalConditional::reserveActive(int count) {
    if (count <= active.capacity) return;
    IndexSet grown;
    // At least doubling the capacity keeps a series of late registrations from copying the set
    // each time: capacity 8 with a count of 9 grows to 16.
    grown.reset(std::max(count, 2 * active.capacity), false);
    for (const int r : active) grown.insert(r);
    active = std::move(grown);
}

void CursorIntervalConditional::withdraw(const DiscardedAggregates& discarded) {
    // std::cref lets the algorithms call the predicate without copying it.
    const auto first = std::find_if(aggregates.begin(), aggregates.end(), std::cref(discarded));
    if (first == aggregates.end()) return;
    // Aggregates being discarded registered last, as a rule: then the others keep their numbers, and the
    // withdrawal allocates nothing (it may run when memory has run out).
    if (std::all_of(first, aggregates.end(), std::cref(discarded))) {
        withdrawFrom(static_cast<int>(first - aggregates.begin()));
        return;
    }
    // Maps old registration numbers to new ones, -1 for the dropped. If 1 of the registrations 0
    // to 3 goes, the map reads 0, -1, 1, 2 and kept ends at 3. Since kept never exceeds r, the
    // shifting overwrites no entry still to be read.
    std::vector<int> renumbered(aggregates.size(), -1);
    int kept = 0;
    for (int r = 0; r < registrationCount(); ++r) {
        if (discarded(aggregates[static_cast<std::size_t>(r)])) continue;
        renumbered[static_cast<std::size_t>(r)] = kept;
        aggregates[static_cast<std::size_t>(kept)] = aggregates[static_cast<std::size_t>(r)];
        elements[static_cast<std::size_t>(kept)] = elements[static_cast<std::size_t>(r)];
        lowers[static_cast<std::size_t>(kept)] = lowers[static_cast<std::size_t>(r)];
        uppers[static_cast<std::size_t>(kept)] = uppers[static_cast<std::size_t>(r)];
        ++kept;
    }
    if (kept == registrationCount()) return;
    aggregates.resize(static_cast<std::size_t>(kept));
    elements.resize(static_cast<std::size_t>(kept));
    lowers.resize(static_cast<std::size_t>(kept));
    uppers.resize(static_cast<std::size_t>(kept));
    if (needsInit) return;
    // The new numbers keep their relative sequence and their bounds, so the compacted orders are
    // still sorted.
    auto keep = [&](std::vector<int>& order) {
        std::size_t place = 0;
        for (const int r : order)
            if (const int n = renumbered[static_cast<std::size_t>(r)]; n >= 0) order[place++] = n;
        order.resize(place);
    };
    keep(byLower);
    keep(byUpper);
    // Has to follow the compaction of the lists and both orders, because it looks up bounds
    // through the new numbers.
    placeCursors();
    // No switch is sent here: the remaining registrations keep their on or off state under their
    // new numbers.
    IndexSet stay;
    stay.reset(std::max(kept, active.capacity), false);
    for (const int r : active)
        if (const int n = renumbered[static_cast<std::size_t>(r)]; n >= 0) stay.insert(n);
    active = std::move(stay);
}

void CursorIntervalConditional::withdrawFrom(int kept) {
    aggregates.resize(static_cast<std::size_t>(kept));
    elements.resize(static_cast<std::size_t>(kept));
    lowers.resize(static_cast<std::size_t>(kept));
    uppers.resize(static_cast<std::size_t>(kept));
    if (needsInit) return;
    const auto gone = [kept](int r) { return r >= kept; };
    std::erase_if(byLower, gone);
    std::erase_if(byUpper, gone);
    placeCursors();
    active.eraseIf(gone);
}

// Scans at lastX, not at the selector's present value, so a move still waiting for update() is
// crossed there and switches what it must. A NaN lastX fails both comparisons and leaves the
// cursors at -1 and 0.
void CursorIntervalConditional::placeCursors() {
    const int count = registrationCount();
    lowerCursor = -1;
    while (lowerCursor + 1 < count && lower(byLower[static_cast<std::size_t>(lowerCursor) + 1]) <= lastX) ++lowerCursor;
    upperCursor = 0;
    while (upperCursor < count && upper(byUpper[static_cast<std::size_t>(upperCursor)]) < lastX) ++upperCursor;
}

void CursorIntervalConditional::build() {
    const int count = registrationCount();
    const double x = children[0]->value.toDouble();
    lastX = x;
    needsInit = false;
    active.reset(count, false);
    // Off is sent as well as on: the active set has just been emptied, so a rebuild cannot tell
    // which registrations were on before.
    for (int r = 0; r < count; ++r) {
        if (!covers(r, x)) {
            switchRegistration(r, false);
        } else {
            active.insert(r);
            switchRegistration(r, true);
        }
    }
    byLower.resize(static_cast<std::size_t>(count));
    byUpper.resize(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) byLower[static_cast<std::size_t>(r)] = byUpper[static_cast<std::size_t>(r)] = r;
    // Equal bounds stay in registration order, which matches late registrations being inserted
    // behind their equals.
    std::stable_sort(byLower.begin(), byLower.end(), [this](int a, int b) { return lower(a) < lower(b); });
    std::stable_sort(byUpper.begin(), byUpper.end(), [this](int a, int b) { return upper(a) < upper(b); });
    lowerCursor = -1;
    while (lowerCursor + 1 < count && lower(byLower[static_cast<std::size_t>(lowerCursor) + 1]) <= x) ++lowerCursor;
    upperCursor = 0;
    while (upperCursor < count && upper(byUpper[static_cast<std::size_t>(upperCursor)]) < x) ++upperCursor;
}

// Entering intervals are those whose lower bound x now reaches while x is
// within their upper bound; leaving ones those whose upper bound x passes.
void CursorIntervalConditional::moveUp(double x) {
    const int count = registrationCount();
    for (int k = lowerCursor + 1; k < count; ++k) {
        const int r = byLower[static_cast<std::size_t>(k)];
        if (x < lower(r)) break;
        // A jump over a whole interval sends nothing: for [2, 3] and x going from 1 to 5, the
        // lower bound is crossed but 5 <= 3 fails, and the second loop finds nothing to erase. The
        // cursor advances all the same, as it depends on the lower bound alone.
        if (x <= upper(r) && active.insert(r)) switchRegistration(r, true);
        lowerCursor = k;
    }
    for (int k = upperCursor; k < count; ++k) {
        const int r = byUpper[static_cast<std::size_t>(k)];
        if (x <= upper(r)) break;
        if (active.erase(r)) switchRegistration(r, false);
        upperCursor = k + 1;
    }
}

// The mirror of moveUp: lower bounds now above x switch off, then upper bounds reached again from
// above may switch on. For [1, 3] and x going from 4 to 2, the second loop finds 3 >= 2 and 1 <=
// 2, inserts the registration and steps upperCursor back onto it.
void CursorIntervalConditional::moveDown(double x) {
    for (int k = lowerCursor; k >= 0; --k) {
        const int r = byLower[static_cast<std::size_t>(k)];
        // A lower bound equal to x ends the walk, so that registration stays on.
        if (lower(r) <= x) break;
        if (active.erase(r)) switchRegistration(r, false);
        lowerCursor = k - 1;
    }
    for (int k = upperCursor - 1; k >= 0; --k) {
        const int r = byUpper[static_cast<std::size_t>(k)];
        if (upper(r) < x) break;
        if (lower(r) <= x && active.insert(r)) switchRegistration(r, true);
        upperCursor = k;
    }
}

// Every path returns 0; the result of an update is the switches it sends.
Value CursorIntervalConditional::update(bool) {
    changedChildren.clear();
    if (state == JustActivated) state = Normal;
    if (needsInit) {
        build();
        return Value(0L);
    }
    const double x = children[0]->value.toDouble();
    // lastX is tested too, because a NaN leaves the cursors at -1 and 0. The next number would
    // otherwise go to moveDown, which finds nothing to cross there, and every registration would
    // stay off.
    if (std::isnan(x) || std::isnan(lastX)) {
        // A value that is no number lies in no interval and has no place in
        // the orders: everything is set anew.
        build();
        return Value(0L);
    }
    // An unchanged x takes moveUp, which then crosses no bound.
    if (lastX <= x)
        moveUp(x);
    else
        moveDown(x);
    lastX = x;
    return Value(0L);
}

Value CursorIntervalConditional::reevaluate() {
    changedChildren.clear();
    // The element states go out before the notifications, so each recomputation is requested after
    // them.
    build();
    notifyRegistrations();
    return Value(0L);
}

void CursorIntervalConditional::switchRegistration(int r, bool on) {
    switchOrFile(*env, stage, aggregates[static_cast<std::size_t>(r)], {elements[static_cast<std::size_t>(r)], on, false});
}

void CursorIntervalConditional::notifyRegistrations() {
    // An aggregate with several registrations is notified once for each.
    for (DynamicCompositeTerm* aggregate : aggregates) switchOrFile(*env, stage, aggregate, {-1, false, true});
}

}  // namespace Nevora_Impl
