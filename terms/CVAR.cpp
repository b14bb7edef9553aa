/*
 * Averages the tail picked by the selection of the base class, with its own rule for the rank. The
 * argument of update decides only whether the commit notifies.
 */
#include "terms/CVAR.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

CVAR::CVAR(Env* env, const std::vector<Term*>& children, bool largest)
    : EnvObject(env), OrderSelection(env, children, largest) {
    resetValue(update(true));
}

int CVAR::clampedRank(double rounded) const {
    double k = rounded > 0.0 ? rounded : 1.0;
    // Clamped as a double, before the cast, so a huge rank cannot overflow the int. With 3
    // elements rank 0 becomes 1 and rank 5 becomes 2; with one element the upper bound wins and
    // gives 0.
    if (k >= count) k = count - 1;
    return static_cast<int>(k);
}

Value CVAR::update(bool full) {
    if (state == JustActivated) state = Normal;
    select(true);
    return commitValue(result, !full);
}

Value CVAR::reevaluate() {
    select(true);
    return commitValue(result, true);
}

}  // namespace Nevora_Impl
