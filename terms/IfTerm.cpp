/*
 * Keeps the value equal to the selected branch by moving one subscription between the two
 * branches. The constructor's full update subscribes to the condition and the chosen branch. Later
 * updates compare the condition with the remembered choice, swap subscriptions if it flipped, then
 * copy and commit the branch's value.
 */
#include "terms/IfTerm.hpp"

#include <array>

using DataStructures::Value;

namespace Nevora_Impl {
namespace {

constexpr int conditionSlot = 0;
constexpr int thenSlot = 1;
constexpr int otherwiseSlot = 2;

}  // namespace

IfTerm::IfTerm(Env* env, Term* condition, Term* then, Term* otherwise)
    : EnvObject(env), CompositeTerm(env, std::array<Term*, 3>{condition, then, otherwise}, Value(0L), false), branchValue(0L),
      thenSelected(false) {
    resetValue(update(true));
}

void IfTerm::select(int branch) {
    subscriberHandles[branch] = children[branch]->subscribe(this, branch);
    activeChildren.insert(branch);
}

Value IfTerm::update(bool full) {
    const bool condition = children[conditionSlot]->value.toBool();
    if (state == JustActivated) state = Normal;
    if (full) {
        select(conditionSlot);
        thenSelected = condition;
        const int chosen = condition ? thenSlot : otherwiseSlot;
        // The unselected branch has no subscription, and -1 in its handle slot marks that.
        subscriberHandles[condition ? otherwiseSlot : thenSlot] = -1;
        select(chosen);
        branchValue = children[chosen]->value;
    } else {
        const int chosen = condition ? thenSlot : otherwiseSlot;
        if (condition != thenSelected) {
            const int left = condition ? otherwiseSlot : thenSlot;
            // The old handle must be used before the next line overwrites it.
            children[left]->unsubscribe(subscriberHandles[left]);
            subscriberHandles[left] = -1;
            activeChildren.erase(left);
            select(chosen);
            thenSelected = condition;
        }
        // Read even without a flip, since the branch's own value may be what changed.
        branchValue = children[chosen]->value;
    }
    return commitValue(branchValue, !full);
}

Value IfTerm::reevaluate() { return update(false); }

}  // namespace Nevora_Impl
