// Aggregates over lists of terms, conjunction and disjunction of constraints, order statistics and the
// conditional value at risk.

#include <iostream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "core/BuildScope.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/TermWrapper.hpp"
#include "terms/AggregateFactory.hpp"
#include "terms/CVAR.hpp"
#include "terms/IthValue.hpp"

namespace Nevora {

namespace {

using Nevora_Impl::TermWrapper;

constexpr const char* aggregateForeign = "Aggregate operator on terms that do not share the same environment!\n";
constexpr const char* orderStatisticsOverNothing = "Order statistics need a non-empty list of terms.\n";
constexpr const char* valueAtRiskOverNothing = "The conditional value at risk needs a non-empty list of terms.\n";

// The names of the AggregatorType codes, as the empty-list warning shows them.
constexpr const char* aggregatorNames[] = {
    "And", "Max", "Mean", "Min", "Norm_1", "Average_Absolute_Value", "Norm_2", "RMSV", "Or", "Product",
    "Sample_Variance", "Geometric_Mean", "STDEV", "Sum", "Variance", "ArgMax", "ArgMin",
};

// The combined constraint is built once for every scenario, which is sound only because every part is
// the same in all of them.
Constraint combineConstraints(const Env& handle, const std::vector<Constraint>& constraints, bool conjunction) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    std::vector<TermWrapper*> parts;
    parts.reserve(constraints.size());
    for (const Constraint& constraint : constraints) {
        TermWrapper* part = checks::wrapperIn(impl, constraint);
        if (!part->mainTerm->deterministic) {
            throw std::runtime_error(conjunction ? "Error in Env::and_: All constraints must be deterministc!\n"
                                                 : "Error in Env::or_: All constraints must be deterministc!\n");
        }
        parts.push_back(part);
    }
    return Constraint(conjunction ? impl.makeSum(parts) : impl.makeMin(parts), impl.serial);
}

// The node of class Node (IthValue or CVAR) over [rank, terms...], with its copies in the scenario
// environment, behind two new handles: the node's value and its position output. The rank is either the
// term `rankTerm` or, when that is null, a constant `constantRank` that no handle refers to (one leaf in
// the main environment and one shared by every scenario copy).
template <typename Node>
std::vector<TermHandle> selectByRank(Nevora_Impl::Env& impl, TermWrapper* rankTerm, long constantRank,
                               const std::vector<TermWrapper*>& items, bool largest) {
    auto* valueWrapper = new TermWrapper(&impl);
    auto* positionWrapper = new TermWrapper(&impl);

    std::vector<TermWrapper*> operands;
    operands.reserve(items.size() + 1);
    if (rankTerm != nullptr) operands.push_back(rankTerm);
    operands.insert(operands.end(), items.begin(), items.end());

    Nevora_Impl::Term* mainRank = nullptr;
    Nevora_Impl::Term* scenarioRank = nullptr;
    if (rankTerm == nullptr) mainRank = new Nevora_Impl::ConstantData(&impl, DataStructures::Value(constantRank));
    auto build = [&](Nevora_Impl::Env* in, std::vector<Nevora_Impl::Term*> children) {
        if (rankTerm == nullptr) children.insert(children.begin(), in == &impl ? mainRank : scenarioRank);
        return new Node(in, children, largest);
    };

    Node* node = build(&impl, Nevora_Impl::mainTermsOf(operands));
    valueWrapper->mainTerm = node;
    positionWrapper->mainTerm = node->position;
    if (impl.scenarioEnv == nullptr) return {checks::termOf(impl, valueWrapper), checks::termOf(impl, positionWrapper)};

    if (rankTerm == nullptr) {
        scenarioRank = new Nevora_Impl::ConstantData(impl.scenarioEnv.get(), DataStructures::Value(constantRank));
    }
    for (Node* copy : Nevora_Impl::buildForScenarios(impl, operands, build)) {
        valueWrapper->scenarioTerms.push_back(copy);
        positionWrapper->scenarioTerms.push_back(copy->position);
    }
    impl.registerWrapper(valueWrapper);
    impl.registerWrapper(positionWrapper);
    return {checks::termOf(impl, valueWrapper), checks::termOf(impl, positionWrapper)};
}

std::vector<TermHandle> ithValue(const Env& handle, long index, const std::vector<TermHandle>& terms,
                                 bool largest) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    if (terms.empty()) throw std::runtime_error(orderStatisticsOverNothing);
    return selectByRank<Nevora_Impl::IthValue>(impl, nullptr, index, checks::wrappersIn(impl, terms), largest);
}

std::vector<TermHandle> ithValueByTerm(const Env& handle, const TermHandle& index,
                                       const std::vector<TermHandle>& terms, bool largest) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    if (terms.empty()) throw std::runtime_error(orderStatisticsOverNothing);
    TermWrapper* rank = checks::wrapperIn(impl, index);
    return selectByRank<Nevora_Impl::IthValue>(impl, rank, 0, checks::wrappersIn(impl, terms), largest);
}

}  // namespace

