// Switch and interval conditions, partitions and packings, the conditional aggregates over them and the
// Boolean indicators: argument checks, then one builder of the implementation environment.
//
// Every check runs before anything is built, so a refused call leaves the model as it was.

#include <algorithm>
#include <limits>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "builders/ConditionBuilders.hpp"
#include "builders/EnvBuilders.hpp"
#include "core/BuildScope.hpp"
#include "conditions/Partition.hpp"
#include "conditions/SwitchConditionals.hpp"
#include "core/Env.hpp"
#include "core/HandleObjects.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/TermWrapper.hpp"

namespace Nevora {

namespace {

using Nevora_Impl::TermWrapper;

// Shared by checkCase and checkPart, so a part index beyond a partition's parts is also reported
// in the words of a switch condition.
constexpr const char* caseBeyondCount =
    "Conditional aggregator tied to a case of a switch condition that exceeds the number of cases for that "
    "condition!\n";
constexpr const char* negativeCase = "Conditional aggregator tied to a negative case of a switch condition!\n";
constexpr const char* switchForeign = "switch_condition operator on terms that do not share the same environment!\n";
constexpr const char* intervalForeign =
    "interval_condition operator on terms that do not share the same environment!\n";
constexpr const char* boolForeign = "Bool operator on terms that do not share the same environment!\n";
constexpr const char* itemOutOfRange = "Bool operator on an item that the partition does not have!\n";
// Used by Partition::get_variable; bool_ refuses a wrong item index with itemOutOfRange instead.
constexpr const char* partitionIndexMessage = "Partition index out of range!\n";
// An item's variable needs at least two parts to choose from.
constexpr const char* partitionCountMessage = "A partition needs at least two parts!\n";
// A packing of n sets is built as a partition of n + 1 parts, so the lower limit of two parts in
// makePartition means one set here and needs its own wording.
constexpr const char* packingCountMessage = "A packing needs at least one set!\n";
constexpr const char* initLengthMessage =
    "Error in Partition Initialization!\nNumber of initial values must match number of items\n";
// One text serves both kinds: a partition into 3 parts accepts 0 to 2, while a packing of 3 sets
// has 4 parts and accepts 0 to 3.
constexpr const char* initRangeMessage =
    "Error in Partition Initialization!\nInitial values must be in [0,numberPartitions-1] or [0,numberPackings]\n";

// Prefix of the messages below, which are joined from it during static initialization. Objects of
// one source file are initialized in the order of their definitions, so this one has to stay above
// them.
const std::string operation = "aggregate_if";
const std::string termsForeign = operation + ":  operator on terms that do not share the same environment!\n";
// Differs from termsForeign by one blank after the colon; the interval form that takes a single
// pair of bounds uses it.
const std::string termsForeignOnePair = operation + ": operator on terms that do not share the same environment!\n";
const std::string conditionsForeign =
    operation + ":  operator has conditions that do not share the same environment!\n";
const std::string partitionTermsForeign = operation + " operator on terms that do not share the same environment!\n";
const std::string fewerTermsThanItems =
    operation + ": Number of Terms must not be smaller than number of items of the Partition!\n";

// Because it does not return, callers can go on after a failed test without an else branch, as
// objectIn does before it hands out the pointer.
[[noreturn]] void refuse(const std::string& message) { throw std::runtime_error(message); }

// The object behind a condition or partition handle of this environment; a handle of another (or an
// ended) environment, or one without object, is refused with `foreign`.
template <typename Handle>
auto* objectIn(const Nevora_Impl::Env& impl, const Handle& handle, const std::string& foreign) {
    // Both tests read the handle alone. The object is not touched until the serial matches, since
    // the wrapper of an ended environment may no longer exist.
    if (handle.wrapper == nullptr || handle.envSerial != impl.serial) refuse(foreign);
    return handle.wrapper;
}

// Keeps the order of the list, so position i of the result still belongs to condition, case or
// bound i of the call. The first term that fails ends the walk with an exception.
std::vector<TermWrapper*> termsIn(const Nevora_Impl::Env& impl, const std::vector<Term>& terms,
                                  const std::string& foreign) {
    std::vector<TermWrapper*> wrappers;
    wrappers.reserve(terms.size());
    for (const Term& t : terms) wrappers.push_back(checks::wrapperIn(impl, t, foreign.c_str()));
    return wrappers;
}

template <typename Handle>
auto conditionsIn(const Nevora_Impl::Env& impl, const std::vector<Handle>& conditions) {
    // The element type follows the handle's `wrapper` member, so this one template yields the
    // pointer type that the switch or the interval builder expects.
    std::vector<decltype(conditions.front().wrapper)> wrappers;
    wrappers.reserve(conditions.size());
    for (const Handle& c : conditions) wrappers.push_back(objectIn(impl, c, conditionsForeign));
    return wrappers;
}

// A case must name one of the condition's cases (the main condition's count; the scenario conditions
// are built alike).
void checkCase(const Nevora_Impl::SwitchConditionWrapper& condition, int caseIndex) {
    // Tested first because a negative index has its own message and would pass the upper test
    // below.
    if (caseIndex < 0) refuse(negativeCase);
    // A static_cast does no check at run time: it relies on the main condition of every switch
    // wrapper deriving from SwitchConditionalBase.
    const auto& c = static_cast<const Nevora_Impl::SwitchConditionalBase&>(*condition.mainCondition);
    // Cases count from zero: with a caseCount of 3, the indices 0, 1 and 2 pass and 3 is refused.
    if (caseIndex >= c.caseCount) refuse(caseBeyondCount);
}

// The counterpart of checkCase for partitions. For a packing of 3 sets numberOfParts is 4, so part
// 3 is still accepted.
void checkPart(const Nevora_Impl::PartitionWrapper& partition, int part) {
    if (part < 0) refuse(negativeCase);
    if (part >= partition.mainPartition->numberOfParts) refuse(caseBeyondCount);
}

// Chosen by calls without a template argument: the template below cannot deduce its Handle type,
// so `handleOf(impl, w)` gives a Term and `handleOf<Partition>(impl, w)` a partition handle.
Term handleOf(const Nevora_Impl::Env& impl, TermWrapper* wrapper) {
    return checks::termOf(impl, wrapper);
}

template <typename Handle, typename Wrapper>
Handle handleOf(const Nevora_Impl::Env& impl, Wrapper* wrapper) {
    Handle h;
    h.wrapper = wrapper;
    // The serial is what objectIn and usablePartition later compare; a handle without the right
    // one would be refused on its next use.
    h.envSerial = impl.serial;
    return h;
}

// What every form of aggregate_if answers before it looks at its conditions: an ended environment gives
// an empty term, an empty list the constant value of the aggregate over nothing.
std::optional<Term> withoutBuilding(Nevora_Impl::Env* impl, AggregatorType type,
                                          const std::vector<Term>& terms) {
    // Has to come first, as the rest dereferences impl. The caller reads the result in two ways: a
    // value is the final answer, while nullopt means that the environment exists, the list has
    // terms and building may start.
    if (impl == nullptr) return Term();
    if (!terms.empty()) return std::nullopt;
    checks::requireIdle(*impl);
    // The scope object needs a name: it then lives until the function returns, so the value is
    // made and wrapped in its handle within the scope. An unnamed temporary would end on this same
    // line.
    const Nevora_Impl::BuildScope scope(*impl);
    // The conditions play no part in this answer, so an empty term list succeeds even when
    // conditions, cases or bounds of another length come with it.
    return handleOf(*impl, emptyAggregateValue(*impl, static_cast<unsigned>(type)));
}

// `parts` is wider than an int: a packing of the most sets an int holds has one part more.
Partition makePartition(Env& handle, long parts, int items, const std::vector<int>* init,
                              const char* tooFewParts) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    // A null init marks the forms without initial values. When values are given they are checked
    // before the number of parts, so partition(1, 2, {0, 1}) is refused for the value 1 and not
    // for having a single part.
    if (init != nullptr) {
        // The size is compared as a signed number, so a negative item count matches no list and is
        // refused here.
        if (static_cast<long>(init->size()) != items) refuse(initLengthMessage);
        for (const int part : *init)
            if (part < 0 || part >= parts) refuse(initRangeMessage);
    }
    if (parts < 2) refuse(tooFewParts);
    // A constant per part, and per item a variable that lists every part twice and a condition over all
    // parts.
    const double partCount = static_cast<double>(parts);
    // Has to precede the cast to int below. A packing of 2147483647 sets asks for 2147483648
    // parts, one more than a 32-bit int holds.
    if (parts > std::numeric_limits<int>::max()) refuse("Not enough memory to create a partition of this size!\n");
    // Computed in double, so large counts cannot overflow an integer product. For 10 parts and 100
    // items the estimate is 2560 + 100 * (8192 + 1920) = 1013760. The max keeps a negative item
    // count from lowering the sum.
    checks::requireMemory(impl, 256.0 * partCount + std::max(items, 0) * (8192.0 + 192.0 * partCount),
                          "a partition");
    const int count = static_cast<int>(parts);
    // The list is dereferenced only in the branch where it exists; by now its length and each of
    // its values have been checked against items and parts.
    Nevora_Impl::PartitionWrapper* wrapper =
        init != nullptr ? addInitializedPartition(impl, count, items, *init) : addPartition(impl, count, items);
    return handleOf<Partition>(impl, wrapper);
}

// For the methods of the handle itself, which have no calling environment to compare with.
// Liveness is looked up by serial before the wrapper is dereferenced, and the environment is then
// reached through the wrapper.
Nevora_Impl::PartitionWrapper& usablePartition(const Partition& p) {
    if (p.wrapper == nullptr) refuse("This partition is empty.\n");
    if (!Nevora_Impl::Env::isLive(p.envSerial)) refuse("This partition belongs to an environment that has ended.\n");
    return *p.wrapper;
}

}  // namespace

