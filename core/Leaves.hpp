#pragma once

#include <cstdint>

#include "core/Term.hpp"

namespace Nevora_Impl {

class TermWrapper;

// A term without children. Leaves sit at level 0 unless their constructor
// says otherwise, and are registered in one of the environment's lists when
// made with an environment, or later by attach when a composite first takes
// them as a child.
class BaseTerm : public Term {
public:
    explicit BaseTerm(const DataStructures::Value& v) : Term(v) {}

    // Stores v and propagates: the one way a leaf's value changes after
    // construction, whoever sets it (the search, the system, the user). A
    // store that leaves kind, number and flag as they are is skipped.
    //
    // The parents of a leaf take its change as value minus previousValue
    // when their update runs, once per notification. So a second store in
    // the same round of the queue, while every parent still holds the first
    // change, amends that change: previousValue stays the value the parents
    // counted, the value becomes v, and the parents are told again through
    // Composite::childChangedAgain, which records nothing. Nothing is
    // evaluated in between: a user may pass through states that no model
    // term accepts (a permutation member set twice) on the way to a valid
    // one. Only when some parents hold the first change and others do not
    // (one subscribed since) does the queue run first, so that each parent
    // sees each change exactly once.
    void store(const DataStructures::Value& v);

protected:
    // The queue round of the environment in which the leaf was last stored.
    std::uint64_t storeRound = 0;

    // Whether storing v would leave kind, number and flag as they are. The
    // setters skip such a store: it would notify nobody, but it would
    // overwrite previousValue, from which the parents notified by an earlier
    // store of the same round still have to take their difference.
    bool isUnchangedBy(const DataStructures::Value& v) const;

private:
    // How many subscriptions still hold this leaf among their parents'
    // changed children.
    int subscriptionsHoldingThisLeaf() const;
};

// A constant: its value never changes through the graph.
class ConstantData : public BaseTerm {
public:
    ConstantData(Env* env, const DataStructures::Value& v);
    void attach(Env* e) override;
};

// Data the system sets: outputs of vector-valued nodes, copies of terms at
// other stages, permutation positions, samples of random data. While frozen,
// setValue does nothing.
class MutableData : public BaseTerm {
public:
    bool frozen = false;

    MutableData(Env* env, int level, int stage, const DataStructures::Value& v);
    MutableData(Env* env, int stage, const DataStructures::Value& v);
    void attach(Env* e) override;

    // Stores v (kind, number and flag) and propagates; skipped when v equals
    // the value in kind, number and flag. While frozen the value stays and v
    // is only kept as the latest value offered.
    void setValue(const DataStructures::Value& v);
    // Ends a freeze. The latest value offered while frozen, if any, is stored
    // and propagated: the system went on computing what this leaf shows (a
    // sorted position, a solver output) and may never offer that value again,
    // so without it the leaf and its readers would stay stale for good.
    void thaw();
    // What the system set last: the value, or while frozen the latest value
    // offered since.
    const DataStructures::Value& latest() const { return offerPending ? offered : value; }

private:
    DataStructures::Value offered;
    bool offerPending = false;
};

// A leaf that stands for the term of a handle object (a canvas cell). Its
// value means only "the target changed"; its users read `target`.
class ReferenceTerm : public BaseTerm {
public:
    TermWrapper* target;
    // The handle referred to before the last re-targeting.
    TermWrapper* previousTarget;

    // Sits one level above the given level.
    ReferenceTerm(Env* env, int level, int stage, TermWrapper* target);
    void attach(Env* e) override;

    // Refers to `newTarget` from now on. A different handle flips the value between 0 and 1 (kind and
    // flag kept) and propagates, which is how the readers of the cell learn that it refers elsewhere;
    // the handle the cell already has changes nothing.
    void setTarget(TermWrapper* newTarget);
};

}  // namespace Nevora_Impl
