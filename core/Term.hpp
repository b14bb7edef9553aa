#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/EnvObject.hpp"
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
// Invariants: link 0 is the sentinel; the ring through next/prev holds exactly
// the live handles (all >= 1), next(0) being the most recent subscription and
// prev(0) the oldest. Freed handles are chained through prev from freeHead
// (0 ends the chain) and reused most recently freed first, so in steady state
// nothing allocates. count + (length of the free chain) = the highest handle
// ever issued. The links of all handles share one block, which only grows
// (by doubling, allocated before anything changes).
class SubscriberList {
public:
    int count = 0;
    int freeHead = 0;

    SubscriberList();
    SubscriberList(const SubscriberList&) = delete;
    SubscriberList& operator=(const SubscriberList&) = delete;
    ~SubscriberList();

    // Lists and their links come from the node pool, as their terms do.
    static void* operator new(std::size_t size) { return node_pool::allocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { node_pool::release(p, size); }

    // Links a new subscription at the front; returns its handle (>= 1).
    int add(Composite* parent, int childSlot);
    // h >= 1 and live; freeing a handle twice corrupts the list, so callers
    // forget a handle (set it to -1) once they removed it.
    void remove(int h);

    // Handle h's subscription, its neighbours in the ring (the free chain
    // through prev for a freed handle), and how many handles fit before the
    // block grows.
    const Subscriber& entry(int h) const { return links_[h].subscriber; }
    int next(int h) const { return links_[h].next; }
    int prev(int h) const { return links_[h].prev; }
    int capacity() const { return capacity_; }

private:
    struct Link {
        Subscriber subscriber;
        int next;
        int prev;
    };
    Link* links_;
    int capacity_;
};

// The parents of a term. Most terms have at most one parent; that one is
// kept here, under handle 1, and the list is made only when a second parent
// subscribes (taking the first along at handle 1), so that handles and the
// order of notification are those of the list throughout. A term that no
// parent reads (a variable left out of the model, the inverse of a
// permutation nobody asks for, the top of the model) carries no list.
class SubscriberSlot {
public:
    SubscriberSlot() = default;
    SubscriberSlot(const SubscriberSlot&) = delete;
    SubscriberSlot& operator=(const SubscriberSlot&) = delete;
    ~SubscriberSlot() {
        if (mode_ == Listed) delete list_;
    }

    // The list, made when there is none (with the single parent in it).
    SubscriberList* operator->() const { return &list(); }
    SubscriberList& operator*() const { return list(); }
    // Whether the term has or had a parent (else nobody is subscribed).
    bool exists() const { return mode_ != Empty; }

    int add(Composite* parent, int childSlot) {
        if (mode_ == Empty) {
            parent_ = parent;
            slot_ = childSlot;
            mode_ = Single;
            return 1;
        }
        return list().add(parent, childSlot);
    }
    // h >= 1 and live (see SubscriberList::remove).
    void remove(int h) {
        if (mode_ == Single)
            mode_ = Empty;
        else if (mode_ == Listed)
            list_->remove(h);
    }
    int count() const {
        if (mode_ == Listed) return list_->count;
        return mode_ == Single ? 1 : 0;
    }
    // Calls visit(parent, childSlot) for every subscription, most recent
    // first; the next one is read after the call, so a parent may leave
    // while it is visited.
    template <class Visit>
    void forEach(Visit visit) const {
        if (mode_ == Single) {
            Composite* const parent = parent_;
            visit(parent, slot_);
            return;
        }
        if (mode_ != Listed) return;
        const SubscriberList& l = *list_;
        int h = l.next(0);
        while (h > 0) {
            const Subscriber s = l.entry(h);
            visit(s.parent, s.childSlot);
            h = l.next(h);
        }
    }

private:
    enum Mode : std::uint8_t { Empty, Single, Listed };
    SubscriberList& list() const;

    // The list when Listed, the single parent when Single.
    union {
        mutable SubscriberList* list_;
        Composite* parent_;
    };
    int slot_ = 0;
    mutable Mode mode_ = Empty;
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
    // Below this magnitude a double holds every long exactly.
    static constexpr double exactLongDoubles = 9007199254740992.0;

    DataStructures::Value value;
    // The value before the last store; incremental parents compute deltas
    // from it.
    DataStructures::Value previousValue;
    // The flag below takes room left over at the end of the slot.
    [[no_unique_address]] SubscriberSlot subscribers;
    // False when the term varies with random data.
    bool deterministic;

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
    // reach its readers likewise, or they would keep the old flag. Beyond 2^53
    // distinct numbers share a double: a sum that moves from the long 2^63 - 4
    // to the double 2^63 reads the same double before and after, yet a
    // quotient or remainder of it changes, so there they are compared exactly.
    void propagate() {
        const double now = value.toDouble();
        if (now == previousValue.toDouble() && value.isUndefined() == previousValue.isUndefined() &&
            (std::fabs(now) < exactLongDoubles || DataStructures::sameNumber(value, previousValue)))
            return;
        notifySubscribers();
    }

    int subscribe(Composite* parent, int childSlot) { return subscribers.add(parent, childSlot); }
    // Handles <= 0 (never subscribed, or already removed) are ignored.
    void unsubscribe(int handle) {
        if (handle > 0) subscribers.remove(handle);
    }

private:
    void notifySubscribers();
};

}  // namespace Nevora_Impl
