#pragma once

#include <map>
#include <vector>

#include "conditions/ElementSwitches.hpp"
#include "core/ConditionSeams.hpp"
#include "core/IndexSet.hpp"
#include "core/Value.hpp"

// The four switch conditions. They share one behaviour (an element registered
// under case c is on exactly while the selector equals case term c) and
// differ in how they find, for a value, the cases whose case term holds it:
//
// - ConstSwitchConditional: the case terms are the constants 0, 1, 2, ...; the
//   case index is the value, so the condition keeps only the selector.
// - MapIntSwitchConditional: integral values in 0 .. valueBound-1, a direct
//   table from value to group.
// - IntSwitchConditional: integral values of any size, an ordered map.
// - FullSwitchConditional: any values, compared as doubles within 1e-7.
//
// The last three group the cases by the value of their case terms, so that a
// selector move finds every case holding the new value at once; the group
// tables are built by the first update and kept incrementally afterwards (a
// rebuild replaces the incremental path when more than a third of the
// children changed). Every update moves from the selector value that the
// registrations reflect (that of the last update), not from the selector's
// previous value. Registrations may arrive at any time; each is switched by
// the next change that concerns its case. A registration is answered, and
// every update decides, by one rule: the case's value and the selector's are
// the same by the lookup's comparison.
//
// Stage rule of every switch (switchRegistration): an aggregate at the
// condition's stage is switched at once; one at a later stage gets an element
// event for its stage and the current sample. A stage-0 condition of a
// scenario environment whose live scenarios hold only part of the samples
// switches the scenario aggregate at once and files the event for the main
// aggregate it was copied from, when that one lies at a later stage.
namespace Nevora_Impl {

class SwitchConditionalBase : public SwitchConditional {
public:
    // The main environment when this condition lives in a scenario
    // environment, else null.
    Env* mainEnv;
    bool inScenarioEnv;
    // In a scenario environment: the largest scenario index among the
    // children's owners (children made without a handle count as 0).
    int scenarioIndex;
    // Registration r: (aggregates[r], elements[r]); only ever appended, except
    // for the withdrawal of a discarded aggregate.
    std::vector<DynamicCompositeTerm*> aggregates;
    std::vector<int> elements;
    // Per case: its registration indices in registration order.
    std::vector<std::vector<int>> caseRegistrations;
    int caseCount;

    bool registerItem(DynamicCompositeTerm* aggregate, int item, int caseIndex) override;
    void withdraw(const DiscardedAggregates& discarded) override;
    // A full update, then every registered aggregate is scheduled.
    DataStructures::Value reevaluate() override;

protected:
    SwitchConditionalBase(Env* env, const std::vector<Term*>& terms, int caseCount);

    // Whether case `caseIndex` is selected by the selector's current value.
    virtual bool selectsNow(int caseIndex) const = 0;

    void switchRegistration(int r, bool on);
    void switchCase(int caseIndex, bool on);
    // Every registered aggregate is scheduled (element -1).
    void notifyRegistrations();

private:
    void reach(DynamicCompositeTerm* aggregate, const ElementSwitch& change);
};

// Case c is selected while the selector, rounded, equals c.
class ConstSwitchConditional : public SwitchConditionalBase {
public:
    // terms: the selector only.
    ConstSwitchConditional(Env* env, const std::vector<Term*>& terms, int caseCount);

    DataStructures::Value update(bool full) override;

protected:
    // The rounded selector that the registrations reflect; the next update
    // moves from it.
    long lastSelector;

