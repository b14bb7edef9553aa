#pragma once

#include <concepts>

#include "core/DialecticVariable.hpp"

namespace Nevora_Impl {

// The kinds of decision variables as the moves see them, one tag type each, so
// that a move names the kinds it handles and a kind it forgets fails to compile.
struct NumberKind {};             // continuous: any number within the bounds
struct WholeNumberKind {};        // integer: a whole number within the bounds
struct ListedKind {};             // enumerated: one of its listed values (categories, partition items)
struct PermutationMemberKind {};  // member of a permutation: holds the element at its position
struct ConvexComponentKind {};    // component of a convex combination

// For one handler of several kinds: [&](OneOf<NumberKind, ConvexComponentKind> auto) { ... }.
template <class Kind, class... Kinds>
concept OneOf = (std::same_as<Kind, Kinds> || ...);

// The handlers of a visit, one per kind or group of kinds.
template <class... Handlers>
struct KindHandlers : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
KindHandlers(Handlers...) -> KindHandlers<Handlers...>;

// Calls visitor with the tag of v's kind and returns what it returns. The one
// place where the search switches on a variable's kind.
template <class Visitor>
decltype(auto) visitKind(const Dialectic::Variable& v, Visitor&& visitor) {
    switch (v.kind) {
        case Dialectic::integerKind:
            return visitor(WholeNumberKind{});
        case Dialectic::enumeratedKind:
            return visitor(ListedKind{});
        case Dialectic::permutationKind:
            return visitor(PermutationMemberKind{});
        case Dialectic::convexKind:
            return visitor(ConvexComponentKind{});
        default:  // continuousKind: the environment creates no other kind
            return visitor(NumberKind{});
    }
}

}  // namespace Nevora_Impl
