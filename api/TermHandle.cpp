// Operations of the term handle: reading and setting a term's state, and the two one-operand operators.

#include <cmath>
#include <stdexcept>

#include "api/HandleChecks.hpp"
#include "builders/EnvStochastic.hpp"
#include "core/BuildScope.hpp"
#include "api/Handles.hpp"
#include "builders/WrapperBuilders.hpp"
#include "core/Env.hpp"
#include "core/InternalError.hpp"
#include "core/Leaves.hpp"
#include "core/Term.hpp"
#include "core/TermWrapper.hpp"
#include "core/VadrinVariable.hpp"
#include "core/VariableTerm.hpp"
#include "terms/Unary.hpp"

namespace Nevora {

namespace {

Nevora_Impl::Term& mainTermOf(const Term& term, const char* emptyMessage = checks::emptyTermMessage) {
    return *checks::usableWrapper(term, emptyMessage)->mainTerm;
}

// Gives a random term that has no store yet a store of its own, so that the evaluation collects its
// samples: a scenario maximum over the term is the cheapest aggregate that does this. The aggregate itself
// is not needed; it stays in the model with its handle dropped.
void collectSamples(Nevora_Impl::Env& env, Nevora_Impl::TermWrapper* wrapper) {
    const Nevora_Impl::BuildScope scope(env);
    makeScenarioAggregator(env, wrapper, AggregatorType::Max);
}

// A new term over `term` by the unary operation `op`; an empty term stays empty.
Term unaryOf(const Term& term, Nevora_Impl::UnaryOp op) {
    if (checks::isEmpty(term)) return Term();
    Nevora_Impl::TermWrapper* wrapper = checks::changeableWrapper(term);
    const Nevora_Impl::BuildScope scope(*wrapper->env);
    return Term(Nevora_Impl::makeUnaryWrapper(static_cast<int>(op), wrapper), term.envSerial);
}

// A leaf takes the value through its own store: a second set before the next evaluation amends the change its
// parents hold, instead of counting it twice or losing it.
void store(Nevora_Impl::Term& term, const DataStructures::Value& value) {
    if (auto* leaf = dynamic_cast<Nevora_Impl::BaseTerm*>(&term); leaf != nullptr) {
        leaf->store(value);
        return;
    }
    term.storeValue(value);
    term.propagate();
}

// A value set by hand is a start for the search like the one a variable is created with, and is refused as
// the variable's constructor refuses a start value, within the same margin: a value outside the range (or
// not a number at all), and also a fraction for an integer variable and a value a categorical variable does
// not list, which the search could never have chosen.
void requireStartValue(const Nevora_Impl::Env& environment, const Nevora_Impl::VariableTerm& variable,
                       const DataStructures::Value& value) {
    using Fit = Dialectic::Variable::Fit;
    const Nevora_Impl::VadrinVariable* searchVariable = checks::searchVariableOf(environment, &variable);
    if (searchVariable == nullptr) return;
    switch (searchVariable->fit(value.toDouble(), Nevora_Impl::VariableTerm::rangeMargin)) {
        case Fit::inside:
            return;
        case Fit::outsideBounds:
            throw std::runtime_error(
                variable.refusalMessage(Nevora_Impl::VariableTerm::outOfRangeHeadline, value));
        case Fit::notWhole:
            throw std::runtime_error(
                variable.refusalMessage("VariableTerm set to a value that is not an integer!\n", value));
        case Fit::notListed:
            throw std::runtime_error(variable.refusalMessage(
                "VariableTerm set to a value that is not one of its allowed values!\n", value));
    }
}

void assignValue(const Term& handle, DataStructures::Value value, bool evaluate) {
    Nevora_Impl::TermWrapper* wrapper = checks::changeableWrapper(handle);
    Nevora_Impl::Term& mainTerm = *wrapper->mainTerm;
    // Every other term is a function of the variables and the random data: a value written into it would
    // last only until its inputs next change, and outputs that the environment keeps in step with their
    // structure (the inverse of a permutation) would no longer match it.
    if (dynamic_cast<const Nevora_Impl::VariableTerm*>(&mainTerm) == nullptr)
        throw std::runtime_error(
            "Cannot set the value of this term!\nOnly decision variables can be set; the model computes every "
            "other term from them\n");
    Nevora_Impl::Env& environment = *mainTerm.env;
    // The search moves a structure member only among the values of its domain (the elements of its
    // permutation, shares from 0 to 1, the parts of its partition) and indexes its tables by them.
    const Nevora_Impl::VadrinVariable* member = checks::structureMemberOf(environment, &mainTerm);
    if (member != nullptr && !member->inDomain(value.toDouble()))
        throw std::runtime_error(
            "Cannot set a member of a permutation, convex combination or partition to a value outside its "
            "domain!\n");
    const auto& variable = static_cast<const Nevora_Impl::VariableTerm&>(mainTerm);
    if (member == nullptr) requireStartValue(environment, variable, value);
    // An integer variable holds a whole number: one within the margin of it is taken as that number.
    if (variable.isIntegral() && value.isDouble()) value = DataStructures::Value(std::round(value.toDouble()));
    const Nevora_Impl::BusyScope busy(environment);
    environment.evaluated = false;
    environment.prepareUpdates();
    store(mainTerm, value);
    for (Nevora_Impl::Term* scenarioTerm : wrapper->scenarioTerms) {
        store(*scenarioTerm, value);
    }
    // The inverse of a permutation follows its members on both sides.
    if (member != nullptr && member->kind == Dialectic::permutationKind) {
        environment.refreshGroupPositions(member->group, false);
        if (environment.scenarioEnv != nullptr) environment.refreshGroupPositions(member->group, true);
    }
    if (evaluate) {
        environment.processUpdates(false);
    }
}

}  // namespace

bool Term::is_deterministic() const { return mainTermOf(*this).deterministic; }

bool Term::status_ok() const { return !mainTermOf(*this).value.isUndefined(); }

double Term::get_value() const {
    const Nevora_Impl::Term& term = mainTermOf(*this, "Error in 'getValue()' - Term is empty.\n");
    if (!term.deterministic)
        throw std::runtime_error(
            "Cannot return single value for a non-deterministic term which represents a distribution!\n"
            "Please use Term::get_values() instead\n");
    if (term.value.isUndefined())
        throw std::runtime_error(
            "Cannot return the value of this term at the current setting of decision variables!\n"
            "Term value is undefined\n");
    return term.value.toDouble();
}

std::vector<double> Term::get_values() const {
    Nevora_Impl::TermWrapper* wrapper = checks::usableWrapper(*this);
    Nevora_Impl::Term* term = wrapper->mainTerm;
    if (term->deterministic) throw std::runtime_error("Cannot return distribution for a deterministic term!\n");
    // Collecting the samples evaluates the model.
    checks::requireIdleOwner(wrapper);
    Nevora_Impl::Env& env = *wrapper->env;
    const Nevora_Impl::BusyScope busy(env);

    auto found = env.storeIndexByTerm.find(term);
    const bool newStore = found == env.storeIndexByTerm.end();
    if (newStore) {
        collectSamples(env, wrapper);
        found = env.storeIndexByTerm.find(term);
    }
    if (newStore || !env.evaluated) {
        env.prepareUpdates();
        if (env.scenarioEnv != nullptr && env.activeScenarioSet != nullptr && env.activeScenarioSet->empty())
            env.resampleScenarios();
        env.processUpdates(false);
        env.evaluated = true;
    }

    std::vector<double> values;
    const auto& samples = env.stores[found->second].samples;
    values.reserve(samples.size());
    for (const auto& sample : samples) values.push_back(sample.toDouble());
    return values;
}

Term Term::operator-() const { return unaryOf(*this, Nevora_Impl::UnaryOp::Neg); }

Term Term::not_() const { return unaryOf(*this, Nevora_Impl::UnaryOp::Not); }

void Term::set_value(double value, bool evaluate) const {
    assignValue(*this, DataStructures::Value(value), evaluate);
}

void Term::set_value(long value, bool evaluate) const {
    assignValue(*this, DataStructures::Value(value), evaluate);
}

void Term::set_value(bool value, bool evaluate) const {
    assignValue(*this, DataStructures::Value(value), evaluate);
}

}  // namespace Nevora