// ------------------------------------------------------------------------------------------ conditions

SwitchCondition Env::switch_condition(const Term& condition, const std::vector<Term>& matches) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    // The builder gets a single list: the term that is switched on comes first and the matches
    // follow in the order of the call.
    std::vector<TermWrapper*> list{checks::wrapperIn(impl, condition, switchForeign)};
    for (const Term& match : matches) list.push_back(checks::wrapperIn(impl, match, switchForeign));
    return handleOf<SwitchCondition>(impl, makeSwitchCondition(impl, list));
}

// Short form whose matches are the whole numbers from 0: a caseCount of 3 gives the same list as
// passing the constants 0, 1 and 2 to the form above.
SwitchCondition Env::switch_condition(const Term& condition, int caseCount) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    std::vector<TermWrapper*> list{checks::wrapperIn(impl, condition, switchForeign)};
    // A constant and the condition's tables per case.
    checks::requireMemoryFor(impl, caseCount, 512, "a switch condition");
    // The memory check stands before this loop so that a huge count is refused before its first
    // constant is made. The long counter makes each Value from a long.
    for (long k = 0; k < caseCount; ++k) list.push_back(makeConstant(impl, DataStructures::Value(k)));
    return handleOf<SwitchCondition>(impl, makeSwitchCondition(impl, list));
}

