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
    for (int i = 0; i < count; ++i) {
        work_[i] = sign * children[i + 1]->value.toDouble();
        order_[i] = i;
    }
    int picked = -1;
    const double w = quickSelectWithIndex(work_.data(), count - 1, rank, order_.data(), picked);
    double v;
    if (averageTaken) {
        // The selection leaves the rank smallest values in front of it.
        double taken = 0.0;
        for (int j = 0; j <= rank; ++j) taken += work_[j];
        v = sign * taken / (rank + 1);
    } else {
        v = sign * w;
    }
    result = Value(v);
    position->setValue(Value(static_cast<long>(picked)));
    selected = picked;
}

}  // namespace Nevora_Impl
