#pragma once

#include <functional>
#include <vector>

#include "core/Composite.hpp"
#include "core/Value.hpp"

// What the term graph and the aggregates rely on from the conditions: the
// registration calls through which an aggregate ties an element to a
// condition, and the withdrawal of an aggregate whose construction failed.
// The concrete conditions (conditions/SwitchConditionals.hpp,
// conditions/IntervalConditionals.hpp) and the partition structure
// (conditions/Partition.hpp) implement them.
//
// An aggregate places itself at least one level above, and at least at the
// stage of, each of its conditions (Composite::raiseLevelAndStage), and stops
// being deterministic when a condition is not (Collection::updateDeterministic).
// So the update queue runs every condition before the aggregates it switches.
namespace Nevora_Impl {

// Names the registered aggregates that a withdrawal takes back.
using DiscardedAggregates = std::function<bool(const DynamicCompositeTerm*)>;

// A condition over a selector (child 0) and case terms (children 1..n) that
// keeps every registered element switched on exactly while the selector equals
// the value of its case.
class SwitchConditional : public Function {
public:
    using Function::Function;

    // Records (aggregate, item) under case `caseIndex` and answers whether the
    // element is on now (selector equal to the case value within the global
    // tolerance); the caller switches it on at once when true. From then on the
    // condition calls removeElement(item) / addElement(item) on the aggregate
    // whenever the selector leaves / enters the case. A case outside the
    // condition's cases (negative, or at or above their number) records
    // nothing and throws std::runtime_error "Conditional aggregator tied to a
    // case of a switch condition that exceeds the number of cases for that
    // condition!\n". A Boolean term registers itself with item -1.
    virtual bool registerItem(DynamicCompositeTerm* aggregate, int item, int caseIndex) = 0;

    // Forgets every registration of the aggregates that `discarded` names,
    // which are being discarded (an aggregate whose construction failed after
    // some of its elements had registered, or the aggregates of a build that
    // is taken back). The other registrations keep their order.
    virtual void withdraw(const DiscardedAggregates& discarded) = 0;
};

// A condition over one selector that keeps every registered element switched
// on exactly while the selector lies within the element's bounds.
class IntervalConditional : public Function {
public:
    using Function::Function;

    // When upper < lower (Value order) nothing is recorded and the answer is
    // false. Otherwise records (aggregate, item, lower, upper) and answers
    // whether the selector is neither below lower nor above upper now; from
    // then on the condition switches the element as the selector leaves or
    // enters the interval.
    virtual bool registerItem(DynamicCompositeTerm* aggregate, int item, const DataStructures::Value& lower,
                              const DataStructures::Value& upper) = 0;

    // As for switch conditions.
    virtual void withdraw(const DiscardedAggregates& discarded) = 0;
};

}  // namespace Nevora_Impl
