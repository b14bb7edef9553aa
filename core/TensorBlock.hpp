#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "core/IndexSet.hpp"
#include "core/NestedVector.hpp"

// The dense N-dimensional block shared by tensors, canvases, index terms and assignment objects: extents,
// row-major strides and the elements, laid out so that reading an element is a short dot product.
namespace Nevora_Impl {

// What the blocks of a tensor or canvas hold.
enum class ElementKind : std::uint8_t { Terms = 0, Double = 1, Long = 2, Bool = 3 };

// A container has one to six dimensions (a canvas sliced down to one element has none).
inline constexpr int maxContainerDepth = 6;

inline constexpr const char* orthotopeMessage = "Tensor creation requires the tensor to be an orthotope!\n";
inline constexpr const char* tooLargeMessage = "Tensor creation requires fewer than 2147483648 elements!\n";
inline constexpr const char* sliceSizesMessage = "Tensor infeasible slice! Vector sizes do not match\n";
inline constexpr const char* sliceDimensionMessage = "Tensor infeasible slice! Index out of bound\n";
inline constexpr const char* slicePositionMessage = "Tensor infeasible slice! Value out of bound\n";
inline constexpr const char* sliceTooManyMessage =
    "Tensor infeasible slice! More dimensions fixed than the tensor has\n";
inline constexpr const char* sliceRepeatedMessage = "Tensor infeasible slice! Dimension fixed twice\n";

// The elements of `flat` (row-major) cut into nested lists with the extents dims[depth..].
template <int Depth, typename T>
NestedVector<T, Depth> nestRowMajor(const std::vector<T>& flat, const std::vector<int>& dims, std::size_t& next,
                                    int depth = 0) {
    NestedVector<T, Depth> out;
    out.reserve(dims[depth]);
    for (int i = 0; i < dims[depth]; ++i) {
        if constexpr (Depth == 1)
            out.push_back(flat[next++]);
        else
            out.push_back(nestRowMajor<Depth - 1>(flat, dims, next, depth + 1));
    }
    return out;
}

// A block of T. For T = bool the elements are bit-packed. Positions are 32-bit: a block holds fewer than
// 2^31 elements, which `fromNested` and `slice` enforce.
template <typename T>
class TensorBlock {
public:
    // Extent of each dimension, outermost first.
    std::vector<int> dims;
    // strides.back() == 1 and strides[k] == strides[k+1] * dims[k+1].
    std::vector<std::int64_t> strides;
    std::vector<T> elements;

    int dimensionCount() const { return static_cast<int>(dims.size()); }
    int elementCount() const { return static_cast<int>(elements.size()); }

    // A block from a list nested one to six levels deep, row-major. Extents come from the first list at
    // each depth (below an empty list on that path they are 0); every list must hold exactly its depth's
    // extent, else the orthotope error. The shape is checked in full before anything is allocated.
    template <typename Nested>
    static TensorBlock fromNested(const Nested& nested) {
        constexpr int depth = NestingDepth<Nested>::value;
        static_assert(depth >= 1 && depth <= maxContainerDepth, "a block has one to six dimensions");
        TensorBlock block;
        block.dims.assign(depth, 0);
        measure(nested, block.dims, 0);
        std::int64_t count = 1;
        for (int extent : block.dims) {
            count *= extent;
            if (count > std::numeric_limits<int>::max()) throw std::runtime_error(tooLargeMessage);
        }
        if (!fits(nested, block.dims, 0)) throw std::runtime_error(orthotopeMessage);
        block.setRowMajorStrides();
        block.elements.reserve(static_cast<std::size_t>(count));
        copyInto(nested, block.elements);
        return block;
    }

