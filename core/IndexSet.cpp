/*
 * Manages the storage of an integer set held as two mirrored arrays, item to place and place to
 * item. Up to two items fit in the object itself; a larger set owns one heap block with position
 * in its first half and items in its second. Moves and assignments go through swap, which carries
 * that ownership across.
 */
#include "core/IndexSet.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace Nevora_Impl {

IndexSet::IndexSet(const IndexSet& other) : IndexSet() {
    makeRoom(other.capacity);
    std::copy_n(other.position, other.capacity, position);
    std::copy_n(other.items, other.capacity, items);
    size = other.size;
    capacity = other.capacity;
}

IndexSet::IndexSet(IndexSet&& other) noexcept : IndexSet() { swap(other); }

IndexSet& IndexSet::operator=(IndexSet other) noexcept {
    swap(other);
    return *this;
}

void IndexSet::swap(IndexSet& other) noexcept {
    const bool mineInline = position == local_;
    const bool theirsInline = other.position == other.local_;
    std::swap(local_, other.local_);
    std::swap(size, other.size);
    std::swap(capacity, other.capacity);
    std::swap(position, other.position);
    std::swap(items, other.items);
    // An inline pointer received from the other set would still point into that object, so it is
    // redirected to this one's own array, whose contents were swapped above.
    if (theirsInline) {
        position = local_;
        items = local_ + inlineCount;
    }
    if (mineInline) {
        other.position = other.local_;
        other.items = other.local_ + inlineCount;
    }
}

void IndexSet::makeRoom(int n) {
    if (n == capacity && position != local_) return;  // the block has this layout already
    if (n <= inlineCount) {
        release();
        position = local_;
        items = local_ + inlineCount;
        return;
    }
    // Allocated before the release, so a failed allocation leaves the old arrays intact.
    int* block = new int[2 * static_cast<std::size_t>(n)];
    release();
    position = block;
    items = block + n;
}

void IndexSet::release() noexcept {
    if (position != local_) delete[] position;
    position = local_;
    items = local_ + inlineCount;
}

void IndexSet::reset(int n, bool full) {
    if (n <= 0) {
        release();
        size = 0;
        capacity = n;
        return;
    }
    makeRoom(n);
    size = 0;
    capacity = n;
    std::fill_n(position, n, -1);
    std::fill_n(items, n, 0);
    if (full) {
        for (int k = 0; k < n; ++k) {
            items[k] = k;
            position[k] = k;
        }
        size = n;
    }
}

void IndexSet::clear() {
    // Only present items have a position to reset, so the cost follows size, not capacity.
    for (int k = 0; k < size; ++k) position[items[k]] = -1;
    size = 0;
}

}  // namespace Nevora_Impl
