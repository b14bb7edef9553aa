#pragma once

#include <vector>

#include "conditions/AscendingSorting.hpp"

namespace Nevora_Impl {

// Sorts its children by their values rounded to the nearest integer (halves
// away from zero), ascending, as 64-bit integers with a radix sort; the
// sorted values are longs. The key passes through a double, so integers
// beyond 2^53 in magnitude are sorted (and shown) as their nearest double.
// In a full pass equal non-negative keys keep their list order and equal
// negative keys come out in reverse list order.
class LongSorting : public AscendingSorting<long> {
public:
    LongSorting(Env* env, const std::vector<Term*>& terms);

protected:
    long keyOf(int slot) const override;
    void sortRun(int m, long keys[], int slots[], bool fillSlots) override;
};

}  // namespace Nevora_Impl
