#pragma once

#include <type_traits>
#include <vector>

// Lists nested a fixed number of levels deep, as the interface takes them (constants, tensors and canvases
// from nested lists) and the containers lay them out.
namespace Nevora_Impl {

// How many levels of std::vector surround the element type: NestingDepth<std::vector<std::vector<T>>> is 2.
template <typename T>
struct NestingDepth : std::integral_constant<int, 0> {};
template <typename T>
struct NestingDepth<std::vector<T>> : std::integral_constant<int, 1 + NestingDepth<T>::value> {};

// The innermost element type of a nested std::vector.
template <typename T>
struct NestedElement {
    using type = T;
};
template <typename T>
struct NestedElement<std::vector<T>> {
    using type = typename NestedElement<T>::type;
};

// T inside Depth levels of std::vector.
template <typename T, int Depth>
struct NestedVectorOf {
    using type = std::vector<typename NestedVectorOf<T, Depth - 1>::type>;
};
template <typename T>
struct NestedVectorOf<T, 0> {
    using type = T;
};
template <typename T, int Depth>
using NestedVector = typename NestedVectorOf<T, Depth>::type;

}  // namespace Nevora_Impl
