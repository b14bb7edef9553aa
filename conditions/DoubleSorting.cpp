/*
 * Sorts a run of double keys with an index quicksort that permutes the slots alongside, first
 * numbering them 0 to m-1 when fillSlots asks.
 */
#include "conditions/DoubleSorting.hpp"

#include "core/Sorting.hpp"

namespace Nevora_Impl {

DoubleSorting::DoubleSorting(Env* env, const std::vector<Term*>& terms) : EnvObject(env), AscendingSorting(env, terms) {
    update(true);
}

void DoubleSorting::sortRun(int m, double keys[], int slots[], bool fillSlots) {
    if (fillSlots)
        for (int i = 0; i < m; ++i) slots[i] = i;
    quickSortWithIndex(keys, 0, m - 1, slots);
}

}  // namespace Nevora_Impl
