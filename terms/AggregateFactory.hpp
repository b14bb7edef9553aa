#pragma once

#include <functional>
#include <vector>

#include "core/Composite.hpp"
#include "core/ConditionSeams.hpp"
#include "core/EnvObject.hpp"
#include "core/Term.hpp"
#include "terms/ConditionalElements.hpp"

// Aggregates built from their kind's code (core/AggregateKinds.hpp); the
// factory table in AggregateFactory.cpp names the class of each kind.
//
// Every factory returns the new aggregate's Term part; the environment owns it
// (the caller wraps it and never deletes it). The element list is copied. A
// code outside the table builds nothing: the result is null.
//
// The condition-driven forms make the aggregate with no element active,
// register element i with its condition (element i is on at once when the
// condition selects it now, or when its entry is null), place the aggregate
// at least one level above and at least at the stage of its conditions, and
// compute the first value without recording a change; the conditions then
// switch the elements through addElement and removeElement. A registration
// that throws (a case beyond a condition's cases) leaves the factory after the
// half-built aggregate was withdrawn from its environment and its elements.
namespace Nevora_Impl {

// Plain form: every element active.
Term* makeAggregate(unsigned code, Env* env, const std::vector<Term*>& terms);

// Element i is on while the selector of switchConditions[i] equals case
// cases[i].
Term* makeSwitchAggregate(unsigned code, Env* env, const std::vector<Term*>& terms,
                          const std::vector<SwitchConditional*>& switchConditions, const std::vector<int>& cases);

// Element i is on while the selector of switchConditions[i] equals caseIndex.
Term* makeSwitchAggregate(unsigned code, Env* env, const std::vector<Term*>& terms,
                          const std::vector<SwitchConditional*>& switchConditions, int caseIndex);

// Element i is on while a partition puts item i into `part`: itemConditions
// are the partition's item conditions in item order, partition the partition
// object (the aggregate is placed one level above it). Elements beyond the
// partition's items stay off; the elements alone decide whether the
// aggregate is deterministic.
Term* makePartitionAggregate(unsigned code, Env* env, const std::vector<Term*>& terms,
                             const std::vector<SwitchConditional*>& itemConditions, int part,
                             const EnvObject& partition);

// The common path of the condition-driven forms: makes the aggregate of the
// code with no element active and hands it to `connect`, which registers the
// elements and settles the first value (the connect* steps of
// ConditionalElements).
Term* makeConnectedAggregate(unsigned code, Env* env, const std::vector<Term*>& terms,
                             const std::function<void(Collection&)>& connect);

// Element i is on while the selector of intervalConditions[i] lies in
// [lowers[i], uppers[i]].
//
// The interval forms are inline so that a program that never builds one
// does not need the interval conditions' registration at link time.
inline Term* makeIntervalAggregate(unsigned code, Env* env, const std::vector<Term*>& terms,
                                   const std::vector<IntervalConditional*>& intervalConditions,
                                   const std::vector<double>& lowers, const std::vector<double>& uppers) {
    return makeConnectedAggregate(code, env, terms, [&](Collection& aggregate) {
        connectIntervals(aggregate, intervalConditions, lowers, uppers);
    });
}

// Element i is on while the selector of intervalConditions[i] lies in
// [lower, upper].
inline Term* makeIntervalAggregate(unsigned code, Env* env, const std::vector<Term*>& terms,
                                   const std::vector<IntervalConditional*>& intervalConditions, double lower,
                                   double upper) {
    return makeConnectedAggregate(code, env, terms, [&](Collection& aggregate) {
        connectIntervals(aggregate, intervalConditions, lower, upper);
    });
}

}  // namespace Nevora_Impl
