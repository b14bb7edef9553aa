// Aggregates over lists of terms, conjunction and disjunction of constraints, order statistics and the
// conditional value at risk.

#include <iostream>
#include <stdexcept>
#include <vector>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "builders/AggregateBuilders.hpp"
#include "builders/EnvBuilders.hpp"
#include "core/AggregateKinds.hpp"
#include "core/BuildScope.hpp"
#include "core/Env.hpp"
#include "core/TermWrapper.hpp"

namespace Nevora {

namespace {

using Nevora_Impl::TermWrapper;

// Only aggregate passes this message to wrappersIn; the order statistics and cvar call it without
// a text of their own.
constexpr const char* aggregateForeign = "Aggregate operator on terms that do not share the same environment!\n";
constexpr const char* orderStatisticsOverNothing = "Order statistics need a non-empty list of terms.\n";
constexpr const char* valueAtRiskOverNothing = "The conditional value at risk needs a non-empty list of terms.\n";

// The combined constraint is built once for every scenario, which is sound only because every part is
// the same in all of them.
Constraint combineConstraints(const Env& handle, const std::vector<Constraint>& constraints, bool conjunction) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    std::vector<TermWrapper*> parts;
    parts.reserve(constraints.size());
    // The builder runs only after the whole list has passed, so one constraint that varies with
    // the scenarios, at whatever position, throws before makeSum or makeMin is reached.
    for (const Constraint& constraint : constraints) {
        TermWrapper* part = checks::wrapperIn(impl, constraint);
        if (!part->mainTerm->deterministic) {
            throw std::runtime_error(conjunction ? "Error in Env::and_: All constraints must be deterministc!\n"
                                                 : "Error in Env::or_: All constraints must be deterministc!\n");
        }
        parts.push_back(part);
    }
    // A constraint's value measures its violation, so a conjunction is a sum and a disjunction a
    // minimum. With one part holding at 0 and one broken at 3, the sum is 3 (broken) and the
    // minimum is 0 (holds). The list may be empty here; it is then handed to the builder as it is.
    return Constraint(conjunction ? makeSum(impl, parts) : makeMin(impl, parts), impl.serial);
}

// The two handles of a selection by rank: its value and its position.
std::vector<Term> handlesOf(const Nevora_Impl::Env& impl, const Nevora_Impl::RankSelection& selection) {
    // Callers pick the handles by place in the vector, so the value must stay first and the
    // position second.
    return {checks::termOf(impl, selection.value), checks::termOf(impl, selection.position)};
}

std::vector<Term> ithValue(const Env& handle, long index, const std::vector<Term>& terms,
                                 bool largest) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    // Unlike aggregate, which answers an empty list with a warning and a value, a selection by
    // rank throws, and does so before the builder is called.
    if (terms.empty()) throw std::runtime_error(orderStatisticsOverNothing);
    return handlesOf(impl, Nevora_Impl::makeIthValue(impl, index, checks::wrappersIn(impl, terms), largest));
}

std::vector<Term> ithValueByTerm(const Env& handle, const Term& index,
                                       const std::vector<Term>& terms, bool largest) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    if (terms.empty()) throw std::runtime_error(orderStatisticsOverNothing);
    // As a statement of its own, this check runs before the list is resolved. Written as call
    // arguments, the two checks could run in either order, because C++ leaves that order open.
    TermWrapper* rank = checks::wrapperIn(impl, index);
    return handlesOf(impl, Nevora_Impl::makeIthValueByTerm(impl, rank, checks::wrappersIn(impl, terms), largest));
}

}  // namespace

Term Env::aggregate(AggregatorType type, const std::vector<Term>& terms) {
    // A handle without an environment yields an empty Term here instead of going through
    // liveEnvironment as the other operations do. The test has to precede the dereference on the
    // next line.
    if (env == nullptr) return Term();
    Nevora_Impl::Env& impl = *env;
    // Called directly because this method bypasses liveEnvironment; it runs before the build scope
    // opens.
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    // The enumerator's number is the key for aggregateKind, emptyAggregateValue and makeAggregate
    // alike, so renumbering AggregatorType without them would select a different aggregate.
    const auto code = static_cast<unsigned>(type);
    if (terms.empty()) {
        std::cout << "Warning: Your model aggregates over an empty list using aggregator ";
        // A code that aggregateKind does not know gives a null pointer; the warning is then
        // printed without a name.
        if (const AggregateKind* kind = aggregateKind(code)) std::cout << kind->name;
        std::cout << std::endl;
        return checks::termOf(impl, emptyAggregateValue(impl, code));
    }
    const std::vector<TermWrapper*> items = checks::wrappersIn(impl, terms, aggregateForeign);
    return checks::termOf(impl, Nevora_Impl::makeAggregate(impl, code, items));
}

