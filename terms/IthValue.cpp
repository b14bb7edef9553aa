/*
 * Delivers the element of a given rank and avoids a new selection when the rank provably still
 * belongs to the same element. An update first tries that check on a short change list; otherwise
 * the inherited select() refreshes the result, which is then committed.
 */
#include "terms/IthValue.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

IthValue::IthValue(Env* env, const std::vector<Term*>& children, bool largest)
    : EnvObject(env), OrderSelection(env, children, largest) {
    resetValue(update(true));
}

int IthValue::clampedRank(double rounded) const {
    // Written negated so that NaN also gives 0 instead of reaching the cast. With count 5, rank
    // 7.0 gives 4.
    if (!(rounded > 0.0)) return 0;
    if (rounded >= count - 1) return count - 1;
    return static_cast<int>(rounded);
}

bool IthValue::rankKept() const {
    if (selected < 0 || undefinedElements > 0 || result.isUndefined()) return false;
    const double s = children[selected + 1]->value.toDouble();
    int crossings = 0;
    for (int slot : changedChildren) {
        if (slot == 0 || slot == selected + 1) return false;
        if (children[slot]->value.isUndefined()) return false;
        const double before = children[slot]->previousValue.toDouble();
        const double now = children[slot]->value.toDouble();
        if (s == before || s == now) return false;
        if (before < s) {
            if (now > s) ++crossings;
        } else if (now < s) {
            --crossings;
        }
    }
    // With selected value 5, changes 3 to 7 and 8 to 2 cancel out, so as many elements as before
    // lie below it.
    return crossings == 0;
}

Value IthValue::update(bool full) {
    if (!full && state != JustActivated && changedChildren.size() <= 4 && rankKept()) {
        changedChildren.clear();
        storeValue(result);
        return value;
    }
    if (state == JustActivated) state = Normal;
    select(false);
    return commitValue(result, !full);
}

Value IthValue::reevaluate() {
    select(false);
    return commitValue(result, true);
}

}  // namespace Nevora_Impl
