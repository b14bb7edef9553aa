#pragma once

#include <cmath>
#include <memory>

#include "core/EnvObject.hpp"
#include "core/GrowArray.hpp"
#include "core/Value.hpp"

namespace Nevora_Impl {

class Composite;

// One parent of a term: whom to notify, and where the term sits among that
// parent's children.
struct Subscriber {
    Composite* parent;
    int childSlot;
};

// The parents of one term, as a circular doubly linked list over stable
// handles, so that a parent can leave in constant time by the handle it got.
//
// Invariants: node 0 is the sentinel; the ring through next/prev holds exactly
// the live handles (all >= 1), next[0] being the most recent subscription and
// prev[0] the oldest. Freed handles are chained through prev from freeHead
// (0 ends the chain) and reused most recently freed first, so in steady state
// nothing allocates. count + (length of the free chain) = the highest handle
// ever issued. The arrays only grow.
class SubscriberList {
public:
    int count = 0;
    GrowArray<Subscriber> entries;
    GrowArray<int> next;
    GrowArray<int> prev;
    int freeHead = 0;

    // Links a new subscription at the front; returns its handle (>= 1).
    int add(Composite* parent, int childSlot);
    // h >= 1 and live; freeing a handle twice corrupts the list, so callers
    // forget a handle (set it to -1) once they removed it.
    void remove(int h);
};

// The subscriber list of a term, made on its first use: a term that no
// parent reads (a variable left out of the model, the inverse of a
// permutation nobody asks for, the top of the model) carries none.
class SubscriberSlot {
public:
    SubscriberList* operator->() const { return &list(); }
    SubscriberList& operator*() const { return list(); }
    // Whether the list was made (else it is empty).
    bool exists() const { return list_ != nullptr; }

private:
    SubscriberList& list() const {
        if (!list_) list_ = std::make_unique<SubscriberList>();
        return *list_;
    }
    mutable std::unique_ptr<SubscriberList> list_;
};

// A scalar node of the model graph: its current and previous value, and the
// composites that read it.
//
// Every change of value goes through storeValue followed by propagate (for
// leaves, through BaseTerm::store, which guards a change not yet taken in);
// resetValue is for initial values, which must not count as a change. The
// destructor neither unsubscribes nor notifies: the environment destroys all
// model objects together.
class Term : public virtual EnvObject {
public:
    DataStructures::Value value;
    // The value before the last store; incremental parents compute deltas
    // from it.
    DataStructures::Value previousValue;
    // False when the term varies with random data.
    bool deterministic;
    SubscriberSlot subscribers;

    explicit Term(const DataStructures::Value& v);
    ~Term() override;

    void storeValue(const DataStructures::Value& v) {
        previousValue = value;
        value = v;
    }
    void resetValue(const DataStructures::Value& v) {
        value = v;
        previousValue = v;
    }

    // Notifies the subscribers, most recent first, when the last store moved
    // the value or its undefined flag. A change of kind alone is no change.
    //
    // Every move counts, however small: parents that update incrementally add
    // the difference between a child's value and its previous value, so a
    // change they were not told about would be missing from them for good, and
    // an aggregate would drift away from its elements (a sum of squares could
    // turn negative) until a recomputation from scratch jumped back. A value
    // that becomes defined again, or undefined, with the same number must
    // reach its readers likewise, or they would keep the old flag.
    void propagate() {
        if (value.toDouble() == previousValue.toDouble() && value.isUndefined() == previousValue.isUndefined())
            return;
        notifySubscribers();
    }

    int subscribe(Composite* parent, int childSlot) { return subscribers->add(parent, childSlot); }
    // Handles <= 0 (never subscribed, or already removed) are ignored.
    void unsubscribe(int handle) {
        if (handle > 0 && subscribers.exists()) subscribers->remove(handle);
    }

private:
    void notifySubscribers();
};

}  // namespace Nevora_Impl