// The condition holds the selector alone. Bounds arrive later with aggregate_if or bool_, so one
// interval condition can serve several ranges.
IntervalCondition Env::interval_condition(const Term& selector) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    return handleOf<IntervalCondition>(impl,
                                       makeIntervalCondition(impl, checks::wrapperIn(impl, selector, intervalForeign)));
}

// ------------------------------------------------------------------------------------------ partitions

Partition Env::partition(int numberOfPartitions, int numberOfItems) {
    return makePartition(*this, numberOfPartitions, numberOfItems, nullptr, partitionCountMessage);
}
Partition Env::partition(int numberOfPartitions, int numberOfItems, const std::vector<int>& init) {
    return makePartition(*this, numberOfPartitions, numberOfItems, &init, partitionCountMessage);
}
Partition Env::packing(int numberOfSets, int numberOfItems) {
    // Widened before the addition, as adding 1 to the largest int would overflow. packing(3, 5)
    // becomes a partition of 5 items into 4 parts, and packing(0, 5) has 1 part and is refused
    // with the packing's own message.
    return makePartition(*this, static_cast<long>(numberOfSets) + 1, numberOfItems, nullptr, packingCountMessage);
}
Partition Env::packing(int numberOfSets, int numberOfItems, const std::vector<int>& init) {
    return makePartition(*this, static_cast<long>(numberOfSets) + 1, numberOfItems, &init, packingCountMessage);
}

