#pragma once

#include "core/Composite.hpp"
#include "core/ConditionSeams.hpp"
#include "core/Value.hpp"

namespace Nevora_Impl {

// True while a condition selects it, false otherwise: the indicator of a
// switch-condition case or of an interval of an interval condition. It
// registers itself with the condition as element -1, and the condition
// switches it with the calls it uses for aggregate elements, so the term
// evaluates no comparison of its own. Its value is a bool and always defined.
class Boolean : public DynamicCompositeTerm {
public:
    // Whether the condition selects the term: recorded by every switch call
    // (also while deactivated) and published by the next update.
    DataStructures::Value active;

    // True while the selector of `condition` equals case `index`.
    Boolean(Env* env, SwitchConditional* condition, int index);
    // True while a partition puts an item into `part`: itemCondition is that
    // item's condition. Deterministic whatever the condition.
    struct PartitionPart {
        SwitchConditional* itemCondition;
        int part;
    };
    Boolean(Env* env, PartitionPart where);
    // True while the selector of `condition` lies in [low, high]; never true
    // when high < low.
    Boolean(Env* env, IntervalConditional* condition, const DataStructures::Value& low,
            const DataStructures::Value& high)
        : Boolean(env) {
        settle(condition->registerItem(this, -1, low, high), *condition, true);
    }

    // Publishes `active` and always propagates, also when `full`.
    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

    // Called by the condition when its selection of the term ends or begins;
    // the element index (-1) is not looked at.
    void removeElement(int i) override;
    void addElement(int i) override;

    // The construction steps around the registration call, for the forms
    // built on a condition of another kind: make the term with Boolean(env),
    // register it as element -1, then settle with the answer.
    explicit Boolean(Env* env);
    // Takes the registration's answer as the value (without a change) and
    // places the term after the condition; `inheritDeterminism` makes it
    // non-deterministic with a non-deterministic condition.
    void settle(bool selected, const Function& condition, bool inheritDeterminism);

private:
    void record(bool selected);
};

}  // namespace Nevora_Impl
