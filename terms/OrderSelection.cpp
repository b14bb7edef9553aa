#include "terms/OrderSelection.hpp"

#include <algorithm>
#include <cmath>

#include "core/SortRoutines.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

OrderSelection::OrderSelection(Env* env, const std::vector<Term*>& children, bool largest)
    : EnvObject(env), CompositeTerm(env, children, Value(0L), true),
      count(std::max(0, static_cast<int>(children.size()) - 1)), position(nullptr), selected(-1),
      largest(largest), result(0L), work_(count), order_(count) {
    position = new MutableData(env, level + 1, stage, Value(0L));
    // The position varies with the scenarios exactly when the selection does; a handle over it must not
    // be taken for deterministic, or a list aggregate over it would read only one scenario.
    position->deterministic = deterministic;
}

void OrderSelection::select(bool averageTaken) {
    if (count == 0) {
        result = Value(0.0);
        result.undefined = 1;
        selected = -1;
        position->setValue(Value(-1L));
        return;
    }
    const int rank = clampedRank(std::round(children[0]->value.toDouble()));
    const double sign = largest ? -1.0 : 1.0;
    int defined = 0;
    for (int i = 0; i < count; ++i) {
        const Value& element = children[i + 1]->value;
        if (element.isUndefined()) continue;
        work_[defined] = sign * element.toDouble();
        order_[defined++] = i;
    }
    undefinedElements = count - defined;
    if (rank >= defined) {
        // The rank falls among the undefined elements, which stand behind the others in element order.
        int picked = -1;
        for (int i = 0, k = defined; i < count; ++i) {
            if (!children[i + 1]->value.isUndefined()) continue;
            if (k++ == rank) {
                picked = i;
                break;
            }
        }
        result = withFlag(children[picked + 1]->value, 1);
        position->setValue(Value(static_cast<long>(picked)));
        selected = picked;
        return;
    }
    int picked = -1;
    const double w = quickSelectWithIndex(work_.data(), defined - 1, rank, order_.data(), picked);
    double v;
    if (averageTaken) {
        // The selection leaves the rank smallest values in front of it.
        double taken = 0.0;
        for (int j = 0; j <= rank; ++j) taken += work_[j];
        v = sign * taken / (rank + 1);
    } else {
        v = sign * w;
    }
    result = withFlag(Value(v), children[0]->value.undefined == 1 ? 1 : 0);
    position->setValue(Value(static_cast<long>(picked)));
    selected = picked;
}

}  // namespace Nevora_Impl
