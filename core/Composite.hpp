#pragma once

#include <span>
#include <vector>

#include "core/EnvObject.hpp"
#include "core/IndexSet.hpp"
#include "core/SmallList.hpp"
#include "core/Term.hpp"
#include "core/Value.hpp"

namespace Nevora_Impl {

class Function;

// A node with children. It subscribes to its children, is told when one of
// them changed (childChanged records the slot and queues the node once in its
// environment, keyed by level), and recomputes when the environment's drain
// reaches it: incrementally from the changed children where its class can,
// from scratch otherwise.
//
// Update contract for the concrete classes (update and reevaluate):
// - update(full) makes a full pass when `full`, when the node was just
//   activated (state 1), or, for classes that update incrementally, when more
//   changes were recorded than a third of the children (fullPassDue);
//   otherwise it works from changedChildren, using each changed child's value
//   against its previousValue. A full pass reads the active children only and
//   returns state 1 to 0.
// - Both empty changedChildren and store the new value (Term::storeValue).
//   update(false) then propagates; update(true) is the constructors' first
//   evaluation and notifies nobody. reevaluate() always makes a full pass and
//   always propagates.
// Concrete constructors compute their first value with update(true) and keep
// it with Term::resetValue, so that construction records no change.
//
// Null children (terms of handles without an implementation) are skipped by
// every operation here: no level, stage, substitution or subscription; their
// handle stays 0.
class Composite : public virtual EnvObject {
public:
    enum State : int {
        Normal = 0,
        // Subscribed again and queued; the next update is a full pass.
        JustActivated = 1,
        // Subscribed to nothing; element switching only edits activeChildren.
        Deactivated = 2,
    };

    // Not owned: the environment owns every term. A child's position is its
    // child slot. One or two children stay in the node.
    SmallList<Term*, 2> children;
    // This node's handle in each child's subscription list; 0 or -1 when not
    // subscribed.
    SmallList<int, 2> subscriberHandles;
    // Child slots reported since the last update, in report order, repeats
    // kept.
    std::vector<int> changedChildren;
    // The children that currently count.
    IndexSet activeChildren;
    int state;

    // Registers the node when env is given, takes level and stage from the
    // children (one level above the highest, the highest stage), replaces
    // every child of a lower stage by its copy at the node's stage, and with
    // allActive subscribes to every child.
    Composite(Env* env, std::span<Term* const> children, bool allActive);
    // Neither unsubscribes nor deletes the children, except for a node whose
    // construction failed further down (its environment is not releasing it):
    // that one leaves its environment as its own constructor would on failure.
    ~Composite() override;

    // Records the slot (unless negative) and queues the node.
    virtual void childChanged(int childSlot);
    // The child in this slot, whose change this node holds and has not taken
    // in yet, changed again (BaseTerm::store): it is still one change, from
    // its previousValue to its value. Records nothing; a class that judges a
    // change when told judges it anew.
    virtual void childChangedAgain(int) {}
    void attach(Env* e) override;
    // Unsubscribes from the active children and forgets the changes they
    // reported; nothing is queued. A node queued before still meets the
    // drain: its update must leave it deactivated (only a just-activated
    // node returns to normal), or activate() would take it for subscribed.
    virtual void deactivate();
    // Subscribes to the active children of a deactivated node again and queues
    // it for a full pass. A node that is not deactivated is left alone (it is
    // subscribed already).
    virtual void activate();
    virtual DataStructures::Value update(bool full) = 0;
    virtual DataStructures::Value reevaluate() = 0;

    // Attaches env-less children to this node's environment, then appends the
    // node to the environment's composite, level and stage tables.
    void registerInEnv();
    // Places the node at least one level above, and at least at the stage of,
    // every non-null item (the conditions of conditional aggregates), so that
    // the drain updates it after them.
    void raiseLevelAndStage(const std::vector<EnvObject*>& items);
    // Child slot `slot` follows `term` from now on: the subscription moves
    // from the slot's current child to `term` (nothing when the slot holds
    // `term` already). For nodes whose children follow the data: an element
    // selected by index terms, the target of a reference.
    void moveSubscription(int slot, Term* term) {
        if (children[slot] == term) return;
        children[slot]->unsubscribe(subscriberHandles[slot]);
        children[slot] = term;
        subscriberHandles[slot] = term->subscribe(this, slot);
    }

