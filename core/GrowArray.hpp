#pragma once

#include <algorithm>
#include <utility>

namespace Nevora_Impl {

// A doubling array addressed by index whose element addresses stay valid
// between growths, and whose indices (handles) stay valid for ever.
// Every element ever created starts value-initialised: zero for plain
// records such as subscriptions and ints, the default member values for
// records that declare them (heap slots start free-marked that way).
//
// The first two elements live in the object itself: an array that never
// grows beyond them (the subscriber list of a term with at most one parent,
// say) allocates nothing.
template <typename T>
class GrowArray {
public:
    T* data;
    long capacity;
    // Index of element 0 of data; kept for the addressing rule, always 0.
    long base;

    GrowArray() : GrowArray(1) {}

    explicit GrowArray(long initialCapacity) : data(nullptr), capacity(std::max(initialCapacity, 1L)), base(0) {
        data = capacity <= inlineCount ? local_ : new T[capacity]();
    }

    GrowArray(const GrowArray& other) : data(nullptr), capacity(other.capacity), base(other.base) {
        data = capacity <= inlineCount ? local_ : new T[capacity]();
        std::copy_n(other.data, capacity, data);
    }

    GrowArray(GrowArray&& other) noexcept : data(nullptr), capacity(other.capacity), base(other.base) {
        takeFrom(other);
    }

    GrowArray& operator=(GrowArray other) noexcept {
        release();
        capacity = other.capacity;
        base = other.base;
        takeFrom(other);
        return *this;
    }

    ~GrowArray() { release(); }

    // Element i, growing the array (by doubling) when i lies beyond it.
    T& at(long i) {
        const long j = i - base;
        if (j < capacity) return data[j];
        long grown = std::max(capacity, 1L);
        while (grown <= j) grown *= 2;
        if (grown <= inlineCount) {
            // Still inside the object's own elements, untouched so far.
            capacity = grown;
            return data[j];
        }
        T* fresh = new T[grown]();
        if (data != nullptr) std::copy_n(data, capacity, fresh);
        release();
        data = fresh;
        capacity = grown;
        return data[j];
    }

    // Drops every element and starts over with newCapacity fresh ones.
    void reset(long newCapacity) {
        const long size = std::max(newCapacity, 1L);
        T* fresh = size <= inlineCount ? nullptr : new T[size]();
        release();
        if (fresh == nullptr) {
            std::fill_n(local_, inlineCount, T());
            fresh = local_;
        }
        data = fresh;
        capacity = size;
        base = 0;
    }

private:
    static constexpr long inlineCount = 2;
    T local_[inlineCount] = {};

    void release() {
        if (data != local_) delete[] data;
        data = nullptr;
    }

    // Takes other's elements (capacity and base already copied); other is
    // left without elements, as a moved-from array.
    void takeFrom(GrowArray& other) {
        if (other.data == other.local_) {
            std::copy_n(other.local_, inlineCount, local_);
            data = local_;
        } else {
            data = other.data;
            other.data = nullptr;
        }
        other.capacity = 0;
    }
};

}  // namespace Nevora_Impl
