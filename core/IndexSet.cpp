#include "core/IndexSet.hpp"

namespace Nevora_Impl {

void IndexSet::reset(int n, bool full) {
    size = 0;
    capacity = n;
    if (n <= 0) {
        position.clear();
        items.clear();
        return;
    }
    position.assign(n, -1);
    items.assign(n, 0);
    if (full) {
        for (int k = 0; k < n; ++k) {
            items[k] = k;
            position[k] = k;
        }
        size = n;
    }
}

void IndexSet::clear() {
    for (int k = 0; k < size; ++k) position[items[k]] = -1;
    size = 0;
}

}  // namespace Nevora_Impl