std::vector<Term> Partition::get_variables() const {
    Nevora_Impl::PartitionWrapper& p = usablePartition(*this);
    checks::requireIdle(*p.env);
    const Nevora_Impl::BuildScope scope(*p.env);
    std::vector<Term> terms;
    // Each variable gets the serial of this partition handle, which later calls use to tell
    // whether the term belongs to their environment.
    for (TermWrapper* w : partitionItemVariables(*p.env, &p))
        terms.emplace_back(w, envSerial);
    return terms;
}

Term Partition::get_variable(int i) const {
    Nevora_Impl::PartitionWrapper& p = usablePartition(*this);
    // Valid items run from 0 to numberOfItems - 1; the test stands before the scope opens and
    // before a wrapper is made.
    if (i < 0 || i >= p.mainPartition->numberOfItems) refuse(partitionIndexMessage);
    checks::requireIdle(*p.env);
    const Nevora_Impl::BuildScope scope(*p.env);
    // One wrapper for the one item asked for: a loop over the items must not make a wrapper per item and
    // call.
    return Term(partitionItemVariable(*p.env, &p, i), envSerial);
}

// ------------------------------------------------------------------------------------------ conditional aggregates

Term Env::aggregate_if(AggregatorType type, const std::vector<Term>& terms,
                             const std::vector<SwitchCondition>& conditions, const std::vector<int>& cases) {
    // Past this line env is not null and there is at least one term, which the rest of the
    // function relies on. The other forms of aggregate_if open in the same way.
    if (std::optional<Term> settled = withoutBuilding(env, type, terms)) return *settled;
    Nevora_Impl::Env& impl = *env;
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    const auto code = static_cast<unsigned>(type);
    // The three lists are read in parallel, so their lengths must agree before the loop below
    // indexes `cases` by the position of a condition.
    if (conditions.size() != terms.size()) refuse(operation + ": Number of SwitchConditions must match number of Terms!\n");
    if (cases.size() != terms.size()) refuse(operation + ": Number of Cases must match number of Terms!\n");
    const std::vector<TermWrapper*> items = termsIn(impl, terms, termsForeign);
    const auto on = conditionsIn(impl, conditions);
    // Checked pair by pair: for terms {a, b}, conditions {c, d} and cases {0, 2}, c must have a
    // case 0 and d a case 2.
    for (std::size_t i = 0; i < on.size(); ++i) checkCase(*on[i], cases[i]);
    return handleOf(impl, makeSwitchAggregate(impl, code, items, on, cases));
}

Term Env::aggregate_if(AggregatorType type, const std::vector<Term>& terms,
                             const std::vector<SwitchCondition>& conditions, int caseIndex) {
    if (std::optional<Term> settled = withoutBuilding(env, type, terms)) return *settled;
    Nevora_Impl::Env& impl = *env;
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    const auto code = static_cast<unsigned>(type);
    if (conditions.size() != terms.size()) refuse(operation + ": Number of SwitchConditions must match number of Terms!\n");
    const std::vector<TermWrapper*> items = termsIn(impl, terms, termsForeign);
    const auto on = conditionsIn(impl, conditions);
    // The one case has to exist in every condition: with conditions of 3 and 2 cases, case 2
    // passes the first and is refused at the second.
    for (const auto* c : on) checkCase(*c, caseIndex);
    return handleOf(impl, makeSwitchAggregate(impl, code, items, on, caseIndex));
}

