/*
 * Turns changes of a selector and its case terms into on/off switches for the aggregate elements
 * registered under each case. An update compares the current selector key with the one kept from
 * the last update, picks the cases concerned and sends each of their registrations through one
 * routing function, which applies the switch or files it for a later stage. The dense condition
 * uses the key itself as the case number; the grouped ones go through a value-to-group lookup
 * whose tables the first update builds. Those tables, the kept selector and the list of changed
 * children must advance together, so every update ends by clearing that list.
 */
#include "conditions/SwitchConditionals.hpp"

#include <algorithm>
#include <climits>
#include <functional>
#include <span>
#include <cmath>
#include <stdexcept>

#include "conditions/ElementSwitches.hpp"
#include "core/Env.hpp"
#include "core/RoomForOne.hpp"

using DataStructures::Value;

namespace Nevora_Impl {
namespace {

constexpr const char* caseBeyondCount =
    "Conditional aggregator tied to a case of a switch condition that exceeds the number of cases for that "
    "condition!\n";

// Values and keys of the tolerant lookup within this distance are equal.
constexpr double keyTolerance = 1e-7;

// The largest scenario index that the main environment records for the
// children; children made without a handle (the partition's own variables
// and part constants) are not recorded and count as scenario 0.
int largestScenarioIndex(const Env& mainEnv, std::span<Term* const> children) {
    int largest = 0;
    for (Term* child : children) {
        const auto found = mainEnv.scenarioOwners.find(child);
        if (found != mainEnv.scenarioOwners.end()) largest = std::max(largest, found->second.second);
    }
    return largest;
}

}  // namespace

// Doubles from 9.2e18 in magnitude are clamped before rounding because the range of long ends near
// 9.223e18 and a conversion beyond it is undefined. Inside that range 2.5 gives 3 and -2.5 gives
// -3.
long roundedKey(const Value& v) {
    if (!v.isDouble()) return v.toLong();
    const double x = v.doubleRef();
    if (std::isnan(x)) return LONG_MIN;
    if (x >= 9.2e18) return LONG_MAX;
    if (x <= -9.2e18) return LONG_MIN;
    return v.rounded().toLong();
}

// ---------------------------------------------------------------- common part

SwitchConditionalBase::SwitchConditionalBase(Env* env, const std::vector<Term*>& terms, int caseCount)
    : EnvObject(env),
      SwitchConditional(env, terms),
      mainEnv(env != nullptr ? env->mainEnv : nullptr),
      inScenarioEnv(mainEnv != nullptr),
      scenarioIndex(inScenarioEnv ? largestScenarioIndex(*mainEnv, children) : 0),
      caseRegistrations(static_cast<std::size_t>(std::max(caseCount, 0))),
      caseCount(std::max(caseCount, 0)) {}

// Returns whether the element starts on, judged by the current values; no switch is sent for it. A
// case index outside 0 .. caseCount-1 throws before anything is stored.
bool SwitchConditionalBase::registerItem(DynamicCompositeTerm* aggregate, int item, int caseIndex) {
    if (caseIndex < 0 || caseIndex >= caseCount) throw std::runtime_error(caseBeyondCount);
    std::vector<int>& registrations = caseRegistrations[static_cast<std::size_t>(caseIndex)];
    makeRoomForOne(registrations, aggregates, elements);
    // The registration's number is the size before the push: with four registrations present the
    // new one is number 4. Both vectors must grow together, since the number indexes each of them.
    registrations.push_back(static_cast<int>(aggregates.size()));
    aggregates.push_back(aggregate);
    elements.push_back(item);
    return selectsNow(caseIndex);
}

// Removes every registration whose aggregate the predicate accepts and keeps the numbers in
// caseRegistrations in step with the two vectors. The aggregates that go are sent no switch.
void SwitchConditionalBase::withdraw(const DiscardedAggregates& discarded) {
    const auto first = std::find_if(aggregates.begin(), aggregates.end(), std::cref(discarded));
    if (first == aggregates.end()) return;
    // Aggregates being discarded registered last, as a rule: then the others keep their numbers, and the
    // withdrawal allocates nothing (it may run when memory has run out).
    if (std::all_of(first, aggregates.end(), std::cref(discarded))) {
        // With ten registrations of which 7, 8 and 9 go, kept is 7, and each case drops its
        // numbers from 7 up.
        const auto kept = static_cast<int>(first - aggregates.begin());
        aggregates.resize(static_cast<std::size_t>(kept));
        elements.resize(static_cast<std::size_t>(kept));
        for (auto& registrations : caseRegistrations)
            std::erase_if(registrations, [kept](int r) { return r >= kept; });
        return;
    }
    // New numbers for the registrations that stay, in their order.
    std::vector<int> renumbered(aggregates.size(), -1);
    // For aggregates A, B, A, C with B discarded, renumbered becomes 0, -1, 1, 2 and kept ends at
    // 3. As kept never exceeds r, the shift to the front overwrites no entry that is still to be
    // read.
    std::size_t kept = 0;
    for (std::size_t r = 0; r < aggregates.size(); ++r) {
        if (discarded(aggregates[r])) continue;
        renumbered[r] = static_cast<int>(kept);
        aggregates[kept] = aggregates[r];
        elements[kept] = elements[r];
        ++kept;
    }
    if (kept == aggregates.size()) return;
    aggregates.resize(kept);
    elements.resize(kept);
    for (auto& registrations : caseRegistrations) {
        // Compacts the list in place under the new numbers; the registrations that stay keep their
        // order within the case.
        std::size_t place = 0;
        for (const int r : registrations)
            if (renumbered[static_cast<std::size_t>(r)] >= 0) registrations[place++] = renumbered[static_cast<std::size_t>(r)];
        registrations.resize(place);
    }
}

Value SwitchConditionalBase::reevaluate() {
    const Value v = update(true);
    notifyRegistrations();
    return v;
}

void SwitchConditionalBase::switchRegistration(int r, bool on) {
    reach(aggregates[static_cast<std::size_t>(r)], {elements[static_cast<std::size_t>(r)], on, false});
}

// Sends the switch without looking at the state sent before, so a registration may be told the
// same state twice. The index is not checked here: callers pass only 0 .. caseCount-1.
void SwitchConditionalBase::switchCase(int caseIndex, bool on) {
    for (const int r : caseRegistrations[static_cast<std::size_t>(caseIndex)]) switchRegistration(r, on);
}

// An aggregate with several registrations is reached once for each of them.
void SwitchConditionalBase::notifyRegistrations() {
    for (DynamicCompositeTerm* aggregate : aggregates) reach(aggregate, {-1, false, true});
}

// A stage-0 condition of a scenario environment whose live scenarios hold only
// part of the samples switches the scenario aggregate at once and files the
// switch for the main aggregate it was copied from, when that one lies at a
// later stage, under the sample of the scenario concerned.
void SwitchConditionalBase::reach(DynamicCompositeTerm* aggregate, const ElementSwitch& change) {
    if (stage == 0 && inScenarioEnv && mainEnv->activeScenarios < mainEnv->resolution) {
        applyNow(aggregate, change);
        const auto [owner, scenario] = mainEnv->scenarioOwner(aggregate);
        if (owner == nullptr || owner->stage == 0) return;
        // The later of the two scenarios decides the sample: a condition at scenario 2 and an
        // aggregate at scenario 0 file under activeScenarioIds[2]. An index without an active
        // scenario files nothing.
        const int live = std::max(scenarioIndex, scenario);
        if (live < 0 || static_cast<std::size_t>(live) >= mainEnv->activeScenarioIds.size()) return;
        if (auto* list = sampleSwitchList(*mainEnv, owner->stage, mainEnv->activeScenarioIds[static_cast<std::size_t>(live)]))
            list->push_back({change.notification ? -1 : change.element, owner, change.on});
        // The scenario aggregate already has its switch, so the general route below must not send
        // it again.
        return;
    }
    switchOrFile(*env, stage, aggregate, change);
}

// ---------------------------------------------------------------- dense cases

ConstSwitchConditional::ConstSwitchConditional(Env* env, const std::vector<Term*>& terms, int caseCount)
    : EnvObject(env), SwitchConditionalBase(env, terms, caseCount), lastSelector(roundedKey(children[0]->value)) {}

bool ConstSwitchConditional::selectsNow(int caseIndex) const { return roundedKey(children[0]->value) == caseIndex; }

Value ConstSwitchConditional::update(bool full) {
    // The selector is the only child, so the third-of-the-children rule does
    // not apply: a full pass only when forced or just activated.
    const bool fullPass = full || state == JustActivated;
    if (state == JustActivated) state = Normal;
    const long next = roundedKey(children[0]->value);
    if (fullPass) {
        // Every case gets a switch, whatever was sent before, which also covers changes missed
        // while the node was off. A selector outside the cases switches all of them off.
        for (int c = 0; c < caseCount; ++c) switchCase(c, c == next);
    } else if (lastSelector != next) {
        // With three cases, a move from 1 to 7 switches case 1 off and nothing on. The range test
        // must precede the cast, because a clamped key such as LONG_MAX does not fit an int.
        if (lastSelector >= 0 && lastSelector < caseCount) switchCase(static_cast<int>(lastSelector), false);
        if (next >= 0 && next < caseCount) switchCase(static_cast<int>(next), true);
    }
    lastSelector = next;
    changedChildren.clear();
    return Value(0L);
}

// ---------------------------------------------------------------- value lookups

DirectValueGroups::DirectValueGroups(int bound) : groupOfValue(static_cast<std::size_t>(std::max(bound, 0)), -1) {
    // Records which table entries are bound, so that clear resets those alone instead of walking
    // the whole table.
    usedValues.reset(std::max(bound, 0), false);
}

long DirectValueGroups::key(const Value& v) { return roundedKey(v); }

int DirectValueGroups::find(long k) const {
    // A value outside the table reads like one no case holds, so a selector may take such a value
    // and simply find no group.
    if (k < 0 || k >= static_cast<long>(groupOfValue.size())) return -1;
    return groupOfValue[static_cast<std::size_t>(k)];
}

bool DirectValueGroups::bind(long k, int group) {
    if (k < 0 || k >= static_cast<long>(groupOfValue.size())) return false;
    groupOfValue[static_cast<std::size_t>(k)] = group;
    usedValues.insert(static_cast<int>(k));
    return true;
}

void DirectValueGroups::unbind(long k) {
    if (k < 0 || k >= static_cast<long>(groupOfValue.size())) return;
    groupOfValue[static_cast<std::size_t>(k)] = -1;
    usedValues.erase(static_cast<int>(k));
}

void DirectValueGroups::clear() {
    // Must run before usedValues is cleared, which is the only record of the entries to reset.
    for (const int v : usedValues) groupOfValue[static_cast<std::size_t>(v)] = -1;
    usedValues.clear();
}

long OrderedValueGroups::key(const Value& v) { return roundedKey(v); }

int OrderedValueGroups::find(long k) const {
    const auto found = groupOfValue.find(k);
    return found == groupOfValue.end() ? -1 : found->second;
}

bool OrderedValueGroups::bind(long k, int group) {
    groupOfValue[k] = group;
    return true;
}

void OrderedValueGroups::unbind(long k) { groupOfValue.erase(k); }

// The comparison is strict, and false whenever either side is NaN.
bool ToleranceValueGroups::same(double a, double b) { return std::fabs(a - b) < keyTolerance; }

// Returns the group with the smallest key in the window, not the nearest. With keys 1.0 and
// 1.00000015, the value 1.00000008 gets the group of 1.0 although the other key is closer.
int ToleranceValueGroups::find(double x) const {
    if (std::isnan(x)) return -1;
    const auto candidate = groupOfValue.lower_bound(x - keyTolerance);
    if (candidate == groupOfValue.end() || candidate->first > x + keyTolerance) return -1;
    return candidate->second;
}

template <class Visit>
void ToleranceValueGroups::forEachNear(double x, Visit&& visit) const {
    if (std::isnan(x)) return;
    // The wider window matters when a member sits off its key: with key 1.0 and a member at
    // 1.00000009, a selector at 1.00000018 selects that member, yet the key is 1.8e-7 away and
    // find would miss it. The visitor must not unbind keys during the walk.
    for (auto it = groupOfValue.lower_bound(x - nearDistance); it != groupOfValue.end() && it->first <= x + nearDistance;
         ++it)
        visit(it->second);
}

bool ToleranceValueGroups::bind(double x, int group) {
    // A NaN key would break the ordering that std::map relies on.
    if (std::isnan(x)) return false;
    groupOfValue[x] = group;
    return true;
}

void ToleranceValueGroups::unbind(double x) { groupOfValue.erase(x); }

// ---------------------------------------------------------------- grouped cases

template <class Groups>
GroupedSwitchConditional<Groups>::GroupedSwitchConditional(Env* env, const std::vector<Term*>& terms, Groups groups)
    : EnvObject(env),
      SwitchConditionalBase(env, terms, static_cast<int>(terms.size()) - 1),
      lookup(std::move(groups)),
      caseGroup(static_cast<std::size_t>(caseCount), -1),
      casePlace(static_cast<std::size_t>(caseCount), -1) {
    freeGroups.reset(caseCount, false);
    usedGroups.reset(caseCount, false);
}

template <class Groups>
typename Groups::Key GroupedSwitchConditional<Groups>::caseKey(int caseIndex, bool previous) const {
    // Child 0 is the selector, so case c reads child c + 1.
    const Term* term = children[static_cast<std::size_t>(caseIndex) + 1];
    return Groups::key(previous ? term->previousValue : term->value);
}

template <class Groups>
typename Groups::Key GroupedSwitchConditional<Groups>::selectorKey(bool previous) const {
    return Groups::key(previous ? children[0]->previousValue : children[0]->value);
}

// The rule of every update: the keys of case and selector are the same.
template <class Groups>
bool GroupedSwitchConditional<Groups>::selectsNow(int caseIndex) const {
    // Reads the terms directly rather than the groups, so it also answers for registrations made
    // before the first update has built the tables.
    return Groups::same(caseKey(caseIndex, false), selectorKey(false));
}

template <class Groups>
void GroupedSwitchConditional<Groups>::leaveGroup(int caseIndex) {
    const int group = caseGroup[static_cast<std::size_t>(caseIndex)];
    if (group < 0) return;
    std::vector<int>& members = groupMembers[static_cast<std::size_t>(group)];
    const int place = casePlace[static_cast<std::size_t>(caseIndex)];
    // Fills the hole with the last member: removing case 4 from {4, 7, 9} leaves {9, 7}, with
    // place 0 recorded for case 9.
    const int last = members.back();
    members[static_cast<std::size_t>(place)] = last;
    casePlace[static_cast<std::size_t>(last)] = place;
    members.pop_back();
    // Has to follow the move above: when the leaving case is itself the last member, that move has
    // just written its place again.
    caseGroup[static_cast<std::size_t>(caseIndex)] = -1;
    casePlace[static_cast<std::size_t>(caseIndex)] = -1;
    if (members.empty()) {
        // Unbinds by the stored key, since the case's own value has already changed by now.
        // Without this the lookup would go on returning a group that has no members.
        lookup.unbind(groupKey[static_cast<std::size_t>(group)]);
        usedGroups.erase(group);
        freeGroups.insert(group);
    }
}

// The case must have left its old group first, because its group and place are overwritten here
// without being removed from the old member list.
template <class Groups>
void GroupedSwitchConditional<Groups>::joinGroup(int caseIndex, Key value) {
    int group = lookup.find(value);
    if (group < 0) {
        if (freeGroups.empty()) return;
        const int candidate = freeGroups.items[0];
        // Binding comes before the free and used sets change, so a value the lookup refuses leaves
        // them untouched and the case without a group.
        if (!lookup.bind(value, candidate)) return;
        group = candidate;
        groupKey[static_cast<std::size_t>(group)] = value;
        freeGroups.erase(group);
        usedGroups.insert(group);
    }
    std::vector<int>& members = groupMembers[static_cast<std::size_t>(group)];
    caseGroup[static_cast<std::size_t>(caseIndex)] = group;
    casePlace[static_cast<std::size_t>(caseIndex)] = static_cast<int>(members.size());
    members.push_back(caseIndex);
}

template <class Groups>
void GroupedSwitchConditional<Groups>::switchGroup(int group, bool on) {
    // A lookup that found no group passes -1: no case holds that value and there is nothing to
    // switch.
    if (group < 0) return;
    for (const int c : groupMembers[static_cast<std::size_t>(group)]) switchCase(c, on);
}

template <class Groups>
void GroupedSwitchConditional<Groups>::rebuild() {
    // The first build sizes the tables to one possible group per case, enough even when all values
    // differ. Later rebuilds only empty them; old entries of groupKey may stay, as each is
    // rewritten when its group is bound again.
    if (needsInit) {
        groupMembers.assign(static_cast<std::size_t>(caseCount), {});
        groupKey.assign(static_cast<std::size_t>(caseCount), Key{});
    } else {
        for (auto& members : groupMembers) members.clear();
        lookup.clear();
    }
    freeGroups.clear();
    for (int g = 0; g < caseCount; ++g) freeGroups.insert(g);
    usedGroups.clear();
    std::fill(caseGroup.begin(), caseGroup.end(), -1);
    std::fill(casePlace.begin(), casePlace.end(), -1);
    needsInit = false;
    const Key selector = selectorKey(false);
    lastSelector = selector;
    for (int c = 0; c < caseCount; ++c) {
        const Key value = caseKey(c, false);
        // A new value takes the group of the case's own number, the first
        // case that holds it.
        int group = lookup.find(value);
        // Number c is still free here, since each earlier case could only bind its own number.
        // Case values 5, 7, 5 give groups 0 and 1; case 2 joins group 0 and number 2 stays free.
        if (group < 0 && lookup.bind(value, c)) {
            group = c;
            groupKey[static_cast<std::size_t>(c)] = value;
            freeGroups.erase(c);
            usedGroups.insert(c);
        }
        if (group >= 0) {
            std::vector<int>& members = groupMembers[static_cast<std::size_t>(group)];
            caseGroup[static_cast<std::size_t>(c)] = group;
            casePlace[static_cast<std::size_t>(c)] = static_cast<int>(members.size());
            members.push_back(c);
        }
        switchCase(c, group >= 0 && Groups::same(value, selector));
    }
}

template <class Groups>
void GroupedSwitchConditional<Groups>::updateIncrementally() {
    const Key selector = selectorKey(false);
    if constexpr (Groups::exact) {
        // Suppose the selector goes from 1 to 2 while a case term goes from 2 to 1. That case
        // still lies in the group of 2 and is switched on here; the loop over the changed children
        // then moves it to the group of 1 and switches it off.
        if (!Groups::same(lastSelector, selector)) {
            // Work on the groups before any case moves: a case that changes
            // in this update too is set right below.
            switchGroup(lookup.find(lastSelector), false);
            switchGroup(lookup.find(selector), true);
        }
    } else if (!(lastSelector == selector)) {
        // Every case is judged by its own value against the selector's, as
        // at registration and in a rebuild: the cases on now lie in the
        // groups near the selector the registrations reflect, those to come
        // on in the groups near the new one.
        lookup.forEachNear(lastSelector, [&](int group) {
            // Cases that the new selector still selects are left on; only those it no longer
            // matches are switched off.
            for (const int c : groupMembers[static_cast<std::size_t>(group)])
                if (!Groups::same(caseKey(c, false), selector)) switchCase(c, false);
        });
        lookup.forEachNear(selector, [&](int group) {
            for (const int c : groupMembers[static_cast<std::size_t>(group)])
                if (Groups::same(caseKey(c, false), selector)) switchCase(c, true);
        });
    }
    lastSelector = selector;
    for (const int slot : changedChildren) {
        // Slot 0 is the selector, whose move has been dealt with above.
        if (slot < 1) continue;
        const int c = slot - 1;
        const Key value = caseKey(c, false);
        const int target = lookup.find(value);
        // A case whose value still maps to its own group stays put. With the tolerant lookup, a
        // lone case drifting from 1.0 to 1.00000005 keeps its group, and the group keeps the key
        // 1.0.
        if (target < 0 || target != caseGroup[static_cast<std::size_t>(c)]) {
            leaveGroup(c);
            joinGroup(c, value);
        }
        // Sent even when the group did not change, because the steps above may have switched the
        // case by its old membership.
        switchCase(c, caseGroup[static_cast<std::size_t>(c)] >= 0 && Groups::same(value, selector));
    }
}

template <class Groups>
Value GroupedSwitchConditional<Groups>::update(bool full) {
    // Until the first rebuild the member lists do not exist, so the incremental path must not run
    // before it.
    if (needsInit || fullPassDue(full)) {
        state = state == JustActivated ? Normal : state;
        rebuild();
    } else {
        updateIncrementally();
    }
    // Cleared only now, as the incremental path reads the list.
    changedChildren.clear();
    return Value(0L);
}

// The member templates are defined in this source file and the header declares these
// instantiations extern, so a further lookup type needs a line in both places.
template class GroupedSwitchConditional<DirectValueGroups>;
template class GroupedSwitchConditional<OrderedValueGroups>;
template class GroupedSwitchConditional<ToleranceValueGroups>;

// A Partition with three parts passes four terms and the bound 3, which gives three cases and a
// table for the values 0, 1 and 2.
MapIntSwitchConditional::MapIntSwitchConditional(Env* env, const std::vector<Term*>& terms, int valueBound)
    : EnvObject(env), GroupedSwitchConditional(env, terms, DirectValueGroups(valueBound)) {}

// Keys are rounded, so case terms 0.6 and 1.4 share the key 1 and are selected together.
IntSwitchConditional::IntSwitchConditional(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), GroupedSwitchConditional(env, terms, OrderedValueGroups()) {}

// Keys stay doubles, so 0.6 and 1.4 remain separate cases here.
FullSwitchConditional::FullSwitchConditional(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), GroupedSwitchConditional(env, terms, ToleranceValueGroups()) {}

}  // namespace Nevora_Impl
