#pragma once

#include <cstddef>
#include <vector>

#include "core/GrowArray.hpp"

namespace Nevora_Impl {

// The entry record of the indexed heaps. While the entry is in the heap,
// position is its place in the heap array; while the slot is free, position
// links to the next free slot (-1 ends the chain). A slot never used is
// free-marked.
template <typename Key>
struct HeapSlot {
    int payload = 0;
    Key key = Key();
    long position = -1;
};

// A binary min-heap of (payload, key) entries kept in recycled slots, so that
// a slot number names its entry for as long as the entry is in the heap and a
// heap in steady use allocates nothing. Users read top() and then pop().
//
// Invariants: for 0 < j < size, key(slots[heap[(j-1)/2]]) <= key(slots[heap[j]]);
// slots[heap[j]].position == j; the slots in use are exactly heap[0..size-1];
// every other slot ever used lies on the free chain from freeHead.
//
// Ties are part of the contract (the update queue's order of composites of
// equal level depends on them): a new entry stays below a parent with an equal
// key, and the descent of a hole prefers the right child on equal keys.
template <typename Key>
class IndexedHeap {
public:
    long size = 0;
    GrowArray<long> heap;
    GrowArray<HeapSlot<Key>> slots;
    long freeHead = -1;

    bool empty() const { return size == 0; }

    // Only on a non-empty heap.
    const HeapSlot<Key>& top() const { return slots.data[heap.data[0]]; }

    // Removes the top entry; its slot becomes the next one reused.
    // Nothing on an empty heap.
    void pop();

    // Moves slot a, logically at heap place b, up towards place t.
    void siftUp(long a, long b, long t);

protected:
    void initWithCapacity(long n);
    long pushEntry(int payload, Key key);
    // Moves the smaller child into the hole from place hole down to a leaf;
    // returns the leaf place reached.
    long descendHole(long hole);

    Key keyAt(long place) const { return slots.data[heap.data[place]].key; }
};

// The environment's update queue keyed by graph level, and the ready queue of
// the precedence repair.
class LevelHeap : public IndexedHeap<int> {
public:
    void init() { initWithCapacity(10); }
    void push(int payload, int key) { pushEntry(payload, key); }
};

// The environment's update queue: composites keyed by graph level, lowest
// level first. It runs LevelHeap's algorithm step for step (the same
// comparisons over the same places of one array), so entries of equal level
// leave in exactly LevelHeap's order; but each place holds its entry's key
// and payload itself, so that no slot is looked up and no position kept
// (nobody changes a key in place or names an entry by its slot).
//
// Every place from `size` to the end of the array holds an entry of key
// `beyond`, above every level: the descent of a pop then compares a last left
// child with its missing right sibling without asking whether it exists.
// (A descent that takes the smaller child without a branch runs fewer
// instructions but is slower: each step then waits for the one before.)
class LevelQueue {
public:
    struct Entry {
        int payload = 0;
        int key = 0;
    };

    long size = 0;

    void init() {
        size = 0;
        entries.assign(16, Entry{0, beyond});
    }
    bool empty() const { return size == 0; }
    // Only on a non-empty queue.
    const Entry& top() const { return entries[0]; }

    void push(int payload, int key) {
        // One place beyond the last entry is always there.
        if (size + 1 >= static_cast<long>(entries.size())) [[unlikely]]
            grow();
        siftUp(Entry{payload, key}, size);
        ++size;
    }

    // Removes every entry whose payload `drop` names and restores the heap
    // over the others (they keep their relative places in the array and rise
    // from there). For taking back queued nodes that no longer exist.
    template <class Drop>
    void removeIf(Drop drop) {
        long kept = 0;
        for (long place = 0; place < size; ++place) {
            const Entry e = at(place);
            if (drop(e.payload)) continue;
            siftUp(e, kept);
            ++kept;
        }
        for (long place = kept; place < size; ++place) at(place) = Entry{0, beyond};
        size = kept;
    }

    // Removes the top entry; nothing on an empty queue.
    void pop() {
        if (size == 0) return;
        --size;
        const Entry last = at(size);
        at(size) = Entry{0, beyond};
        if (size == 0) return;
        // The hole left at the top descends to a leaf, the smaller child
        // (the right one on equal keys) moving up; the last entry then
        // rises from there. A right child at place `size` is the filler,
        // which never counts as smaller, so only the end of the heap is
        // tested.
        Entry* const e = entries.data();
        long hole = 0;
        long c = 1;
        while (c < size) {
            if (e[c + 1].key <= e[c].key) ++c;
            e[hole] = e[c];
            hole = c;
            c = 2 * hole + 1;
        }
        siftUp(last, hole);
    }

private:
    // The key of the places beyond the last entry.
    static constexpr int beyond = 0x7fffffff;

    std::vector<Entry> entries;

    // Doubles the array (out of line, so that a push stays small).
    void grow();

    Entry& at(long place) { return entries[static_cast<std::size_t>(place)]; }

    // Puts e at place b or above; a parent with an equal key stays above.
    void siftUp(Entry e, long b) {
        Entry* const a = entries.data();
        while (b > 0) {
            const long p = (b - 1) / 2;
            if (e.key >= a[p].key) break;
            a[b] = a[p];
            b = p;
        }
        a[b] = e;
    }
};

// A heap keyed by doubles whose users may change keys in place (through the
// slot number push returns) and then call heapify.
class ValueHeap : public IndexedHeap<double> {
public:
    void init(long n) { initWithCapacity(n); }
    long push(int payload, double key) { return pushEntry(payload, key); }
    // Restores the heap order over all entries.
    void heapify();
};

extern template class IndexedHeap<int>;
extern template class IndexedHeap<double>;

}  // namespace Nevora_Impl
