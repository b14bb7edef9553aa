#pragma once

#include <algorithm>
#include <cstddef>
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
// startInactive, one per kind of condition list. A step that throws leaves
// the function after every condition has forgotten the aggregate, so that
// the caller can discard it without a condition pointing to it.
namespace Nevora_Impl {

struct StartInactive {};
inline constexpr StartInactive startInactive{};

// Every distinct non-null condition among the first `count` forgets the
// aggregate (which is being discarded).
template <class Condition>
void forgetAggregate(Collection& aggregate, const std::vector<Condition*>& conditions, std::size_t count) {
    if constexpr (requires(Condition* c) { c->withdraw([](const DynamicCompositeTerm*) { return false; }); }) {
        const DiscardedAggregates discarded = [&aggregate](const DynamicCompositeTerm* a) { return a == &aggregate; };
        for (std::size_t k = 0; k < count && k < conditions.size(); ++k) {
            Condition* condition = conditions[k];
            const auto seen = conditions.begin() + static_cast<std::ptrdiff_t>(k);
            if (condition != nullptr && std::find(conditions.begin(), seen, condition) == seen)
                condition->withdraw(discarded);
        }
    }
}

// Element i becomes active, and subscribed, when entry i of `conditions` is
// null or `selects(condition, i)` (the condition's registration call) is true.
// When a registration or a subscription throws, every condition that had
// recorded an element of the aggregate forgets the aggregate before the error
// leaves (the condition of the element at hand too: its registration may have
// gone through before the subscription failed).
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
        forgetAggregate(aggregate, conditions, static_cast<std::size_t>(i) + 1);
        throw;
    }
}

// The steps after the registrations (placement, first value): when one of
// them throws, every condition forgets the aggregate before the error leaves.
template <class Condition, class Steps>
void finishConnected(Collection& aggregate, const std::vector<Condition*>& conditions, Steps steps) {
    try {
        steps();
    } catch (...) {
        forgetAggregate(aggregate, conditions, conditions.size());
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
    finishConnected(aggregate, conditions, [&] {
        placeAfter(aggregate, conditions);
        settleFirstValue(aggregate);
    });
}

// Element i is on while the selector of condition i equals `caseIndex`.
inline void connectSwitches(Collection& aggregate, const std::vector<SwitchConditional*>& conditions,
                            int caseIndex) {
    switchOnSelected(aggregate, conditions, [&](SwitchConditional* condition, int i) {
        return condition->registerItem(&aggregate, i, caseIndex);
    });
    finishConnected(aggregate, conditions, [&] {
        placeAfter(aggregate, conditions);
        settleFirstValue(aggregate);
    });
}

// Element i is on while the selector of condition i lies in
// [lowers[i], uppers[i]].
inline void connectIntervals(Collection& aggregate, const std::vector<IntervalConditional*>& conditions,
                             const std::vector<double>& lowers, const std::vector<double>& uppers) {
    switchOnSelected(aggregate, conditions, [&](IntervalConditional* condition, int i) {
        return condition->registerItem(&aggregate, i, DataStructures::Value(lowers[i]),
                                       DataStructures::Value(uppers[i]));
    });
    finishConnected(aggregate, conditions, [&] {
        placeAfter(aggregate, conditions);
        settleFirstValue(aggregate);
    });
}

// Element i is on while the selector of condition i lies in [lower, upper].
inline void connectIntervals(Collection& aggregate, const std::vector<IntervalConditional*>& conditions,
                             double lower, double upper) {
    switchOnSelected(aggregate, conditions, [&](IntervalConditional* condition, int i) {
        return condition->registerItem(&aggregate, i, DataStructures::Value(lower), DataStructures::Value(upper));
    });
    finishConnected(aggregate, conditions, [&] {
        placeAfter(aggregate, conditions);
        settleFirstValue(aggregate);
    });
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
    finishConnected(aggregate, itemConditions, [&] {
        aggregate.raiseLevel(partition.level + 1);
        aggregate.raiseStage(partition.stage);
        settleFirstValue(aggregate);
    });
}

}  // namespace Nevora_Impl
