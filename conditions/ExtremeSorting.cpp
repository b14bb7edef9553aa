/*
 * Keeps keys, order and positions as one arrangement, which the partial sorts permute and
 * writeOutputs publishes. A reevaluation reads every child anew with defined keys in front. An
 * update patches changed keys where they stand and sorts again only if the front could differ.
 */
#include "conditions/ExtremeSorting.hpp"

#include "core/Sorting.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

ExtremeSorting::ExtremeSorting(Env* env, const std::vector<Term*>& terms, int topNumber, bool maximize)
    : EnvObject(env), SortingTerm(env, terms), topNumber(topNumber), maximize(maximize), keys(count), order(count),
      positions(count) {
    reevaluate();
}

Value ExtremeSorting::reevaluate() {
    partialSort(arrangeDefinedFirst(keys.data(), order.data(), [this](int i) { return childValue(i); }));
    writeOutputs();
    changedChildren.clear();
    return result;
}

Value ExtremeSorting::update(bool full) {
    const bool activated = takeActivation();
    if (full || activated || changedChildren.size() > 2 || topNumber < 1 || topNumber > count || undefinedInvolved())
        return reevaluate();

    // Read before the loop, which may overwrite the key at this position.
    const double threshold = keys[topNumber - 1];
    bool resort = false;
    for (int child : changedChildren) {
        const double v = childValue(child);
        const int p = positions[child];
        // With topNumber 2 and front keys 1 and 3, a child behind them that moves to 2 forces a
        // sort; one that moves to 3 does not.
        if (p < topNumber || (maximize ? v > threshold : v < threshold)) resort = true;
        keys[p] = v;
        sortedValues[p]->setValue(Value(v));
    }
    if (resort) {
        // No undefined child is involved on this path, so all count keys take part.
        partialSort(count);
        writeOutputs();
    }
    changedChildren.clear();
    return result;
}

void ExtremeSorting::partialSort(int defined) {
    if (maximize)
        selectWithIndex(keys.data(), 0, defined - 1, order.data(), topNumber);
    else
        partialSortWithIndex(keys.data(), 0, defined - 1, order.data(), topNumber);
}

void ExtremeSorting::writeOutputs() {
    for (int k = 0; k < count; ++k) {
        writePosition(k, Value(keys[k]), order[k]);
        positions[order[k]] = k;
    }
}

}  // namespace Nevora_Impl
