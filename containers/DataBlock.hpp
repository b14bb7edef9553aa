#pragma once

#include <variant>

#include "core/TensorBlock.hpp"

namespace Nevora_Impl {

// The constants of a tensor or canvas of data: doubles, 64-bit integers or bits. One block serves the main
// environment and every scenario.
using DataBlock = std::variant<TensorBlock<double>, TensorBlock<long>, TensorBlock<bool>>;

inline ElementKind kindOf(const DataBlock& block) {
    switch (block.index()) {
        case 0: return ElementKind::Double;
        case 1: return ElementKind::Long;
        default: return ElementKind::Bool;
    }
}

inline int dimensionCountOf(const DataBlock& block) {
    return std::visit([](const auto& b) { return b.dimensionCount(); }, block);
}

inline int elementCountOf(const DataBlock& block) {
    return std::visit([](const auto& b) { return b.elementCount(); }, block);
}

// The slice of a data block, of the same kind (the rule and messages of TensorBlock::slice).
inline DataBlock sliceOf(const DataBlock& block, const std::vector<int>& dimensions, const std::vector<int>& positions) {
    return std::visit(
        [&](const auto& b) -> DataBlock { return std::decay_t<decltype(b)>::slice(b, dimensions, positions); }, block);
}

}  // namespace Nevora_Impl
