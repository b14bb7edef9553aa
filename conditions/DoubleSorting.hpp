#pragma once

#include <vector>

#include "conditions/AscendingSorting.hpp"

namespace Nevora_Impl {

// Sorts its children by their values as doubles, ascending, with a quicksort
// whose pivots come from the thread's generator: equal keys end in no
// defined order, and every sort of more than eleven keys advances that
// generator.
class DoubleSorting : public AscendingSorting<double> {
public:
    DoubleSorting(Env* env, const std::vector<Term*>& terms);

protected:
    double keyOf(int slot) const override { return childValue(slot); }
    void sortRun(int m, double keys[], int slots[], bool fillSlots) override;
};

}  // namespace Nevora_Impl
