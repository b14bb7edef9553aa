// Conditions, partitions, conditional aggregates and Boolean indicators: the
// main-environment object, its scenario counterparts, and the handle object
// or wrapper that groups them.

#include "builders/ConditionBuilders.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "conditions/IntervalConditionals.hpp"
#include "conditions/Partition.hpp"
#include "conditions/SwitchConditionals.hpp"
#include "core/Env.hpp"
#include "core/HandleObjects.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/SwitchConditionChoice.hpp"
#include "core/TermWrapper.hpp"
#include "core/VadrinVariable.hpp"
#include "core/VariableTerm.hpp"
#include "terms/AggregateFactory.hpp"
#include "terms/Boolean.hpp"

namespace Nevora_Impl {
namespace {

// The kind was settled by chooseSwitchCondition. Const and MapInt also need the number of cases
// handed to them, while Int and Full get only the term list.
SwitchConditional* makeSwitchOfKind(Env* env, const std::vector<Term*>& terms, const SwitchConditionChoice& choice) {
    switch (choice.kind) {
        case SwitchConditionKind::Const:
            // A Const condition receives only the selector at the front of the list. The case
            // terms are dropped here, so caseCount is what still tells it how many cases there
            // are.
            return new ConstSwitchConditional(env, {terms.front()}, choice.caseCount);
        case SwitchConditionKind::MapInt:
            return new MapIntSwitchConditional(env, terms, choice.caseCount);
        case SwitchConditionKind::Int:
            return new IntSwitchConditional(env, terms);
        case SwitchConditionKind::Full:
            // Full leaves the switch and is built by the final return, which keeps a return on
            // every path through the function.
            break;
    }
    return new FullSwitchConditional(env, terms);
}

// Scenario i of a list of conditions: each one's scenario condition i, or its
// first when it has no more.
template <class Condition, class Wrapper>
std::vector<Condition*> scenarioConditionsOf(const std::vector<Wrapper*>& wrappers, int i) {
    std::vector<Condition*> conditions;
    conditions.reserve(wrappers.size());
    for (const Wrapper* w : wrappers) {
        // The list must hold at least one condition, since front() on an empty vector is
        // undefined. With lists of 1 and 300 conditions and i = 7, the first wrapper gives its
        // entry 0 and the second its entry 7, so a shared condition can stand beside conditions
        // that differ by scenario.
        const auto& list = w->scenarioConditions;
        conditions.push_back(list.size() > static_cast<std::size_t>(i) ? list[static_cast<std::size_t>(i)]
                                                                        : list.front());
    }
    return conditions;
}

// Order follows the wrappers, which keeps condition i beside term i. Condition appears only in the
// return type, so it cannot be deduced and callers have to name it.
template <class Condition, class Wrapper>
std::vector<Condition*> mainConditionsOf(const std::vector<Wrapper*>& wrappers) {
    std::vector<Condition*> conditions;
    conditions.reserve(wrappers.size());
    for (const Wrapper* w : wrappers) conditions.push_back(w->mainCondition);
    return conditions;
}

// One scenario aggregate when every term is deterministic and every condition
// serves all scenarios with one scenario condition; else one per live
// scenario.
template <class Wrapper>
int conditionalScenarioCount(const Env& env, const std::vector<TermWrapper*>& terms,
                             const std::vector<Wrapper*>& conditions) {
    // One condition with several scenario conditions is enough to need an aggregate per live
    // scenario, even over deterministic terms. Otherwise the terms alone decide.
    for (const Wrapper* w : conditions)
        if (w->scenarioConditions.size() > 1) return env.activeScenarios;
    return listScenarioCount(env, terms);
}

// The aggregate over the terms in the main environment, then over their terms
// for each scenario with the conditions for that scenario; build(Env*, terms,
// conditions) makes one.
template <class Condition, class Wrapper, class Build>
TermWrapper* conditionalWrapper(Env& env, const std::vector<TermWrapper*>& terms,
                                const std::vector<Wrapper*>& conditions, Build build) {
    // The same build runs for the main environment and for each scenario; only the environment,
    // terms and conditions passed to it differ. It is called only during this function, so the
    // callers' lambdas may capture their arguments by reference.
    auto* wrapper = new TermWrapper(&env);
    wrapper->mainTerm = build(&env, mainTermsOf(terms), mainConditionsOf<Condition>(conditions));
    Env* scenarioEnv = env.scenarioEnv.get();
    if (scenarioEnv == nullptr) return wrapper;
    const int count = conditionalScenarioCount(env, terms, conditions);
    // Terms and conditions are both taken for scenario i, so each aggregate combines values of one
    // scenario. With deterministic terms and one condition that has 300 scenario conditions among
    // 300 live scenarios, this makes 300 aggregates.
    for (int i = 0; i < count; ++i)
        wrapper->scenarioTerms.push_back(
            build(scenarioEnv, scenarioTermsOf(terms, i), scenarioConditionsOf<Condition>(conditions, i)));
    // Reached only with a scenario environment, and after the scenario terms are in place; the
    // early return above leaves the wrapper unregistered.
    env.registerWrapper(wrapper);
    return wrapper;
}

}  // namespace

SwitchConditionWrapper* makeSwitchCondition(Env& env, const std::vector<TermWrapper*>& list) {
    // The choice is made once, from the main terms, and reused for every scenario copy. Choosing
    // again per scenario could give copies of another kind or case count than the main condition,
    // and a case index has to mean the same in all of them.
    const SwitchConditionChoice choice = chooseSwitchCondition(mainTermsOf(list));
    auto* wrapper = new SwitchConditionWrapper(&env);
    wrapper->mainCondition = makeSwitchOfKind(&env, mainTermsOf(list), choice);
    wrapper->scenarioConditions = buildForScenarios(env, list, [&choice](Env* in, const std::vector<Term*>& terms) {
        return makeSwitchOfKind(in, terms, choice);
    });
    return wrapper;
}

IntervalConditionWrapper* makeIntervalCondition(Env& env, TermWrapper* selector) {
    auto* wrapper = new IntervalConditionWrapper(&env);
    wrapper->mainCondition = new CursorIntervalConditional(&env, {selector->mainTerm});
    // The lambda names the base class as its return type because the result list takes its element
    // type from it, and a vector of CursorIntervalConditional pointers could not be assigned to
    // scenarioConditions.
    wrapper->scenarioConditions =
        buildForScenarios(env, {selector}, [](Env* in, const std::vector<Term*>& terms) -> IntervalConditional* {
            return new CursorIntervalConditional(in, terms);
        });
    return wrapper;
}

TermWrapper* makeSwitchAggregate(Env& env, unsigned code, const std::vector<TermWrapper*>& terms,
                                 const std::vector<SwitchConditionWrapper*>& conditions,
                                 const std::vector<int>& cases) {
    return conditionalWrapper<SwitchConditional>(
        env, terms, conditions,
        [&](Env* in, const std::vector<Term*>& children, const std::vector<SwitchConditional*>& on) {
            // This resolves to the factory overload that takes the code first and builds a single
            // term, so it does not call back into this function.
            return Nevora_Impl::makeSwitchAggregate(code, in, children, on, cases);
        });
}

TermWrapper* makeSwitchAggregate(Env& env, unsigned code, const std::vector<TermWrapper*>& terms,
                                 const std::vector<SwitchConditionWrapper*>& conditions, int caseIndex) {
    return conditionalWrapper<SwitchConditional>(
        env, terms, conditions,
        [&](Env* in, const std::vector<Term*>& children, const std::vector<SwitchConditional*>& on) {
            return Nevora_Impl::makeSwitchAggregate(code, in, children, on, caseIndex);
        });
}

TermWrapper* makeIntervalAggregate(Env& env, unsigned code, const std::vector<TermWrapper*>& terms,
                                   const std::vector<IntervalConditionWrapper*>& conditions,
                                   const std::vector<double>& lowers, const std::vector<double>& uppers) {
    // Both bound vectors go unchanged to the main aggregate and to each scenario aggregate, so
    // bounds never differ between scenarios; only the conditions and terms do.
    return conditionalWrapper<IntervalConditional>(
        env, terms, conditions,
        [&](Env* in, const std::vector<Term*>& children, const std::vector<IntervalConditional*>& on) {
            return Nevora_Impl::makeIntervalAggregate(code, in, children, on, lowers, uppers);
        });
}

TermWrapper* makeIntervalAggregate(Env& env, unsigned code, const std::vector<TermWrapper*>& terms,
                                   const std::vector<IntervalConditionWrapper*>& conditions, double lower,
                                   double upper) {
    return conditionalWrapper<IntervalConditional>(
        env, terms, conditions,
        [&](Env* in, const std::vector<Term*>& children, const std::vector<IntervalConditional*>& on) {
            return Nevora_Impl::makeIntervalAggregate(code, in, children, on, lower, upper);
        });
}

TermWrapper* makePartitionAggregate(Env& env, unsigned code, const std::vector<TermWrapper*>& terms,
                                    PartitionWrapper* partition, int part) {
    // A partition has one scenario counterpart at most, so the number of copies depends on the
    // terms alone and conditionalWrapper is not needed. The scenario partition is dereferenced
    // only when building outside the main environment.
    auto build = [&](Env* in, const std::vector<Term*>& children) {
        const Partition& p = in == &env ? *partition->mainPartition : *partition->scenarioPartition;
        return Nevora_Impl::makePartitionAggregate(code, in, children, p.itemConditions(), part, p);
    };
    return buildListWrapper(env, terms, build);
}

TermWrapper* makeBoolean(Env& env, PartitionWrapper* partition, int item, int part) {
    // The item index is not checked here and must be in 0 .. items-1.
    auto build = [&](Env* in, const Partition& p) -> Term* {
        return new Boolean(in, Boolean::PartitionPart{p.itemConditions()[static_cast<std::size_t>(item)], part});
    };
    auto* wrapper = new TermWrapper(&env);
    wrapper->mainTerm = build(&env, *partition->mainPartition);
    if (!env.scenarioEnv) return wrapper;
    // One scenario term is enough, because the single scenario partition serves all scenarios.
    wrapper->scenarioTerms.push_back(build(env.scenarioEnv.get(), *partition->scenarioPartition));
    env.registerWrapper(wrapper);
    return wrapper;
}

TermWrapper* makeBoolean(Env& env, SwitchConditionWrapper* condition, int caseIndex) {
    auto* wrapper = new TermWrapper(&env);
    wrapper->mainTerm = new Boolean(&env, condition->mainCondition, caseIndex);
    if (!env.scenarioEnv) return wrapper;
    // One indicator per scenario condition, so a condition shared by all scenarios yields one
    // shared indicator.
    for (SwitchConditional* c : condition->scenarioConditions)
        wrapper->scenarioTerms.push_back(new Boolean(env.scenarioEnv.get(), c, caseIndex));
    env.registerWrapper(wrapper);
    return wrapper;
}

TermWrapper* makeBoolean(Env& env, IntervalConditionWrapper* condition, double low, double high) {
    const DataStructures::Value lo(low);
    const DataStructures::Value hi(high);
    auto* wrapper = new TermWrapper(&env);
    wrapper->mainTerm = new Boolean(&env, condition->mainCondition, lo, hi);
    if (!env.scenarioEnv) return wrapper;
    for (IntervalConditional* c : condition->scenarioConditions)
        wrapper->scenarioTerms.push_back(new Boolean(env.scenarioEnv.get(), c, lo, hi));
    env.registerWrapper(wrapper);
    return wrapper;
}

PartitionWrapper* addPartition(Env& env, int parts, int items) {
    auto* wrapper = new PartitionWrapper(&env);
    wrapper->mainPartition = new Partition(&env, parts, items);
    if (env.scenarioEnv) wrapper->scenarioPartition = new Partition(env.scenarioEnv.get(), parts, items);
    // The wrappers made here tie each search variable to its item. Its range is the part indices:
    // with 4 parts, 0.0 to 3.0.
    for (TermWrapper* item : partitionItemVariables(env, wrapper)) {
        auto search = std::make_unique<VadrinVariable>(&env, Dialectic::enumeratedKind, 0.0, parts - 1.0, item);
        // Has to be set before the move below, which leaves the pointer empty.
        search->structureMember = true;
        env.enlistSearchVariable(std::move(search));
    }
    return wrapper;
}

PartitionWrapper* addInitializedPartition(Env& env, int parts, int items, const std::vector<int>& init) {
    PartitionWrapper* wrapper = addPartition(env, parts, items);
    // init needs at least `items` entries, as the index is unchecked. Both partitions get the same
    // part, so they start in agreement: init {2, 0, 1} puts item 0 in part 2 in the main and the
    // scenario partition.
    for (int i = 0; i < items; ++i) {
        const auto part = static_cast<double>(init[static_cast<std::size_t>(i)]);
        wrapper->mainPartition->itemVariables[static_cast<std::size_t>(i)]->resetValue(part);
        if (wrapper->scenarioPartition != nullptr)
            wrapper->scenarioPartition->itemVariables[static_cast<std::size_t>(i)]->resetValue(part);
    }
    return wrapper;
}

TermWrapper* partitionItemVariable(Env& env, PartitionWrapper* partition, int item) {
    const auto i = static_cast<std::size_t>(item);
    auto* wrapper = new TermWrapper(&env);
    // No term is created: the wrapper points at the partition's own variable, so several wrappers
    // may share one.
    wrapper->mainTerm = partition->mainPartition->itemVariables[i];
    if (partition->scenarioPartition != nullptr) {
        wrapper->scenarioTerms.push_back(partition->scenarioPartition->itemVariables[i]);
        env.registerWrapper(wrapper);
    }
    return wrapper;
}

std::vector<TermWrapper*> partitionItemVariables(Env& env, PartitionWrapper* partition) {
    std::vector<TermWrapper*> items;
    // The main partition's count also fits the scenario partition, as addPartition builds both
    // with the same number of items.
    const int count = static_cast<int>(partition->mainPartition->itemVariables.size());
    items.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) items.push_back(partitionItemVariable(env, partition, i));
    return items;
}

}  // namespace Nevora_Impl
