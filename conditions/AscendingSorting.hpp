#pragma once

#include <vector>

#include "conditions/SortingTerm.hpp"
#include "core/IndexSet.hpp"

namespace Nevora_Impl {

// A full ascending sorting term over keys of type Key (long or double): the
// common part of LongSorting and DoubleSorting, which supply the key of a
// child and the sort of a run of keys.
//
// Invariants after every pass: `order` is a permutation of 0..n-1, `keys` is
// ascending, keys[k] is the key of child order[k], and the outputs show
// exactly this arrangement.
//
// An update with at most a third of the children changed (changed count <=
// n / 3, integer division) works incrementally: the changed children are
// sorted among themselves and merged with the unchanged ones, which keep
// their previous order; on equal keys a changed child goes first. So an
// incremental result may order equal keys differently from a full pass over
// the same values. Cost: O(n) for the merge, the sort of the changed
// entries, and the output writes over the span of positions that moved.
// Undefined keys stand behind the others (SortingTerm); while any child is
// undefined, or becomes so, every update is a full pass.
template <typename Key>
class AscendingSorting : public SortingTerm {
public:
    // keys[k]: the key at sorted position k.
    std::vector<Key> keys;
    // order[k]: the child at sorted position k.
    std::vector<int> order;
    // The children taken as changed by the current incremental update.
    IndexSet changedSet;

    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

protected:
    // The subclass constructor ends with update(true), once keyOf and
    // sortRun can be called.
    AscendingSorting(Env* env, const std::vector<Term*>& terms);

    virtual Key keyOf(int slot) const = 0;
    // Sorts keys[0..m-1] ascending with slots[0..m-1] moved alongside; with
    // fillSlots, slots is first set to 0..m-1.
    virtual void sortRun(int m, Key keys[], int slots[], bool fillSlots) = 0;

private:
    // The outputs of positions first..last.
    void writeOutputs(int first, int last);
};

}  // namespace Nevora_Impl
