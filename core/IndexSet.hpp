#pragma once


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
    // Both arrays hold `capacity` entries. Sets over one or two items (the
    // active children of most nodes) keep them in the object.
    int* position;
    int* items;
    int size = 0;
    int capacity = 0;

    IndexSet() : position(local_), items(local_ + inlineCount) {}
    IndexSet(const IndexSet& other);
    IndexSet(IndexSet&& other) noexcept;
    IndexSet& operator=(IndexSet other) noexcept;
    ~IndexSet() { release(); }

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

    // Erases every present item for which pred(item) holds; the others keep
    // the order that erase leaves them in.
    template <typename Pred>
    void eraseIf(Pred pred) {
        for (int place = 0; place < size;) {
            const int i = items[place];
            if (pred(i))
                erase(i);
            else
                ++place;
        }
    }

    void clear();

    bool contains(int i) const { return position[i] != -1; }

    bool empty() const { return size == 0; }

    const int* begin() const { return items; }
    const int* end() const { return items + size; }

private:
    static constexpr int inlineCount = 2;
    int local_[2 * inlineCount] = {};

    // Points both arrays at room for n items: the object's own, or one new
    // block (made before the old one is let go).
    void makeRoom(int n);
    void release() noexcept;
    void swap(IndexSet& other) noexcept;
};

}  // namespace Nevora_Impl
