#pragma once

#include <vector>

// Conditions, partitions, conditional aggregates and Boolean indicators. The
// same rules as the model-building operations of builders/EnvBuilders.hpp;
// the operands' checks are the facade's.
namespace Nevora_Impl {

class Env;
class TermWrapper;
class SwitchConditionWrapper;
class IntervalConditionWrapper;
class PartitionWrapper;

// list: the selector, then the case terms. The class follows
// chooseSwitchCondition; the scenario conditions are of the same class.
SwitchConditionWrapper* makeSwitchCondition(Env& env, const std::vector<TermWrapper*>& list);
IntervalConditionWrapper* makeIntervalCondition(Env& env, TermWrapper* selector);
// The aggregate of `code` whose element i counts while condition i
// selects its case (or lies in its bounds): main aggregate, then one per
// live scenario, or a single one when every term is deterministic and
// every condition has one scenario condition. A case must lie among the
// condition's cases.
TermWrapper* makeSwitchAggregate(Env& env, unsigned code, const std::vector<TermWrapper*>& terms,
                                 const std::vector<SwitchConditionWrapper*>& conditions, const std::vector<int>& cases);
TermWrapper* makeSwitchAggregate(Env& env, unsigned code, const std::vector<TermWrapper*>& terms,
                                 const std::vector<SwitchConditionWrapper*>& conditions, int caseIndex);
TermWrapper* makeIntervalAggregate(Env& env, unsigned code, const std::vector<TermWrapper*>& terms,
                                   const std::vector<IntervalConditionWrapper*>& conditions,
                                   const std::vector<double>& lowers, const std::vector<double>& uppers);
TermWrapper* makeIntervalAggregate(Env& env, unsigned code, const std::vector<TermWrapper*>& terms,
                                   const std::vector<IntervalConditionWrapper*>& conditions, double lower,
                                   double upper);
// Element i counts while item i lies in `part` (0 .. parts-1); at least
// one term per item.
TermWrapper* makePartitionAggregate(Env& env, unsigned code, const std::vector<TermWrapper*>& terms,
                                    PartitionWrapper* partition, int part);
// Indicators: true while the item lies in the part, the condition
// selects the case, or the selector lies in [low, high].
TermWrapper* makeBoolean(Env& env, PartitionWrapper* partition, int item, int part);
TermWrapper* makeBoolean(Env& env, SwitchConditionWrapper* condition, int caseIndex);
TermWrapper* makeBoolean(Env& env, IntervalConditionWrapper* condition, double low, double high);
// A partition of `items` items into `parts` (>= 2) parts, here and in the
// scenario environment, with one categorical search variable per item.
PartitionWrapper* addPartition(Env& env, int parts, int items);
// The same, with item i starting in part init[i] (one valid part per item).
PartitionWrapper* addInitializedPartition(Env& env, int parts, int items, const std::vector<int>& init);
// New wrappers over the item variables (main and scenario), in item
// order; every call makes new ones.
std::vector<TermWrapper*> partitionItemVariables(Env& env, PartitionWrapper* partition);
// One new wrapper, over item `item` (0 .. items-1).
TermWrapper* partitionItemVariable(Env& env, PartitionWrapper* partition, int item);

}  // namespace Nevora_Impl
