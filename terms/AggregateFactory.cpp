/*
 * Creates aggregate terms from a numeric kind code. A constant table, indexed by that code, holds
 * two constructor functions per kind: one builds an aggregate with all elements active, the other
 * one with none. The plain form is returned as built, while the switch and partition forms share
 * one path that builds the inactive aggregate and then has a callback connect it to its
 * conditions. A code outside the table gives a null pointer in each form.
 */
#include "terms/AggregateFactory.hpp"

#include <iterator>
#include <memory>

#include "core/AggregateKinds.hpp"
#include "terms/AndTerm.hpp"
#include "terms/ArgmaxTerm.hpp"
#include "terms/AveAbsValue.hpp"
#include "terms/GeoMean.hpp"
#include "terms/MaxTerm.hpp"
#include "terms/Mean.hpp"
#include "terms/MinTerm.hpp"
#include "terms/Norm1.hpp"
#include "terms/Norm2.hpp"
#include "terms/OrTerm.hpp"
#include "terms/Prod.hpp"
#include "terms/RMSV.hpp"
#include "terms/Sum.hpp"
#include "terms/Variance.hpp"

namespace Nevora_Impl {
namespace {

using Build = Collection* (*)(Env* env, const std::vector<Term*>& terms);

struct Factory {
    Nevora::AggregatorType code;
    Build plain;     // every element active
    Build inactive;  // no element active, for the condition-driven forms
};

// Lambdas without captures convert to plain function pointers, which lets the table be a
// compile-time constant. The return type is spelled out because a lambda returning Aggregate*
// would not convert to Build.
template <class Aggregate>
constexpr Factory factoryOf(Nevora::AggregatorType code) {
    return {code,
            [](Env* env, const std::vector<Term*>& terms) -> Collection* {
                return new Aggregate(env, terms);
            },
            [](Env* env, const std::vector<Term*>& terms) -> Collection* {
                return new Aggregate(env, terms, startInactive);
            }};
}

// The class of each kind, one line per kind in the order of core/AggregateKinds.hpp.
constexpr Factory factories[] = {
    factoryOf<AndTerm>(Nevora::And),
    factoryOf<MaxTerm>(Nevora::Max),
    factoryOf<Mean>(Nevora::Mean),
    factoryOf<MinTerm>(Nevora::Min),
    factoryOf<Norm1>(Nevora::Norm_1),
    factoryOf<AveAbsValue>(Nevora::Average_Absolute_Value),
    factoryOf<Norm2>(Nevora::Norm_2),
    factoryOf<RMSV>(Nevora::RMSV),
    factoryOf<OrTerm>(Nevora::Or),
    factoryOf<Prod>(Nevora::Product),
    factoryOf<SampleVariance>(Nevora::Sample_Variance),
    factoryOf<GeoMean>(Nevora::Geometric_Mean),
    factoryOf<StandardDeviation>(Nevora::STDEV),
    factoryOf<Sum>(Nevora::Sum),
    factoryOf<Variance>(Nevora::Variance),
    factoryOf<ArgmaxTerm>(Nevora::ArgMax),
    factoryOf<ArgminTerm>(Nevora::ArgMin),
};
// The lookup uses the code as an index without comparing the code field, so a misplaced line would
// build the wrong class; this check stops the compilation instead.
static_assert(Nevora::followsAggregateKinds(factories),
              "one factory per aggregate kind, in the order of the kinds");

// With 17 entries, code 16 gives the last one and 17 gives null. As the code is unsigned, a
// negative number converted to it becomes huge and gives null too.
const Factory* factoryOfCode(unsigned code) {
    return code < std::size(factories) ? &factories[code] : nullptr;
}

}  // namespace

Term* makeAggregate(unsigned code, Env* env, const std::vector<Term*>& terms) {
    const Factory* factory = factoryOfCode(code);
    return factory == nullptr ? nullptr : factory->plain(env, terms);
}

// With an unknown code, connect is not called. Otherwise it runs exactly once, before this
// function returns, on an aggregate that has no active element yet.
Term* makeConnectedAggregate(unsigned code, Env* env, const std::vector<Term*>& terms,
                             const std::function<void(Collection&)>& connect) {
    const Factory* factory = factoryOfCode(code);
    if (factory == nullptr) return nullptr;
    std::unique_ptr<Collection> aggregate(factory->inactive(env, terms));
    // On an exception the aggregate, deleted here and not by its environment,
    // leaves the environment's table and its elements' subscriber lists.
    connect(*aggregate);
    // Ownership by the local pointer ends only after connect has succeeded; from here on the
    // caller gets a raw pointer.
    return aggregate.release();
}

Term* makeSwitchAggregate(unsigned code, Env* env, const std::vector<Term*>& terms,
                          const std::vector<SwitchConditional*>& switchConditions, const std::vector<int>& cases) {
    // Capturing by reference is enough, since the callback is used only during this call. The type
    // of the last argument selects the connectSwitches overload: here a vector of cases, in the
    // next function a single case index.
    return makeConnectedAggregate(code, env, terms, [&](Collection& aggregate) {
        connectSwitches(aggregate, switchConditions, cases);
    });
}

Term* makeSwitchAggregate(unsigned code, Env* env, const std::vector<Term*>& terms,
                          const std::vector<SwitchConditional*>& switchConditions, int caseIndex) {
    return makeConnectedAggregate(code, env, terms, [&](Collection& aggregate) {
        connectSwitches(aggregate, switchConditions, caseIndex);
    });
}

Term* makePartitionAggregate(unsigned code, Env* env, const std::vector<Term*>& terms,
                             const std::vector<SwitchConditional*>& itemConditions, int part,
                             const EnvObject& partition) {
    // Takes the same path as the switch forms; only the connecting step differs, and it also
    // receives the part number and the partition object.
    return makeConnectedAggregate(code, env, terms, [&](Collection& aggregate) {
        connectPartition(aggregate, itemConditions, part, partition);
    });
}

}  // namespace Nevora_Impl