    // Whether an incremental class must make a full pass in update(full).
    bool fullPassDue(bool full) const {
        return full || state == JustActivated ||
               static_cast<int>(children.size()) / 3 < static_cast<int>(changedChildren.size());
    }
    // Whether x cannot be taken back out of a running sum or product once it
    // is in: NaN or infinite (nan - nan, inf - inf), or undefined (the flag
    // of a sum is the OR of all that ever entered it, so an element that
    // becomes defined again, or leaves, would leave the sum undefined).
    static bool uncountable(const DataStructures::Value& x) { return !x.isFinite() || x.isUndefined(); }
    // Whether changed child i is, or was, uncountable: the classes that
    // update by differences make their full pass instead.
    bool uncountableChange(int i) const {
        return uncountable(children[i]->value) || uncountable(children[i]->previousValue);
    }
    // Runs step(i) over changedChildren in order until a child with an
    // uncountable change; returns whether none had one (the caller then makes
    // its full pass, which overwrites what the steps did).
    template <class Step>
    bool applyCountableChanges(Step step) {
        for (int i : changedChildren) {
            if (uncountableChange(i)) return false;
            step(i);
        }
        return true;
    }

protected:
    void scheduleSelf();

private:
    // Unsubscribes from every child and leaves a null entry at the node's
    // place in the composite table (places never move): what a failed
    // construction must undo, because the language frees the object.
    void leaveEnvironment();
};

// A scalar node with children: the Term part points at the node's value.
class CompositeTerm : public Composite, public Term {
public:
    // deterministic := every non-null child (after the stage substitution) is.
    CompositeTerm(Env* env, std::span<Term* const> children, const DataStructures::Value& initial,
                  bool allActive);

protected:
    // The common tail of update and reevaluate: empties changedChildren,
    // stores v and, when `notify`, propagates. Returns the stored value.
    DataStructures::Value commitValue(const DataStructures::Value& v, bool notify);
};

// The element hooks through which conditions switch elements on and off.
// Never deleted through this base.
class DynamicObject {
public:
    virtual void addElement(int) {}
    virtual void removeElement(int) {}

protected:
    DynamicObject() = default;
    DynamicObject(const DynamicObject&) = default;
    DynamicObject& operator=(const DynamicObject&) = default;
    ~DynamicObject() = default;
};

// A composite term whose set of active elements changes at run time.
//
// Switching an element keeps the subscriptions equal to the active set
// whenever the node is subscribed at all (states 0 and 1). In state 0 the
// element's value is also folded in (foldIn) or taken out (takeOut) and the
// node is queued; in state 1 the coming full pass recomputes everything; in
// state 2 only the set changes, and activate subscribes the active elements.
// Switching an element on that is on, or off that is off, changes nothing.
class DynamicCompositeTerm : public CompositeTerm, public DynamicObject {
public:
    DynamicCompositeTerm(Env* env, std::span<Term* const> children, const DataStructures::Value& initial,
                         bool allActive);

    void removeElement(int i) override;
    void addElement(int i) override;

protected:
    // Set when an element switched on or off is uncountable (NaN, infinite
    // or undefined): the classes that update by differences make their next
    // update a full pass and clear it there.
    bool recountDue = false;

    // Class steps of element switching: fold child i's current value into the
    // node's pending state, or take it out. Only called for a non-null child
    // of a node in state 0.
    virtual void foldIn(int) {}
    virtual void takeOut(int) {}
};

// Base of the aggregates over lists of terms.
class Collection : public DynamicCompositeTerm {
public:
    // Conditional aggregates: no element active, none subscribed; the
    // conditions switch elements on.
    Collection(Env* env, const std::vector<Term*>& terms);
    // Plain aggregates: every element active and subscribed when allActive.
    Collection(Env* env, const std::vector<Term*>& terms, bool allActive);

    // A deterministic aggregate stops being deterministic when one of its
    // (non-null) conditions is not.
    void updateDeterministic(const std::vector<Function*>& conditions);
};

// A node with several outputs: leaves (MutableData or ReferenceTerm) that the
// concrete class creates and sets with MutableData::setValue, which notifies
// their subscribers, instead of storing a value of its own.
class Function : public Composite {
public:
    // Whether every child is deterministic.
    bool deterministic;

    // All children active and subscribed.
    Function(Env* env, const std::vector<Term*>& children);
};

}  // namespace Nevora_Impl
