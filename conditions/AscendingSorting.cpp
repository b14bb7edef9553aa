#include "conditions/AscendingSorting.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

template <typename Key>
AscendingSorting<Key>::AscendingSorting(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), SortingTerm(env, terms), keys(count), order(count) {
    changedSet.reset(count, false);
}

template <typename Key>
Value AscendingSorting<Key>::reevaluate() {
    const int defined = arrangeDefinedFirst(keys.data(), order.data(), [this](int i) { return keyOf(i); });
    sortRun(defined, keys.data(), order.data(), false);
    writeOutputs(0, count - 1);
    changedChildren.clear();
    return result;
}

template <typename Key>
Value AscendingSorting<Key>::update(bool full) {
    const bool activated = takeActivation();
    if (full || activated || static_cast<int>(changedChildren.size()) > count / 3 || undefinedInvolved())
        return reevaluate();

    // The changed children, each once in the order of their first report,
    // sorted among themselves in front; the unchanged ones behind them in
    // their previous order.
    std::vector<Key> runKeys(count);
    std::vector<int> runSlots(count);
    changedSet.clear();
    int changed = 0;
    for (int slot : changedChildren) {
        if (!changedSet.insert(slot)) continue;
        runKeys[changed] = keyOf(slot);
        runSlots[changed] = slot;
        ++changed;
    }
    sortRun(changed, runKeys.data(), runSlots.data(), false);
    int tail = changed;
    for (int k = 0; k < count; ++k) {
        if (changedSet.contains(order[k])) continue;
        runKeys[tail] = keys[k];
        runSlots[tail] = order[k];
        ++tail;
    }

    // Merge the two ascending runs; an unchanged head is taken only when it
    // is strictly smaller. Outside the positions whose key or child the
    // merge changed, every output already shows what a write would store,
    // so only that span is written.
    int a = 0;
    int b = changed;
    int firstMoved = count;
    int lastMoved = -1;
    for (int k = 0; k < count; ++k) {
        const bool takeUnchanged = a == changed || (b < count && runKeys[b] < runKeys[a]);
        const int from = takeUnchanged ? b++ : a++;
        if (keys[k] != runKeys[from] || order[k] != runSlots[from]) {
            if (firstMoved == count) firstMoved = k;
            lastMoved = k;
        }
        keys[k] = runKeys[from];
        order[k] = runSlots[from];
    }
    writeOutputs(firstMoved, lastMoved);
    changedChildren.clear();
    return result;
}

template <typename Key>
void AscendingSorting<Key>::writeOutputs(int first, int last) {
    for (int k = first; k <= last; ++k) writePosition(k, Value(keys[k]), order[k]);
}

template class AscendingSorting<long>;
template class AscendingSorting<double>;

}  // namespace Nevora_Impl
