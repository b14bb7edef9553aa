/*
 * Feeds the inherited ascending sort with rounded long keys and the routine that sorts them.
 */
#include "conditions/LongSorting.hpp"

#include "core/Sorting.hpp"

namespace Nevora_Impl {

LongSorting::LongSorting(Env* env, const std::vector<Term*>& terms) : EnvObject(env), AscendingSorting(env, terms) {
    // Replaces the zeros SortingTerm's constructor put in the outputs.
    update(true);
}

long LongSorting::keyOf(int slot) const { return DataStructures::Value(childValue(slot)).rounded().longRef(); }

void LongSorting::sortRun(int m, long keys[], int slots[], bool fillSlots) {
    sortLongsWithIndex(m, keys, slots, fillSlots);
}

}  // namespace Nevora_Impl
