#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace Dialectic {

// A list of integer values that copies share until one of them is changed
// (copy on write): the members of one permutation all hold one list of the
// elements, so nothing per member grows with the permutation's size.
class ValueList {
public:
    using value_type = std::int64_t;
    using const_iterator = const value_type*;
    using iterator = const_iterator;
    using size_type = std::size_t;

    ValueList() = default;
    ValueList(std::vector<value_type> values)  // NOLINT: implicit, as the plain list it stands for
        : list_(std::make_shared<std::vector<value_type>>(std::move(values))) {}
    ValueList(std::initializer_list<value_type> values) : ValueList(std::vector<value_type>(values)) {}

    template <class It>
    void assign(It first, It last) {
        list_ = std::make_shared<std::vector<value_type>>(first, last);
    }

    size_type size() const { return list_ ? list_->size() : 0; }
    bool empty() const { return size() == 0; }
    value_type operator[](size_type i) const { return (*list_)[i]; }
    const_iterator begin() const { return list_ ? list_->data() : nullptr; }
    const_iterator end() const { return list_ ? list_->data() + list_->size() : nullptr; }

    // The values as a plain list (an empty one when there are none).
    const std::vector<value_type>& values() const;
    operator const std::vector<value_type>&() const { return values(); }  // NOLINT: read-only view

    // The list to change in place: a list shared with other copies is copied
    // first, so the change reaches this copy alone.
    std::vector<value_type>& edit();
    void push_back(value_type value) { edit().push_back(value); }
    void clear() { list_.reset(); }

    // Whether the two share one list (not merely equal values).
    bool sharesWith(const ValueList& other) const { return list_ != nullptr && list_ == other.list_; }

    friend bool operator==(const ValueList& a, const ValueList& b) { return a.values() == b.values(); }
    friend bool operator==(const ValueList& a, const std::vector<value_type>& b) { return a.values() == b; }
    friend bool operator==(const std::vector<value_type>& a, const ValueList& b) { return a == b.values(); }

private:
    std::shared_ptr<std::vector<value_type>> list_;
};

}  // namespace Dialectic
