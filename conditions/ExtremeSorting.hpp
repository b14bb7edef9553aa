#pragma once

#include <vector>

#include "conditions/SortingTerm.hpp"

namespace Nevora_Impl {

// Orders only the first `topNumber` positions: they hold the topNumber
// smallest values ascending (the largest descending with `maximize`); the
// positions behind them hold the other values in no defined order, and the
// permutation outputs describe exactly that arrangement. Keys and sorted
// values are doubles. The partial sorts draw their pivots from the
// thread's generator.
//
// An update with at most two changed children works in place: each changed
// value is written at its current position, and the partial sort runs again
// over the stored arrangement only when a changed child stood in front, or
// its new value passes the topNumber-th extreme read before the changes
// (strictly smaller, or strictly larger with maximize). Otherwise only that
// child's sorted-value output moves. More changes make a full pass.
//
// Undefined keys stand behind the others (SortingTerm); while any child is
// undefined, or becomes so, every update is a full pass.
//
// The builder keeps 1 <= topNumber <= n; with any other count every update is
// a full pass, which then orders nothing (topNumber <= 0) or everything.
class ExtremeSorting : public SortingTerm {
public:
    int topNumber;
    bool maximize;
    // keys[k]: the key at position k.
    std::vector<double> keys;
    // order[k]: the child at position k.
    std::vector<int> order;
    // positions[i]: the position of child i (the inverse of order).
    std::vector<int> positions;

    ExtremeSorting(Env* env, const std::vector<Term*>& terms, int topNumber, bool maximize);

    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

private:
    // Over the first `defined` positions, where the defined keys stand.
    void partialSort(int defined);
    void writeOutputs();
};

}  // namespace Nevora_Impl
