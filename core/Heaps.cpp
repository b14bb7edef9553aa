/*
 * Implements a binary min-heap whose array holds slot numbers, plus the growth of the separate
 * level queue. Removal sinks a hole from the top to a leaf, then lets the last entry climb from
 * there. Heap places and slot positions are updated together, so a slot number keeps finding its
 * entry.
 */
#include "core/Heaps.hpp"

namespace Nevora_Impl {

template <typename Key>
void IndexedHeap<Key>::initWithCapacity(long n) {
    size = 0;
    heap.reset(n);
    slots.reset(n);
    freeHead = -1;
}

template <typename Key>
void IndexedHeap<Key>::siftUp(long a, long b, long t) {
    const Key key = slots.data[a].key;
    while (b > t) {
        const long p = (b - 1) / 2;
        const long parentSlot = heap.data[p];
        if (key >= slots.data[parentSlot].key) break;
        heap.data[b] = parentSlot;
        slots.data[parentSlot].position = b;
        b = p;
    }
    heap.data[b] = a;
    slots.data[a].position = b;
}

template <typename Key>
long IndexedHeap<Key>::pushEntry(int payload, Key key) {
    long a;
    if (freeHead >= 0) {
        a = freeHead;
        freeHead = slots.data[a].position;
    } else {
        // An empty free chain means the slots in use are exactly 0..size-1, so size is the next
        // unused number.
        a = size;
    }
    HeapSlot<Key>& slot = slots.at(a);
    slot.payload = payload;
    slot.key = key;
    const long b = size;
    heap.at(b);  // grows the heap array when needed
    ++size;
    siftUp(a, b, 0);
    return a;
}

template <typename Key>
long IndexedHeap<Key>::descendHole(long hole) {
    long c = 2 * hole + 1;
    while (c < size) {
        if (c + 1 < size && keyAt(c + 1) <= keyAt(c)) ++c;
        const long moved = heap.data[c];
        heap.data[hole] = moved;
        slots.data[moved].position = hole;
        hole = c;
        c = 2 * hole + 1;
    }
    return hole;
}

template <typename Key>
void IndexedHeap<Key>::pop() {
    if (size == 0) return;
    const long t = heap.data[0];
    slots.data[t].position = freeHead;
    freeHead = t;
    --size;
    if (size == 0) return;
    const long last = heap.data[size];
    const long hole = descendHole(0);
    siftUp(last, hole, 0);
}

void LevelQueue::grow() { entries.resize(entries.size() < 8 ? 16 : 2 * entries.size(), Entry{0, beyond}); }

void ValueHeap::heapify() {
    // Starts at the last parent: place 1 for five entries, and no round at all for none.
    for (long i = (size - 2) / 2; i >= 0; --i) {
        const long x = heap.data[i];
        const long hole = descendHole(i);
        // Stopping at i keeps x inside its own subtree, since the places above are not ordered
        // yet.
        siftUp(x, hole, i);
    }
}

template class IndexedHeap<int>;
template class IndexedHeap<double>;

}  // namespace Nevora_Impl
