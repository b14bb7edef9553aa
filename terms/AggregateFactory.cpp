#include "terms/AggregateFactory.hpp"

#include <memory>

#include "core/Enums.hpp"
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

// The one table from code to class. Form is either nothing (plain) or
// StartInactive.
template <class... Form>
Collection* build(unsigned code, Env* env, const std::vector<Term*>& terms, Form... form) {
    switch (code) {
        case Nevora::And: return new AndTerm(env, terms, form...);
        case Nevora::Max: return new MaxTerm(env, terms, form...);
        case Nevora::Mean: return new Mean(env, terms, form...);
        case Nevora::Min: return new MinTerm(env, terms, form...);
        case Nevora::Norm_1: return new Norm1(env, terms, form...);
        case Nevora::Average_Absolute_Value: return new AveAbsValue(env, terms, form...);
        case Nevora::Norm_2: return new Norm2(env, terms, form...);
        case Nevora::RMSV: return new RMSV(env, terms, form...);
        case Nevora::Or: return new OrTerm(env, terms, form...);
        case Nevora::Product: return new Prod(env, terms, form...);
        case Nevora::Sample_Variance: return new SampleVariance(env, terms, form...);
        case Nevora::Geometric_Mean: return new GeoMean(env, terms, form...);
        case Nevora::STDEV: return new StandardDeviation(env, terms, form...);
        case Nevora::Sum: return new Sum(env, terms, form...);
        case Nevora::Variance: return new Variance(env, terms, form...);
        case Nevora::ArgMax: return new ArgmaxTerm(env, terms, form...);
        case Nevora::ArgMin: return new ArgminTerm(env, terms, form...);
        default: return nullptr;
    }
}

}  // namespace

Term* makeAggregate(unsigned code, Env* env, const std::vector<Term*>& terms) { return build(code, env, terms); }

Term* makeConnectedAggregate(unsigned code, Env* env, const std::vector<Term*>& terms,
                             const std::function<void(Collection&)>& connect) {
    std::unique_ptr<Collection> aggregate(build(code, env, terms, startInactive));
    if (aggregate == nullptr) return nullptr;
    // On an exception the aggregate, deleted here and not by its environment,
    // leaves the environment's table and its elements' subscriber lists.
    connect(*aggregate);
    return aggregate.release();
}

Term* makeSwitchAggregate(unsigned code, Env* env, const std::vector<Term*>& terms,
                          const std::vector<SwitchConditional*>& switchConditions, const std::vector<int>& cases) {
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
    return makeConnectedAggregate(code, env, terms, [&](Collection& aggregate) {
        connectPartition(aggregate, itemConditions, part, partition);
    });
}

}  // namespace Nevora_Impl
