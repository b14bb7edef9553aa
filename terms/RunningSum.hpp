#pragma once

#include <vector>

#include "core/Cancellation.hpp"
#include "core/Composite.hpp"
#include "core/Value.hpp"
#include "terms/ConditionalElements.hpp"
#include "terms/OverflowSafeSum.hpp"

namespace Nevora_Impl {

// The arithmetics of a running sum: acc += x, acc -= x and acc += now - before,
// each noted in the ledger.

// An integral sum that leaves the long range continues as a double (see
// terms/OverflowSafeSum.hpp).
struct OverflowSafeArithmetic {
    static void add(DataStructures::Value& acc, const DataStructures::Value& x, RoundingLedger& ledger) {
        addOrDouble(acc, x, ledger);
    }
    static void subtract(DataStructures::Value& acc, const DataStructures::Value& x, RoundingLedger& ledger) {
        subtractOrDouble(acc, x, ledger);
    }
    static void replace(DataStructures::Value& acc, const DataStructures::Value& now,
                        const DataStructures::Value& before, RoundingLedger& ledger) {
        replaceOrDouble(acc, now, before, ledger);
    }
};

// One running sum of a per-element contribution over the active elements of
// a collection, kept in the given arithmetic. Derived provides
//   contribution(x): what one element with value x adds to the sum;
//   delivered():     the term's value, read once `total` is up to date.
//
// A change of k elements costs O(k): each changed element adds the difference
// of its contributions at its value and its previous value, and elements
// switched on or off since the last update add or take out their contribution
// at their current value through `pending`. An element that changed and was
// switched off before the same update therefore leaves by exactly the
// contribution that was counted for it. The sum is undefined while an active
// element is: an undefined element entering, leaving or changing makes the
// update a full pass. When the rounding noted in the ledger matters against
// the total, the update recounts.
template <class Derived, class Arithmetic>
class RunningSum : public Collection {
public:
    // Contributions switched on minus contributions switched off since the
    // last update; long 0 when none.
    DataStructures::Value pending;
    // The running sum over the active elements.
    DataStructures::Value total;

    DataStructures::Value update(bool full) override {
        // Switched-off elements count too: see the class comment.
        bool recount = fullPassDue(full) || recountDue || !applyCountableChanges([this](int i) {
            Arithmetic::replace(total, contributionOf(children[i]->value),
                                contributionOf(children[i]->previousValue), ledger);
        });
        if (!recount) {
            Arithmetic::add(total, pending, ledger);
            // An integral sum that left the long range is recounted: its kind
            // and value must not depend on the order it was reached in.
            recount = ledger.lostDigits(total) || ledger.leftLongRange();
            if (!recount && clampsAtZero_) clampAtZero(total);
        }
        if (recount) {
            recountActive([this](auto&& add) {
                for (int i : activeChildren)
                    if (children[i] != nullptr) add(i);
            });
            if (state == JustActivated) state = Normal;
        }
        return finish(!full);
    }

    DataStructures::Value reevaluate() override {
        recountActive([this](auto&& add) {
            for (int i = 0; i < static_cast<int>(children.size()); ++i)
                if (children[i] != nullptr && activeChildren.contains(i)) add(i);
        });
        return finish(true);
    }

protected:
    // The rounding of `total` and `pending` since the last recount.
    RoundingLedger ledger;

    // clampsAtZero: the contributions are never negative, so an incremental
    // sum below 0 is rounding drift and is cut back to 0.
    RunningSum(Env* env, const std::vector<Term*>& terms, bool clampsAtZero)
        : EnvObject(env), Collection(env, terms, true), pending(0L), total(0L), clampsAtZero_(clampsAtZero) {}
    RunningSum(Env* env, const std::vector<Term*>& terms, bool clampsAtZero, StartInactive)
        : EnvObject(env), Collection(env, terms), pending(0L), total(0L), clampsAtZero_(clampsAtZero) {}

    void foldIn(int i) override { Arithmetic::add(pending, contributionOf(children[i]->value), ledger); }
    void takeOut(int i) override {
        Arithmetic::subtract(pending, contributionOf(children[i]->value), ledger);
    }

private:
    bool clampsAtZero_;

    decltype(auto) contributionOf(const DataStructures::Value& x) const {
        return static_cast<const Derived*>(this)->contribution(x);
    }

    // total := the sum of the contributions of the elements that `visit`
    // passes to its argument. Contributions that are all integral but whose
    // sum left the long range on the way are summed again exactly, so that
    // the sum is a long whenever its value fits, in whatever order.
    template <class Visit>
    void recountActive(Visit&& visit) {
        total = DataStructures::Value(0L);
        ledger.clear();
        int doubles = 0;
        visit([&](int i) {
            const auto& c = contributionOf(children[i]->value);
            doubles += doubleCount(c);
            Arithmetic::add(total, c, ledger);
        });
        if (ledger.leftLongRange() && doubles == 0) {
            WideSum exact;
            visit([&](int i) { exact.add(contributionOf(children[i]->value)); });
            total = exact.value();
            ledger.clear();
            if (total.isDouble()) ledger.noteLeftLongRange();
            return;
        }
        ledger.settle(total);
    }

    DataStructures::Value finish(bool notify) {
        pending = DataStructures::Value(0L);
        recountDue = false;
        return commitValue(static_cast<Derived*>(this)->delivered(), notify);
    }
};

}  // namespace Nevora_Impl