TermHandle Env::aggregate(AggregatorType type, const std::vector<TermHandle>& terms) {
    if (env == nullptr) return TermHandle();
    Nevora_Impl::Env& impl = *env;
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    const auto code = static_cast<unsigned>(type);
    if (terms.empty()) {
        std::cout << "Warning: Your model aggregates over an empty list using aggregator ";
        if (code < std::size(aggregatorNames)) std::cout << aggregatorNames[code];
        std::cout << std::endl;
        return checks::termOf(impl, impl.emptyAggregateValue(code));
    }
    const std::vector<TermWrapper*> items = checks::wrappersIn(impl, terms, aggregateForeign);
    auto build = [code](Nevora_Impl::Env* in, const std::vector<Nevora_Impl::Term*>& children) {
        return Nevora_Impl::makeAggregate(code, in, children);
    };
    return checks::termOf(impl, Nevora_Impl::buildListWrapper(impl, items, build));
}

TermHandle Env::and_(const std::vector<TermHandle>& terms) { return aggregate(And, terms); }
TermHandle Env::max(const std::vector<TermHandle>& terms) { return aggregate(Max, terms); }
TermHandle Env::mean(const std::vector<TermHandle>& terms) { return aggregate(Mean, terms); }
TermHandle Env::min(const std::vector<TermHandle>& terms) { return aggregate(Min, terms); }
TermHandle Env::norm1(const std::vector<TermHandle>& terms) { return aggregate(Norm_1, terms); }
TermHandle Env::average_absolute_value(const std::vector<TermHandle>& terms) {
    return aggregate(Average_Absolute_Value, terms);
}
TermHandle Env::norm2(const std::vector<TermHandle>& terms) { return aggregate(Norm_2, terms); }
TermHandle Env::rmsv(const std::vector<TermHandle>& terms) { return aggregate(RMSV, terms); }
TermHandle Env::or_(const std::vector<TermHandle>& terms) { return aggregate(Or, terms); }
TermHandle Env::prod(const std::vector<TermHandle>& terms) { return aggregate(Product, terms); }
TermHandle Env::sample_variance(const std::vector<TermHandle>& terms) {
    return aggregate(Sample_Variance, terms);
}
TermHandle Env::geometric_mean(const std::vector<TermHandle>& terms) {
    return aggregate(Geometric_Mean, terms);
}
TermHandle Env::standard_deviation(const std::vector<TermHandle>& terms) { return aggregate(STDEV, terms); }
TermHandle Env::sum(const std::vector<TermHandle>& terms) { return aggregate(Sum, terms); }
TermHandle Env::variance(const std::vector<TermHandle>& terms) { return aggregate(Variance, terms); }
TermHandle Env::argmax(const std::vector<TermHandle>& terms) { return aggregate(ArgMax, terms); }
TermHandle Env::argmin(const std::vector<TermHandle>& terms) { return aggregate(ArgMin, terms); }

Constraint Env::and_(const std::vector<Constraint>& constraints) {
    return combineConstraints(*this, constraints, true);
}
Constraint Env::or_(const std::vector<Constraint>& constraints) {
    return combineConstraints(*this, constraints, false);
}

std::vector<TermHandle> Env::ith_smallest_value(int index, const std::vector<TermHandle>& terms) {
    return ithValue(*this, index, terms, false);
}
std::vector<TermHandle> Env::ith_smallest_value(long index, const std::vector<TermHandle>& terms) {
    return ithValue(*this, index, terms, false);
}
std::vector<TermHandle> Env::ith_smallest_value(const TermHandle& index,
                                                const std::vector<TermHandle>& terms) {
    return ithValueByTerm(*this, index, terms, false);
}
std::vector<TermHandle> Env::ith_largest_value(int index, const std::vector<TermHandle>& terms) {
    return ithValue(*this, index, terms, true);
}
std::vector<TermHandle> Env::ith_largest_value(long index, const std::vector<TermHandle>& terms) {
    return ithValue(*this, index, terms, true);
}
std::vector<TermHandle> Env::ith_largest_value(const TermHandle& index,
                                               const std::vector<TermHandle>& terms) {
    return ithValueByTerm(*this, index, terms, true);
}

std::vector<TermHandle> Env::cvar(const std::vector<TermHandle>& terms, const TermHandle& percent,
                                  bool maximize) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    if (terms.empty()) throw std::runtime_error(valueAtRiskOverNothing);
    TermWrapper* rank = checks::wrapperIn(impl, percent);
    return selectByRank<Nevora_Impl::CVAR>(impl, rank, 0, checks::wrappersIn(impl, terms), maximize);
}

}  // namespace Nevora
