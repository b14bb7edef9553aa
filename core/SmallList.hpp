#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <type_traits>
#include <utility>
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

// A list of pointers that takes one pointer's room in its owner: its length,
// capacity and elements share one heap block, made with the first element.
// For lists that most owners leave empty or short and rarely change (the
// scenario terms of a term's handle). Growing allocates before anything
// changes.
template <typename T>
class PackedList {
    static_assert(std::is_pointer_v<T>);

public:
    PackedList() = default;
    PackedList(std::initializer_list<T> items) { assignRange(items.begin(), items.size()); }
    PackedList(const PackedList& other) { assignRange(other.begin(), other.size()); }
    PackedList(PackedList&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    ~PackedList() { release(block_); }

    PackedList& operator=(const PackedList& other) {
        if (this != &other) assignRange(other.begin(), other.size());
        return *this;
    }
    PackedList& operator=(PackedList&& other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    PackedList& operator=(std::initializer_list<T> items) {
        assignRange(items.begin(), items.size());
        return *this;
    }
    PackedList& operator=(const std::vector<T>& items) {
        assignRange(items.data(), items.size());
        return *this;
    }

    std::size_t size() const { return block_ == nullptr ? 0 : block_->size; }
    bool empty() const { return size() == 0; }
    T* data() { return block_ == nullptr ? nullptr : items(block_); }
    T const* data() const { return block_ == nullptr ? nullptr : items(block_); }
    T& operator[](std::size_t i) { return items(block_)[i]; }
    const T& operator[](std::size_t i) const { return items(block_)[i]; }
    T* begin() { return data(); }
    T* end() { return data() + size(); }
    T const* begin() const { return data(); }
    T const* end() const { return data() + size(); }
    T& front() { return items(block_)[0]; }
    const T& front() const { return items(block_)[0]; }
    T& back() { return items(block_)[block_->size - 1]; }
    const T& back() const { return items(block_)[block_->size - 1]; }

    operator std::span<T const>() const { return {data(), size()}; }
    std::vector<T> toVector() const { return {begin(), end()}; }

    void push_back(T x) {
        const std::size_t n = size();
        if (block_ == nullptr || n == block_->capacity) grow(n == 0 ? 1 : 2 * n);
        items(block_)[n] = x;
        ++block_->size;
    }
    void reserve(std::size_t n) {
        if (n > (block_ == nullptr ? 0 : block_->capacity)) grow(n);
    }
    void clear() {
        if (block_ != nullptr) block_->size = 0;
    }
    template <class It>
    void assign(It first, It last) {
        PackedList fresh;
        fresh.reserve(static_cast<std::size_t>(std::distance(first, last)));
        for (; first != last; ++first) fresh.push_back(*first);
        std::swap(block_, fresh.block_);
    }

    friend bool operator==(const PackedList& a, const PackedList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const PackedList& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    struct Header {
        std::uint32_t size;
        std::uint32_t capacity;
    };
    static_assert(sizeof(Header) == sizeof(T));
    Header* block_ = nullptr;

    static T* items(Header* h) { return reinterpret_cast<T*>(h + 1); }
    static T const* items(const Header* h) { return reinterpret_cast<T const*>(h + 1); }
    static void release(Header* h) noexcept { delete[] reinterpret_cast<T*>(h); }

    // To a block with room for n elements, keeping the elements.
    void grow(std::size_t n) {
        auto* fresh = reinterpret_cast<Header*>(new T[n + 1]);
        const std::size_t kept = size();
        fresh->size = static_cast<std::uint32_t>(kept);
        fresh->capacity = static_cast<std::uint32_t>(n);
        if (kept > 0) std::copy_n(items(block_), kept, items(fresh));
        release(block_);
        block_ = fresh;
    }

    void assignRange(T const* first, std::size_t n) {
        if (n > (block_ == nullptr ? 0 : block_->capacity)) {
            PackedList fresh;
            fresh.grow(n);
            std::swap(block_, fresh.block_);
        }
        if (n > 0) std::copy_n(first, n, items(block_));
        if (block_ != nullptr) block_->size = static_cast<std::uint32_t>(n);
    }
};

}  // namespace Nevora_Impl