Term Env::aggregate_if(AggregatorType type, const std::vector<Term>& terms,
                       const std::vector<IntervalCondition>& conditions, const std::vector<double>& lowerBounds,
                       const std::vector<double>& upperBounds) {
    if (std::optional<Term> settled = withoutBuilding(env, type, terms)) return *settled;
    Nevora_Impl::Env& impl = *env;
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    const auto code = static_cast<unsigned>(type);
    if (conditions.size() != terms.size()) refuse(operation + ": Number of IntervalConditions must match number of Terms!\n");
    // Position i of both bound lists belongs to term i and condition i, so each length is compared
    // with the terms and has its own message.
    if (lowerBounds.size() != terms.size()) refuse(operation + ": Number of Lower Bounds must match number of Terms!\n");
    if (upperBounds.size() != terms.size()) refuse(operation + ": Number of Upper Bounds must match number of Terms!\n");
    const std::vector<TermWrapper*> items = termsIn(impl, terms, termsForeign);
    const auto on = conditionsIn(impl, conditions);
    return handleOf(impl, makeIntervalAggregate(impl, code, items, on, lowerBounds, upperBounds));
}

// One pair of bounds applies to all terms, so the conditions are the only list whose length has to
// match.
Term Env::aggregate_if(AggregatorType type, const std::vector<Term>& terms,
                       const std::vector<IntervalCondition>& conditions, double lowerBound, double upperBound) {
    if (std::optional<Term> settled = withoutBuilding(env, type, terms)) return *settled;
    Nevora_Impl::Env& impl = *env;
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    const auto code = static_cast<unsigned>(type);
    if (conditions.size() != terms.size()) refuse(operation + ": Number of IntervalConditions must match number of Terms!\n");
    const std::vector<TermWrapper*> items = termsIn(impl, terms, termsForeignOnePair);
    const auto on = conditionsIn(impl, conditions);
    return handleOf(impl, makeIntervalAggregate(impl, code, items, on, lowerBound, upperBound));
}

Term Env::aggregate_if(AggregatorType type, const std::vector<Term>& terms,
                             const Partition& partition, int part) {
    if (std::optional<Term> settled = withoutBuilding(env, type, terms)) return *settled;
    Nevora_Impl::Env& impl = *env;
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    const auto code = static_cast<unsigned>(type);
    const std::vector<TermWrapper*> items = termsIn(impl, terms, partitionTermsForeign);
    Nevora_Impl::PartitionWrapper* p = objectIn(impl, partition, conditionsForeign);
    // Surplus terms are allowed: a partition of 5 items takes 5 or 7 terms and refuses 4. objectIn
    // has to run first because the item count is read through the wrapper.
    if (static_cast<long>(terms.size()) < p->mainPartition->numberOfItems) refuse(fewerTermsThanItems);
    checkPart(*p, part);
    return handleOf(impl, makePartitionAggregate(impl, code, items, p, part));
}

// ------------------------------------------------------------------------------------------ indicators

Term Env::bool_(const Partition& partition, int item, int index) {
    // An empty partition handle gives an empty term here, whereas aggregate_if refuses it. For
    // objectIn below only a foreign or ended environment is left to refuse.
    if (env == nullptr || partition.wrapper == nullptr) return Term();
    Nevora_Impl::Env& impl = *env;
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    Nevora_Impl::PartitionWrapper* p = objectIn(impl, partition, boolForeign);
    // The item is checked before the part, so when both are out of range the item's message is
    // reported.
    if (item < 0 || item >= p->mainPartition->numberOfItems) refuse(itemOutOfRange);
    checkPart(*p, index);
    return handleOf(impl, makeBoolean(impl, p, item, index));
}

// True to the pattern of the partition form: empty handles give an empty term, then ownership and
// finally the case index are checked before the indicator is built.
Term Env::bool_(const SwitchCondition& condition, int index) {
    if (env == nullptr || condition.wrapper == nullptr) return Term();
    Nevora_Impl::Env& impl = *env;
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    Nevora_Impl::SwitchConditionWrapper* c = objectIn(impl, condition, boolForeign);
    checkCase(*c, index);
    return handleOf(impl, makeBoolean(impl, c, index));
}

Term Env::bool_(const IntervalCondition& condition, double low, double high) {
    if (env == nullptr || condition.wrapper == nullptr) return Term();
    Nevora_Impl::Env& impl = *env;
    checks::requireIdle(impl);
    const Nevora_Impl::BuildScope scope(impl);
    // objectIn is evaluated as an argument, so a foreign condition is refused before makeBoolean
    // starts.
    return handleOf(impl, makeBoolean(impl, objectIn(impl, condition, boolForeign), low, high));
}

}  // namespace Nevora
