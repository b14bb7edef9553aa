/*
 * Keeps the latest answer of a condition in active and publishes it as the term's value.
 * Construction registers with the condition and settles the answer silently; later switch calls go
 * through record, which schedules the update that propagates.
 */
#include "terms/Boolean.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

Boolean::Boolean(Env* env) : EnvObject(env), DynamicCompositeTerm(env, {}, Value(0L), true), active(false) {}

// The delegated constructor has finished by the time of the registration, so the destructor runs
// if that throws.
Boolean::Boolean(Env* env, SwitchConditional* condition, int index) : Boolean(env) {
    // A case beyond the condition's cases throws out of the registration.
    settle(condition->registerItem(this, -1, index), *condition, true);
}

Boolean::Boolean(Env* env, PartitionPart where) : Boolean(env) {
    settle(where.itemCondition->registerItem(this, -1, where.part), *where.itemCondition, false);
}

void Boolean::settle(bool selected, const Function& condition, bool inheritDeterminism) {
    active = Value(selected);
    resetValue(active);
    // One level above the condition, so that the term comes after it: a condition at level 4 puts
    // the term at level 5 or higher.
    raiseLevel(condition.level + 1);
    raiseStage(condition.stage);
    if (inheritDeterminism && !condition.deterministic) deterministic = false;
}

Value Boolean::update(bool) {
    if (state == JustActivated) state = Normal;
    storeValue(active);
    propagate();
    return value;
}

Value Boolean::reevaluate() { return update(false); }

void Boolean::record(bool selected) {
    active = Value(selected);
    // In any other state the answer is only stored, and the next update publishes it.
    if (state == Normal) scheduleSelf();
}

void Boolean::removeElement(int) { record(false); }

void Boolean::addElement(int) { record(true); }

}  // namespace Nevora_Impl
