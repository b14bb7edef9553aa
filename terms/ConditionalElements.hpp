#pragma once

#include <algorithm>
#include <vector>

#include "core/Composite.hpp"
#include "core/ConditionSeams.hpp"
#include "core/EnvObject.hpp"
#include "core/Value.hpp"

// The construction that every condition-driven form of an aggregate shares:
// the aggregate is made with no element active (the StartInactive constructor
// of each class sets its own start values and computes nothing); each element
// is registered with its condition and switched on when the condition selects
// it now (or has no condition); the aggregate is placed after its conditions;
// its first value is computed without recording a change. From then on the
// conditions switch the elements through addElement and removeElement.
//
// The connect* functions run these steps on an aggregate made with
// startInactive, one per kind of condition list. A registration that throws
// leaves the function; the aggregate is already registered with its
// environment, which owns it.
namespace Nevora_Impl {

struct StartInactive {};
inline constexpr StartInactive startInactive{};

// Element i becomes active, and subscribed, when entry i of `conditions` is
// null or `selects(condition, i)` (the condition's registration call) is true.
// When a registration throws, every condition that had recorded an earlier
// element of the aggregate forgets the aggregate before the error leaves.
template <class Condition, class Selects>
void switchOnSelected(Collection& aggregate, const std::vector<Condition*>& conditions, Selects selects) {
    int i = 0;
    try {
        for (; i < static_cast<int>(conditions.size()); ++i) {
            Condition* condition = conditions[i];
            if (condition != nullptr && !selects(condition, i)) continue;
            if (!aggregate.activeChildren.insert(i)) continue;
            if (Term* element = aggregate.children[i]; element != nullptr)
                aggregate.subscriberHandles[i] = element->subscribe(&aggregate, i);
        }
    } catch (...) {
        if constexpr (requires(Condition* c) { c->withdraw(&aggregate); }) {
            for (int k = 0; k < i; ++k) {
                Condition* condition = conditions[k];
                const auto seen = conditions.begin() + k;
                if (condition != nullptr && std::find(conditions.begin(), seen, condition) == seen)
                    condition->withdraw(&aggregate);
            }
        }
        throw;
    }
}

// At least one level above, and at least at the stage of, every non-null
// condition; not deterministic when a condition is not.
template <class Condition>
void placeAfter(Collection& aggregate, const std::vector<Condition*>& conditions) {
    aggregate.raiseLevelAndStage(std::vector<EnvObject*>(conditions.begin(), conditions.end()));
    aggregate.updateDeterministic(std::vector<Function*>(conditions.begin(), conditions.end()));
}

// The first value, kept as value and previous value, so that nothing
// propagates.
inline void settleFirstValue(Collection& aggregate) { aggregate.resetValue(aggregate.update(true)); }

// Element i is on while the selector of condition i equals case cases[i].
inline void connectSwitches(Collection& aggregate, const std::vector<SwitchConditional*>& conditions,
                            const std::vector<int>& cases) {
    switchOnSelected(aggregate, conditions, [&](SwitchConditional* condition, int i) {
        return condition->registerItem(&aggregate, i, cases[i]);
    });
    placeAfter(aggregate, conditions);
    settleFirstValue(aggregate);
}

// Element i is on while the selector of condition i equals `caseIndex`.
inline void connectSwitches(Collection& aggregate, const std::vector<SwitchConditional*>& conditions,
                            int caseIndex) {
    switchOnSelected(aggregate, conditions, [&](SwitchConditional* condition, int i) {
        return condition->registerItem(&aggregate, i, caseIndex);
    });
    placeAfter(aggregate, conditions);
    settleFirstValue(aggregate);
}

// Element i is on while the selector of condition i lies in
// [lowers[i], uppers[i]].
inline void connectIntervals(Collection& aggregate, const std::vector<IntervalConditional*>& conditions,
                             const std::vector<double>& lowers, const std::vector<double>& uppers) {
    switchOnSelected(aggregate, conditions, [&](IntervalConditional* condition, int i) {
        return condition->registerItem(&aggregate, i, DataStructures::Value(lowers[i]),
                                       DataStructures::Value(uppers[i]));
    });
    placeAfter(aggregate, conditions);
    settleFirstValue(aggregate);
}

// Element i is on while the selector of condition i lies in [lower, upper].
inline void connectIntervals(Collection& aggregate, const std::vector<IntervalConditional*>& conditions,
                             double lower, double upper) {
    switchOnSelected(aggregate, conditions, [&](IntervalConditional* condition, int i) {
        return condition->registerItem(&aggregate, i, DataStructures::Value(lower), DataStructures::Value(upper));
    });
    placeAfter(aggregate, conditions);
    settleFirstValue(aggregate);
}

// Element i is on while a partition puts item i into `part`: itemConditions
// are the partition's conditions in item order (none null). The aggregate is
// placed after the partition itself; the elements alone decide whether it is
// deterministic.
inline void connectPartition(Collection& aggregate, const std::vector<SwitchConditional*>& itemConditions,
                             int part, const EnvObject& partition) {
    switchOnSelected(aggregate, itemConditions, [&](SwitchConditional* condition, int i) {
        return condition->registerItem(&aggregate, i, part);
    });
    aggregate.raiseLevel(partition.level + 1);
    aggregate.raiseStage(partition.stage);
    settleFirstValue(aggregate);
}

}  // namespace Nevora_Impl
