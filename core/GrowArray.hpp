#pragma once

#include <algorithm>
#include <utility>

// A doubling array addressed by index whose element addresses stay valid
// between growths, and whose indices (handles) stay valid for ever.
// Every element ever created starts value-initialised: zero for plain
// records such as subscriptions and ints, the default member values for
// records that declare them (heap slots start free-marked that way).
template <typename T>
class GrowArray {
public:
    T* data;
    long capacity;
    // Index of element 0 of data; kept for the addressing rule, always 0.
    long base;

    GrowArray() : GrowArray(1) {}

    explicit GrowArray(long initialCapacity)
        : data(nullptr), capacity(std::max(initialCapacity, 1L)), base(0) {
        data = new T[capacity]();
    }

    GrowArray(const GrowArray& other)
        : data(new T[other.capacity]()), capacity(other.capacity), base(other.base) {
        std::copy_n(other.data, capacity, data);
    }

    GrowArray(GrowArray&& other) noexcept
        : data(other.data), capacity(other.capacity), base(other.base) {
        other.data = nullptr;
        other.capacity = 0;
    }

    GrowArray& operator=(GrowArray other) noexcept {
        std::swap(data, other.data);
        std::swap(capacity, other.capacity);
        std::swap(base, other.base);
        return *this;
    }

    ~GrowArray() { delete[] data; }

    // Element i, growing the array (by doubling) when i lies beyond it.
    T& at(long i) {
        const long j = i - base;
        if (j < capacity) return data[j];
        long grown = std::max(capacity, 1L);
        while (grown <= j) grown *= 2;
        T* fresh = new T[grown]();
        if (data != nullptr) std::copy_n(data, capacity, fresh);
        delete[] data;
        data = fresh;
        capacity = grown;
        return data[j];
    }

    // Drops every element and starts over with newCapacity fresh ones.
    void reset(long newCapacity) {
        const long size = std::max(newCapacity, 1L);
        T* fresh = new T[size]();
        delete[] data;
        data = fresh;
        capacity = size;
        base = 0;
    }
};
