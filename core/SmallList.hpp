#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <vector>

namespace Nevora_Impl {

// A list of plain values (pointers, ints) whose first N elements live in the
// object itself: the children of a unary or binary node, their subscription
// handles and active sets take no allocation of their own. Longer lists move
// to the heap and grow by doubling, as a vector would. The interface is the
// part of std::vector that the term graph uses; a list passes as a span.
//
// Growing (push_back, reserve, assign) allocates before anything changes, so
// a failed growth leaves the list as it was.
template <typename T, int N>
class SmallList {
    static_assert(std::is_trivially_copyable_v<T> && N >= 1);

public:
    SmallList() : data_(local_), size_(0), capacity_(N) {}
    SmallList(std::initializer_list<T> items) : SmallList() { assignRange(items.begin(), items.size()); }
    explicit SmallList(std::span<const T> items) : SmallList() { assignRange(items.data(), items.size()); }
    explicit SmallList(const std::vector<T>& items) : SmallList() { assignRange(items.data(), items.size()); }
    SmallList(const SmallList& other) : SmallList() { assignRange(other.data_, other.size_); }
    SmallList(SmallList&& other) noexcept : SmallList() { takeFrom(other); }
    ~SmallList() { release(); }

    SmallList& operator=(const SmallList& other) {
        if (this != &other) assignRange(other.data_, other.size_);
        return *this;
    }
    SmallList& operator=(SmallList&& other) noexcept {
        if (this != &other) {
            release();
            data_ = local_;
            size_ = 0;
            capacity_ = N;
            takeFrom(other);
        }
        return *this;
    }
    SmallList& operator=(std::initializer_list<T> items) {
        assignRange(items.begin(), items.size());
        return *this;
    }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    // Whether the elements live in the object.
    bool isInline() const { return data_ == local_; }

    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& front() { return data_[0]; }
    const T& front() const { return data_[0]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }

    operator std::span<T>() { return {data_, size_}; }
    operator std::span<const T>() const { return {data_, size_}; }

    void reserve(std::size_t n) {
        if (n > capacity_) moveTo(n);
    }
    void push_back(const T& x) {
        if (size_ == capacity_) {
            const T copy = x;  // x may stand in the elements that move
            moveTo(2 * static_cast<std::size_t>(capacity_));
            data_[size_++] = copy;
            return;
        }
        data_[size_++] = x;
    }
    void pop_back() { --size_; }
    void clear() { size_ = 0; }
    // n copies of x.
    void assign(std::size_t n, const T& x) {
        reserve(n);
        std::fill_n(data_, n, x);
        size_ = static_cast<std::uint32_t>(n);
    }

    friend bool operator==(const SmallList& a, const SmallList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const SmallList& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    T* data_;
    std::uint32_t size_;
    std::uint32_t capacity_;
    T local_[N];

    void assignRange(const T* first, std::size_t n) {
        reserve(n);
        std::copy_n(first, n, data_);
        size_ = static_cast<std::uint32_t>(n);
    }

    // To a heap block of `n` elements (n > N), keeping the elements.
    void moveTo(std::size_t n) {
        T* fresh = new T[n];
        std::copy_n(data_, size_, fresh);
        release();
        data_ = fresh;
        capacity_ = static_cast<std::uint32_t>(n);
    }

    void release() {
        if (data_ != local_) delete[] data_;
    }

    // Other's elements into this empty inline list; other is left empty.
    void takeFrom(SmallList& other) {
        if (other.data_ == other.local_) {
            std::copy_n(other.local_, other.size_, local_);
        } else {
            data_ = other.data_;
            capacity_ = other.capacity_;
            other.data_ = other.local_;
            other.capacity_ = N;
        }
        size_ = other.size_;
        other.size_ = 0;
    }
};

}  // namespace Nevora_Impl