    bool selectsNow(int caseIndex) const override;
};

// The value-to-group lookups of the grouped conditions. Each gives the key of
// a value, whether two keys count as equal, and a map from keys to groups.

// Integral values within 0 .. bound-1: a direct table.
class DirectValueGroups {
public:
    using Key = long;
    // Cases of one group hold one value: the selector's group is all that
    // it selects.
    static constexpr bool exact = true;
    explicit DirectValueGroups(int bound);
    static Key key(const DataStructures::Value& v);
    static bool same(Key a, Key b) { return a == b; }
    int find(Key k) const;
    // False when the value has no place in the table.
    bool bind(Key k, int group);
    void unbind(Key k);
    void clear();

private:
    // The value's group, or -1.
    std::vector<int> groupOfValue;
    // The values that have a group now.
    IndexSet usedValues;
};

// Integral values of any size: an ordered map.
class OrderedValueGroups {
public:
    using Key = long;
    static constexpr bool exact = true;
    static Key key(const DataStructures::Value& v);
    static bool same(Key a, Key b) { return a == b; }
    int find(Key k) const;
    bool bind(Key k, int group);
    void unbind(Key k);
    void clear() { groupOfValue.clear(); }

private:
    std::map<long, int> groupOfValue;
};

// Any values, as doubles: two values within 1e-7 of each other are the same
// (`same`, the rule by which a case is selected). A key is the value of the
// case that created its group, and a value joins the group of a key within
// 1e-7 of it, so the map itself is ordered exactly; a NaN belongs to no group.
// Sameness is not transitive: a group may hold cases that a selector value
// does not all select, and a selector may select cases of a neighbouring
// group, so the condition judges every case of the groups near the selector
// by its own value.
class ToleranceValueGroups {
public:
    using Key = double;
    static constexpr bool exact = false;
    static Key key(const DataStructures::Value& v) { return v.toDouble(); }
    static bool same(Key a, Key b);
    int find(Key k) const;
    // Visits every group that may hold a case the same as x: those whose key
    // lies within twice the tolerance of x (a member is within the tolerance
    // of its key), with room for rounding.
    template <class Visit>
    void forEachNear(Key x, Visit&& visit) const;
    bool bind(Key k, int group);
    // k: a key as bound.
    void unbind(Key k);
    void clear() { groupOfValue.clear(); }

private:
    static constexpr double nearDistance = 2.5e-7;
    std::map<double, int> groupOfValue;
};

// The conditions that group their cases by value: the group tables, their
// first build, rebuilds and the incremental update.
//
// Invariant once built (needsInit false): every case whose value has a place
// in the lookup lies in exactly one group, the group that the lookup gives for
// its case term's value (caseGroup[c], at position casePlace[c] of that
// group's members); a group is in use exactly while it has members.
template <class Groups>
class GroupedSwitchConditional : public SwitchConditionalBase {
public:
    bool needsInit = true;

    DataStructures::Value update(bool full) override;

protected:
    GroupedSwitchConditional(Env* env, const std::vector<Term*>& terms, Groups groups);

    bool selectsNow(int caseIndex) const override;

private:
    using Key = typename Groups::Key;

    Groups lookup;
    // The selector key that the registrations reflect: the next update moves
    // from it.
    Key lastSelector{};
    // Group g: the cases whose case term holds the value mapped to g, in the
    // order of an IndexSet (a removal moves the last member into the hole).
    std::vector<std::vector<int>> groupMembers;
    // Group g's key: the value of the case that created it.
    std::vector<Key> groupKey;
    std::vector<int> caseGroup;
    std::vector<int> casePlace;
    IndexSet freeGroups;
    IndexSet usedGroups;

    void rebuild();
    void updateIncrementally();
    void leaveGroup(int caseIndex);
    void joinGroup(int caseIndex, Key value);
    void switchGroup(int group, bool on);
    Key caseKey(int caseIndex, bool previous) const;
    Key selectorKey(bool previous) const;
};

extern template class GroupedSwitchConditional<DirectValueGroups>;
extern template class GroupedSwitchConditional<OrderedValueGroups>;
extern template class GroupedSwitchConditional<ToleranceValueGroups>;

class MapIntSwitchConditional : public GroupedSwitchConditional<DirectValueGroups> {
public:
    // terms: the selector, then the case terms; every value lies in
    // 0 .. valueBound-1.
    MapIntSwitchConditional(Env* env, const std::vector<Term*>& terms, int valueBound);
};

class IntSwitchConditional : public GroupedSwitchConditional<OrderedValueGroups> {
public:
    IntSwitchConditional(Env* env, const std::vector<Term*>& terms);
};

class FullSwitchConditional : public GroupedSwitchConditional<ToleranceValueGroups> {
public:
    FullSwitchConditional(Env* env, const std::vector<Term*>& terms);
};

// The nearest long of an integral reading of v (halves away from zero), kept
// within the range of long; NaN reads as the smallest long.
long roundedKey(const DataStructures::Value& v);

}  // namespace Nevora_Impl
