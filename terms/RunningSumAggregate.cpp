#include "terms/RunningSumAggregate.hpp"

#include "terms/OverflowSafeSum.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

RunningSumAggregate::RunningSumAggregate(Env* env, const std::vector<Term*>& terms, bool clampsAtZero)
    : EnvObject(env), Collection(env, terms, true), pending(0L), total(0L), result(0L), clampsAtZero_(clampsAtZero) {}

RunningSumAggregate::RunningSumAggregate(Env* env, const std::vector<Term*>& terms, bool clampsAtZero,
                                         StartInactive)
    : EnvObject(env), Collection(env, terms), pending(0L), total(0L), result(0L), clampsAtZero_(clampsAtZero) {}

Value RunningSumAggregate::update(bool full) {
    // Switched-off elements count too: see the class comment.
    const bool recount = fullPassDue(full) || recountDue || !applyFiniteChanges([this](int i) {
        addOrDouble(total,
                    differenceOrDouble(contribution(children[i]->value), contribution(children[i]->previousValue)));
    });
    if (!recount) {
        addOrDouble(total, pending);
        if (clampsAtZero_) clampAtZero(total);
    } else {
        total = Value(0L);
        for (int i : activeChildren)
            if (children[i] != nullptr) addOrDouble(total, contribution(children[i]->value));
        if (state == JustActivated) state = Normal;
    }
    return finish(!full);
}

Value RunningSumAggregate::reevaluate() {
    total = Value(0L);
    for (int i = 0; i < static_cast<int>(children.size()); ++i)
        if (children[i] != nullptr && activeChildren.contains(i)) addOrDouble(total, contribution(children[i]->value));
    return finish(true);
}

Value RunningSumAggregate::finish(bool notify) {
    pending = Value(0L);
    recountDue = false;
    result = statistic(activeChildren.size);
    return commitValue(result, notify);
}

void RunningSumAggregate::foldIn(int i) { addOrDouble(pending, contribution(children[i]->value)); }

void RunningSumAggregate::takeOut(int i) {
    addOrDouble(pending, differenceOrDouble(Value(0L), contribution(children[i]->value)));
}

}  // namespace Nevora_Impl
