#pragma once

#include <vector>

#include "core/Composite.hpp"
#include "core/Value.hpp"
#include "terms/ConditionalElements.hpp"

namespace Nevora_Impl {

// Base of MaxTerm, MinTerm, ArgmaxTerm and ArgminTerm: it keeps the extreme value of
// the active elements with the index of the element that holds it. Values
// compare with the ordering margin of Value; among equal values the first in
// element order holds the place, whatever the order of changes and switches.
//
// An element that changed or was switched on can only improve the extremum,
// so most updates cost no scan; a full scan runs when the extremum element
// got worse or was switched off, when the best element switched on since the
// last update (the candidate) got worse or was switched off again, when many
// elements changed, or when forced.
class ExtremumAggregate : public Collection {
public:
    // The extremum; a full copy of that element's value, flag included. When
    // no active element beats the scan start, the scan start marked undefined.
    DataStructures::Value best;
    // The best value among the elements switched on since the last update;
    // the scan start when none.
    DataStructures::Value candidate;
    // Forces a full pass at the next update.
    bool rescan;
    // Element index of the extremum; -1 when none.
    int bestIndex;
    // Element index of the candidate; -1 when none.
    int candidateIndex;

    void childChanged(int slot) override;
    void childChangedAgain(int slot) override;
    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

protected:
    // seeksMaximum: the largest value is sought (scans start at -1e20),
    // otherwise the smallest (scans start at +1e20).
    ExtremumAggregate(Env* env, const std::vector<Term*>& terms, bool seeksMaximum);
    ExtremumAggregate(Env* env, const std::vector<Term*>& terms, bool seeksMaximum, StartInactive);

    // The term's value once best and bestIndex are current.
    virtual DataStructures::Value delivered() = 0;

    void foldIn(int i) override;
    void takeOut(int i) override;

    bool beats(const DataStructures::Value& x, const DataStructures::Value& y) const {
        return seeksMaximum_ ? x > y : x < y;
    }
    bool worse(const DataStructures::Value& x, const DataStructures::Value& y) const {
        return seeksMaximum_ ? x < y : x > y;
    }
    // Whether element i with value x takes the place of element `held` with
    // value y: it beats y, or equals it and comes first, as in a scan in
    // element order. Without the second rule an incremental update would keep
    // whichever equal element came first in time, and with it that element's
    // undefined flag.
    bool displaces(const DataStructures::Value& x, int i, const DataStructures::Value& y, int held) const {
        return beats(x, y) || (held >= 0 && i < held && !worse(x, y));
    }

private:
    bool seeksMaximum_;

    DataStructures::Value scanStart() const { return DataStructures::Value(seeksMaximum_ ? -1e20 : 1e20); }
    void scanActive();
    void dropCandidate();
    DataStructures::Value finish(bool notify);
};

}  // namespace Nevora_Impl
