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
        moved.note(children[i]->value);
        moved.note(children[i]->previousValue);
        total += children[i]->value - children[i]->previousValue;
    });
    if (!recount) {
        total += pending;
        recount = moved.lostDigits(total);
    }
    if (recount) {
        total = Value(0L);
        for (int i : activeChildren)
            if (children[i] != nullptr) total += children[i]->value;
        if (state == JustActivated) state = Normal;
    }
    pending = Value(0L);
    recountDue = false;
    moved.clear();
    return commitValue(total, !full);
}

Value Sum::reevaluate() {
    total = Value(0L);
    for (int i = 0; i < static_cast<int>(children.size()); ++i)
        if (children[i] != nullptr && activeChildren.contains(i)) total += children[i]->value;
    pending = Value(0L);
    recountDue = false;
    moved.clear();
    return commitValue(total, true);
}

void Sum::foldIn(int i) {
    pending += children[i]->value;
    moved.note(children[i]->value);
}

void Sum::takeOut(int i) {
    pending -= children[i]->value;
    moved.note(children[i]->value);
}

}  // namespace Nevora_Impl
