#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "core/Term.hpp"
#include "core/Value.hpp"

namespace Nevora_Impl {

// The nearest integer of a value's number, halves away from zero, as a double (a bool reads 0 or 1, the
// undefined flag is not looked at); NaN stays NaN.
inline double nearestIndex(const DataStructures::Value& v) {
    constexpr double justBelowHalf = 0.49999999999999994;
    const double x = v.toDouble();
    return std::trunc(std::signbit(x) ? x - justBelowHalf : x + justBelowHalf);
}

// The index rule of the term-indexed elements: for each dimension the nearest integer of its index term;
// an index that is negative, not below its extent, or whose term is undefined becomes 0. Writes the
// indices and returns whether an index term was undefined (which makes the element read undefined).
inline bool applyIndexRule(std::span<Term* const> children, const std::vector<int>& dims,
                           std::vector<int>& indices) {
    bool undefined = false;
    for (std::size_t d = 0; d < dims.size(); ++d) {
        const DataStructures::Value& v = children[d]->value;
        const double r = nearestIndex(v);
        const bool inside = r >= 0.0 && r < static_cast<double>(dims[d]);
        if (v.isUndefined()) undefined = true;
        indices[d] = (inside && !v.isUndefined()) ? static_cast<int>(r) : 0;
    }
    return undefined;
}

// Whether any of the first `count` children is undefined.
inline bool anyUndefined(std::span<Term* const> children, int count) {
    for (int d = 0; d < count; ++d)
        if (children[d]->value.isUndefined()) return true;
    return false;
}

inline constexpr const char* indexCountMessage =
    "Indexing Error: Number of indices does not match tensor dimensionality!\n";
// A block without elements has nothing to select, not even position 0.
inline constexpr const char* emptyBlockMessage = "Indexing Error: Tensor has no elements!\n";

}  // namespace Nevora_Impl
