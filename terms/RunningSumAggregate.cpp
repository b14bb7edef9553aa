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
    bool recount = fullPassDue(full) || recountDue || !applyCountableChanges([this](int i) {
        replaceOrDouble(total, contribution(children[i]->value), contribution(children[i]->previousValue), ledger);
    });
    if (!recount) {
        addOrDouble(total, pending, ledger);
        recount = ledger.lostDigits(total);
        if (!recount && clampsAtZero_) clampAtZero(total);
    }
    if (recount) {
        total = Value(0L);
        ledger.clear();
        for (int i : activeChildren)
            if (children[i] != nullptr) addOrDouble(total, contribution(children[i]->value), ledger);
        ledger.settle(total);
        if (state == JustActivated) state = Normal;
    }
    return finish(!full);
}

Value RunningSumAggregate::reevaluate() {
    total = Value(0L);
    ledger.clear();
    for (int i = 0; i < static_cast<int>(children.size()); ++i)
        if (children[i] != nullptr && activeChildren.contains(i))
            addOrDouble(total, contribution(children[i]->value), ledger);
    ledger.settle(total);
    return finish(true);
}

Value RunningSumAggregate::finish(bool notify) {
    pending = Value(0L);
    recountDue = false;
    result = statistic(activeChildren.size);
    return commitValue(result, notify);
}

void RunningSumAggregate::foldIn(int i) { addOrDouble(pending, contribution(children[i]->value), ledger); }

void RunningSumAggregate::takeOut(int i) {
    subtractOrDouble(pending, contribution(children[i]->value), ledger);
}

}  // namespace Nevora_Impl