// The named forms down to argmin differ only in the aggregator they pass. Null handles, empty
// lists and foreign terms are all dealt with in aggregate.
Term Env::and_(const std::vector<Term>& terms) { return aggregate(And, terms); }
Term Env::max(const std::vector<Term>& terms) { return aggregate(Max, terms); }
Term Env::mean(const std::vector<Term>& terms) { return aggregate(Mean, terms); }
Term Env::min(const std::vector<Term>& terms) { return aggregate(Min, terms); }
Term Env::norm1(const std::vector<Term>& terms) { return aggregate(Norm_1, terms); }
Term Env::average_absolute_value(const std::vector<Term>& terms) {
    return aggregate(Average_Absolute_Value, terms);
}
Term Env::norm2(const std::vector<Term>& terms) { return aggregate(Norm_2, terms); }
Term Env::rmsv(const std::vector<Term>& terms) { return aggregate(RMSV, terms); }
Term Env::or_(const std::vector<Term>& terms) { return aggregate(Or, terms); }
Term Env::prod(const std::vector<Term>& terms) { return aggregate(Product, terms); }
Term Env::sample_variance(const std::vector<Term>& terms) {
    return aggregate(Sample_Variance, terms);
}
Term Env::geometric_mean(const std::vector<Term>& terms) {
    return aggregate(Geometric_Mean, terms);
}
Term Env::standard_deviation(const std::vector<Term>& terms) { return aggregate(STDEV, terms); }
Term Env::sum(const std::vector<Term>& terms) { return aggregate(Sum, terms); }
Term Env::variance(const std::vector<Term>& terms) { return aggregate(Variance, terms); }
Term Env::argmax(const std::vector<Term>& terms) { return aggregate(ArgMax, terms); }
Term Env::argmin(const std::vector<Term>& terms) { return aggregate(ArgMin, terms); }

// Unlike and_ over terms, this form throws on an argument that varies with the scenarios and
// prints no warning for an empty list.
Constraint Env::and_(const std::vector<Constraint>& constraints) {
    return combineConstraints(*this, constraints, true);
}
Constraint Env::or_(const std::vector<Constraint>& constraints) {
    return combineConstraints(*this, constraints, false);
}

// The int widens to long without loss, so both numeric overloads behave alike; the final false
// ranks from the smallest.
std::vector<Term> Env::ith_smallest_value(int index, const std::vector<Term>& terms) {
    return ithValue(*this, index, terms, false);
}
std::vector<Term> Env::ith_smallest_value(long index, const std::vector<Term>& terms) {
    return ithValue(*this, index, terms, false);
}
std::vector<Term> Env::ith_smallest_value(const Term& index,
                                                const std::vector<Term>& terms) {
    return ithValueByTerm(*this, index, terms, false);
}
std::vector<Term> Env::ith_largest_value(int index, const std::vector<Term>& terms) {
    return ithValue(*this, index, terms, true);
}
std::vector<Term> Env::ith_largest_value(long index, const std::vector<Term>& terms) {
    return ithValue(*this, index, terms, true);
}
std::vector<Term> Env::ith_largest_value(const Term& index,
                                               const std::vector<Term>& terms) {
    return ithValueByTerm(*this, index, terms, true);
}

std::vector<Term> Env::cvar(const std::vector<Term>& terms, const Term& percent,
                                  bool maximize) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    if (terms.empty()) throw std::runtime_error(valueAtRiskOverNothing);
    // Here rank holds the percent term, not a position. It is resolved before the list, as in
    // ithValueByTerm.
    TermWrapper* rank = checks::wrapperIn(impl, percent);
    // The result has the same shape as that of the order statistics: value first, position second.
    return handlesOf(impl, Nevora_Impl::makeCvar(impl, rank, checks::wrappersIn(impl, terms), maximize));
}

}  // namespace Nevora
