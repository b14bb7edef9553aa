#pragma once

#include <cstddef>
#include <vector>

namespace Nevora_Impl {

// Room for one more element in each of the lists, made before any of them changes. Lists that grow
// together (parallel lists, an index and what it indexes) then either all take their new element or, when
// memory runs out, none does: a push_back within the capacity cannot fail. Grows by doubling, as push_back
// would.
template <typename... Lists>
void makeRoomForOne(Lists&... lists) {
    auto one = [](auto& list) {
        if (list.size() == list.capacity()) list.reserve(list.empty() ? std::size_t{4} : 2 * list.size());
    };
    (one(lists), ...);
}

}  // namespace Nevora_Impl
