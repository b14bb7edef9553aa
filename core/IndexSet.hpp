#pragma once

#include "core/SmallList.hpp"

namespace Nevora_Impl {

// A set of the integers 0..n-1 with constant-time insert, erase, membership
// and iteration over the present items only. Iteration is by place:
// items[0..size-1] (or a range-for over the set). Erasing moves the last
// item into the hole, so erasing while iterating by place must revisit
// the current place.
//
// Invariant: position[items[k]] == k for every k < size, and position[x] == -1
// for every absent x. Callers pass items within 0..capacity-1; nothing is
// checked on the hot paths.
class IndexSet {
public:
    // Sets over one or two items (the active children of most nodes) keep
    // both arrays in the object.
    SmallList<int, 2> position;
    SmallList<int, 2> items;
    int size = 0;
    int capacity = 0;

    // Sizes the set for the items 0..n-1; full: every item present, in
    // ascending order; otherwise empty.
    void reset(int n, bool full);

    bool insert(int i) {
        if (position[i] != -1) return false;
        position[i] = size;
        items[size] = i;
        ++size;
        return true;
    }

    bool erase(int i) {
        const int place = position[i];
        if (place == -1) return false;
        --size;
        const int last = items[size];
        items[place] = last;
        position[last] = place;
        position[i] = -1;
        return true;
    }

    void clear();

    bool contains(int i) const { return position[i] != -1; }

    bool empty() const { return size == 0; }

    const int* begin() const { return items.data(); }
    const int* end() const { return items.data() + size; }
};

}  // namespace Nevora_Impl