    // The block that fixes dimension dimensions[k] at positions[k] for every k and keeps the others in
    // their order. A request is refused before anything is made when it fixes more dimensions than the
    // source has, when the lists differ in length, when a dimension is out of range or named twice, or
    // when a position lies outside its dimension; the pairs are examined in list order, the dimension of a
    // pair before its position.
    static TensorBlock slice(const TensorBlock& source, const std::vector<int>& dimensions,
                             const std::vector<int>& positions) {
        const int n = source.dimensionCount();
        const int m = n - static_cast<int>(dimensions.size());
        if (m < 0) throw std::runtime_error(sliceTooManyMessage);
        if (dimensions.size() != positions.size()) throw std::runtime_error(sliceSizesMessage);
        IndexSet fixed;
        fixed.reset(n, false);
        std::int64_t base = 0;
        for (std::size_t k = 0; k < dimensions.size(); ++k) {
            const int d = dimensions[k];
            if (d < 0 || d >= n) throw std::runtime_error(sliceDimensionMessage);
            const int p = positions[k];
            if (p < 0 || p >= source.dims[d]) throw std::runtime_error(slicePositionMessage);
            if (!fixed.insert(d)) throw std::runtime_error(sliceRepeatedMessage);
            base += p * source.strides[d];
        }
        TensorBlock block;
        block.dims.assign(m, 0);
        block.strides.assign(m, 0);
        std::vector<int> sourceDimension(m, 0);
        std::int64_t running = 1;
        for (int i = n - 1, j = m - 1; i >= 0; --i) {
            if (fixed.contains(i)) continue;
            block.dims[j] = source.dims[i];
            block.strides[j] = running;
            sourceDimension[j] = i;
            running *= source.dims[i];
            --j;
        }
        block.elements.reserve(static_cast<std::size_t>(running));
        for (std::int64_t k = 0; k < running; ++k) {
            std::int64_t rest = k;
            std::int64_t at = base;
            for (int j = 0; j < m; ++j) {
                const std::int64_t c = rest / block.strides[j];
                rest -= c * block.strides[j];
                at += c * source.strides[sourceDimension[j]];
            }
            block.elements.push_back(source.elements[static_cast<std::size_t>(at)]);
        }
        return block;
    }

    // The same dims and strides over other elements, given in row-major order.
    template <typename U>
    TensorBlock<U> withElements(std::vector<U> newElements) const {
        TensorBlock<U> block;
        block.dims = dims;
        block.strides = strides;
        block.elements = std::move(newElements);
        return block;
    }

    void setRowMajorStrides() {
        strides.assign(dims.size(), 1);
        for (int k = dimensionCount() - 2; k >= 0; --k) strides[k] = strides[k + 1] * dims[k + 1];
    }

private:
    template <typename Nested>
    static void measure(const Nested& list, std::vector<int>& dims, int depth) {
        dims[depth] = static_cast<int>(std::min<std::size_t>(list.size(), std::numeric_limits<int>::max()));
        if constexpr (NestingDepth<Nested>::value > 1)
            if (!list.empty()) measure(list.front(), dims, depth + 1);
    }

    template <typename Nested>
    static bool fits(const Nested& list, const std::vector<int>& dims, int depth) {
        if (list.size() != static_cast<std::size_t>(dims[depth])) return false;
        if constexpr (NestingDepth<Nested>::value > 1)
            for (const auto& inner : list)
                if (!fits(inner, dims, depth + 1)) return false;
        return true;
    }

    template <typename Nested>
    static void copyInto(const Nested& list, std::vector<T>& out) {
        if constexpr (NestingDepth<Nested>::value > 1) {
            for (const auto& inner : list) copyInto(inner, out);
        } else {
            for (const auto& x : list) out.push_back(static_cast<T>(x));
        }
    }
};

// The flat position of an index tuple whose every index lies inside its dimension.
template <typename T>
int flatPosition(const TensorBlock<T>& block, const std::vector<int>& indices) {
    std::int64_t p = 0;
    for (int d = 0; d < block.dimensionCount(); ++d) p += indices[d] * block.strides[d];
    return static_cast<int>(p);
}

}  // namespace Nevora_Impl
