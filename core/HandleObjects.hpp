#pragma once

#include <vector>

#include "core/EnvObject.hpp"

// The environment objects behind the result handles other than terms: each
// groups a main-environment object with its per-scenario counterparts. They
// own nothing but their lists (the terms, conditions and sub-models belong to
// the environments), live in their environment's wrapper list and are deleted
// with it. Each is filled once by its builder and never changed afterwards.
namespace Nevora_Impl {

class TermWrapper;
class Partition;
class SwitchConditional;
class IntervalConditional;
class ExtremeSorting;
class LongSorting;
class DoubleSorting;
class LP;
class LUFact;

// The shared header of the handle objects: index, level and stage -1, and an
// attach that appends the object to the wrapper list.
class HandleObject : public EnvObject {
public:
    void attach(Env* e) override;
    // Leaves the wrapper list when the object's construction failed further
    // down (its environment is not releasing it); otherwise nothing.
    ~HandleObject() override;

protected:
    // Appended to env's wrapper list (when env is given).
    explicit HandleObject(Env* env);
};

// A permutation: the terms of its positions, of its inverse, and the decision
// variables the search moves.
class EfficientPermutationWrapper : public HandleObject {
public:
    // Entry j: the element at position j.
    std::vector<TermWrapper*> permutation;
    // Entry v: the position of element v.
    std::vector<TermWrapper*> inverse;
    std::vector<TermWrapper*> variables;

    EfficientPermutationWrapper(Env* env, const std::vector<TermWrapper*>& permutation,
                                const std::vector<TermWrapper*>& inverse, const std::vector<TermWrapper*>& variables);
};

class PartitionWrapper : public HandleObject {
public:
    Partition* mainPartition = nullptr;
    // The single partition of the scenario environment; null without one.
    Partition* scenarioPartition = nullptr;

    explicit PartitionWrapper(Env* env) : HandleObject(env) {}
};

class SwitchConditionWrapper : public HandleObject {
public:
    SwitchConditional* mainCondition = nullptr;
    // One per live scenario, or a single one.
    std::vector<SwitchConditional*> scenarioConditions;

    explicit SwitchConditionWrapper(Env* env) : HandleObject(env) {}
};

class IntervalConditionWrapper : public HandleObject {
public:
    IntervalConditional* mainCondition = nullptr;
    std::vector<IntervalConditional*> scenarioConditions;

    explicit IntervalConditionWrapper(Env* env) : HandleObject(env) {}
};

// Exactly one of the three slots is filled.
class SortingWrapper : public HandleObject {
public:
    ExtremeSorting* extremeSorting = nullptr;
    std::vector<ExtremeSorting*> scenarioExtremeSortings;
    LongSorting* longSorting = nullptr;
    std::vector<LongSorting*> scenarioLongSortings;
    DoubleSorting* doubleSorting = nullptr;
    std::vector<DoubleSorting*> scenarioDoubleSortings;

    explicit SortingWrapper(Env* env) : HandleObject(env) {}
};

class LPWrapper : public HandleObject {
public:
    LP* mainLP = nullptr;
    std::vector<LP*> scenarioLPs;

    explicit LPWrapper(Env* env) : HandleObject(env) {}
};

// An equation system: the main-environment term and its per-scenario copies.
class LUFactWrapper : public HandleObject {
public:
    LUFact* mainSystem = nullptr;
    std::vector<LUFact*> scenarioSystems;

    LUFactWrapper(Env* env, LUFact* mainSystem, const std::vector<LUFact*>& scenarioSystems)
        : HandleObject(env), mainSystem(mainSystem), scenarioSystems(scenarioSystems) {}
};

}  // namespace Nevora_Impl
