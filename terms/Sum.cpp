#include "terms/Sum.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

Sum::Sum(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), Collection(env, terms, true), pending(0L), total(0L) {
    resetValue(update(true));
}

Sum::Sum(Env* env, const std::vector<Term*>& terms, StartInactive)
    : EnvObject(env), Collection(env, terms), pending(0L), total(0L) {}

Value Sum::update(bool full) {
    bool recount = fullPassDue(full) || recountDue || !applyCountableChanges([this](int i) {
        ledger.replace(total, children[i]->value, children[i]->previousValue);
    });
    if (!recount) {
        ledger.add(total, pending);
        recount = ledger.lostDigits(total);
    }
    if (recount) {
        recountActive();
        if (state == JustActivated) state = Normal;
    }
    pending = Value(0L);
    recountDue = false;
    return commitValue(total, !full);
}

Value Sum::reevaluate() {
    total = Value(0L);
    ledger.clear();
    for (int i = 0; i < static_cast<int>(children.size()); ++i)
        if (children[i] != nullptr && activeChildren.contains(i)) ledger.add(total, children[i]->value);
    ledger.settle(total);
    pending = Value(0L);
    recountDue = false;
    return commitValue(total, true);
}

void Sum::recountActive() {
    total = Value(0L);
    ledger.clear();
    for (int i : activeChildren)
        if (children[i] != nullptr) ledger.add(total, children[i]->value);
    ledger.settle(total);
}

void Sum::foldIn(int i) { ledger.add(pending, children[i]->value); }

void Sum::takeOut(int i) { ledger.subtract(pending, children[i]->value); }

}  // namespace Nevora_Impl
