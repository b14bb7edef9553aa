#pragma once

#include <vector>

#include "core/Composite.hpp"
#include "core/Leaves.hpp"
#include "core/Value.hpp"

namespace Nevora_Impl {

// Base of the sorting terms (LongSorting, DoubleSorting, ExtremeSorting): a
// node over n terms (its children, in list order; a child's slot is its list
// position) that orders them by value and offers three views of that order as
// output leaves:
// - sortedValues[k]: the key at sorted position k;
// - permutation[k]: the slot of the child at sorted position k (long);
// - inversePermutation[i]: the sorted position of child i (long).
// The outputs are MutableData leaves one level above the node, at its stage,
// made in the order (sortedValues[i], permutation[i], inversePermutation[i])
// for each child i; the environment owns them. They are not deterministic
// when the node is not. Every pass writes them through MutableData::setValue,
// so only the outputs that moved notify their readers. The node's own value
// is nothing anybody reads: update and reevaluate return `result`.
class SortingTerm : public Function {
public:
    // n, the number of children.
    int count;
    std::vector<MutableData*> sortedValues;
    std::vector<MutableData*> permutation;
    std::vector<MutableData*> inversePermutation;
    // Bool false, never changed.
    DataStructures::Value result;

protected:
    SortingTerm(Env* env, const std::vector<Term*>& terms);

    // The child's value as a double (bool 0 or 1); its undefined flag is not
    // looked at.
    double childValue(int slot) const { return children[slot]->value.toDouble(); }

    // Undefined keys are never compared: the children with an undefined value
    // stand behind all others, in slot order, and their sorted values read
    // undefined. How many stand there after the last pass:
    int undefinedCount = 0;

    // Fills keys[] and order[] with the defined children first (slot order,
    // key by keyOf(slot)), the undefined ones behind them, sets
    // undefinedCount and returns the number of defined children, which the
    // caller then sorts.
    template <typename Key, typename KeyOf>
    int arrangeDefinedFirst(Key keys[], int order[], KeyOf keyOf) {
        int defined = 0;
        for (int i = 0; i < count; ++i) {
            if (children[i]->value.isUndefined()) continue;
            keys[defined] = keyOf(i);
            order[defined++] = i;
        }
        for (int i = 0, k = defined; i < count; ++i) {
            if (!children[i]->value.isUndefined()) continue;
            keys[k] = keyOf(i);
            order[k++] = i;
        }
        undefinedCount = count - defined;
        return defined;
    }
    // Whether an incremental update cannot keep the undefined children apart:
    // some are, or one of the changed children now is.
    bool undefinedInvolved() const {
        if (undefinedCount > 0) return true;
        for (const int slot : changedChildren)
            if (children[slot]->value.isUndefined()) return true;
        return false;
    }

    // Sorted position k holds `key`, the key of child `slot`: the three
    // outputs that say so.
    void writePosition(int k, const DataStructures::Value& key, int slot) {
        sortedValues[k]->setValue(k >= count - undefinedCount ? withFlag(key, 1) : key);
        permutation[k]->setValue(DataStructures::Value(static_cast<long>(slot)));
        inversePermutation[slot]->setValue(DataStructures::Value(static_cast<long>(k)));
    }

    // Whether an update must be a full pass regardless of what changed: the
    // node was switched on again after it missed its children's changes.
    // Returns the node to its normal state.
    bool takeActivation() {
        if (state != JustActivated) return false;
        state = Normal;
        return true;
    }
};

}  // namespace Nevora_Impl
