#pragma once

#include <vector>

#include "core/ConditionSeams.hpp"
#include "core/IndexSet.hpp"
#include "core/Value.hpp"

namespace Nevora_Impl {

// The interval condition: registration r is on exactly while the selector x
// lies in [lowers[r], uppers[r]] (both ends closed).
//
// The registrations are kept in two orders, by lower and by upper bound,
// with a cursor in each that marks how far x has come, so a move of x only
// touches the registrations whose bounds it crosses. The orders are built by
// the first update (or a reevaluation); a registration made afterwards is
// placed into both orders at once and is switched like the others.
//
// Invariants once built, with x the selector value of the last update
// (`lastX`): positions 0..lowerCursor of byLower hold exactly the
// registrations with lower <= x; positions upperCursor.. of byUpper hold
// exactly those with upper >= x; `active` holds exactly the registrations
// with lower <= x <= upper, and those are the ones switched on.
//
// One rule decides membership at registration, in a build and in every
// update: lower <= x <= upper, compared exactly as doubles (no tolerance), so
// a fresh build and an updated condition agree at every x.
//
// Stage rule: an aggregate at the condition's stage is switched at once; one
// at a later stage gets an element event for its stage and the current sample.
class CursorIntervalConditional : public IntervalConditional {
public:
    bool needsInit = true;
    std::vector<DynamicCompositeTerm*> aggregates;
    std::vector<int> elements;
    std::vector<DataStructures::Value> lowers;
    std::vector<DataStructures::Value> uppers;
    IndexSet active;
    int lowerCursor = -1;
    int upperCursor = 0;
    std::vector<int> byLower;
    std::vector<int> byUpper;
    double lastX = 0.0;

    // terms: the selector only.
    CursorIntervalConditional(Env* env, const std::vector<Term*>& terms);

    bool registerItem(DynamicCompositeTerm* aggregate, int item, const DataStructures::Value& lower,
                      const DataStructures::Value& upper) override;
    void withdraw(const DiscardedAggregates& discarded) override;

    // The first call builds the orders; every later one moves the cursors
    // over the bounds crossed since the last update.
    DataStructures::Value update(bool full) override;
    // Builds the orders anew, then schedules every registered aggregate.
    DataStructures::Value reevaluate() override;

private:
    double lower(int r) const { return lowers[static_cast<std::size_t>(r)].toDouble(); }
    double upper(int r) const { return uppers[static_cast<std::size_t>(r)].toDouble(); }
    int registrationCount() const { return static_cast<int>(aggregates.size()); }
    // The membership rule: registration r covers x.
    bool covers(int r, double x) const { return lower(r) <= x && x <= upper(r); }

    void build();
    void moveUp(double x);
    void moveDown(double x);
    void placeLateRegistration(int r);
    void switchRegistration(int r, bool on);
    void notifyRegistrations();
    void reserveActive(int count);
    // Drops the registrations from `kept` on, which keeps the numbers of the others.
    void withdrawFrom(int kept);
    // The cursors from the exact invariants at lastX.
    void placeCursors();
};

}  // namespace Nevora_Impl
