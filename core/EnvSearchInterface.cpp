// The slots through which the search reads the model (constraint count,
// report values and line, evaluation count, variable values, direction,
// feasibility phase and violation, stochastic flag), the categorical removals
// applied on improvement, the constraint-weight family, the slots that the
// search state serves, and the freezing of terms.

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "core/Composite.hpp"
#include "core/Env.hpp"
#include "core/InternalError.hpp"
#include "core/Leaves.hpp"
#include "core/SearchStateBase.hpp"
#include "core/TermWrapper.hpp"
#include "core/VadrinVariable.hpp"
#include "core/VariableTerm.hpp"

namespace Nevora_Impl {

namespace {

using DataStructures::Value;

// Read a term that a list of the model must hold; a handle without
// implementation there is a user error.
const Term& requiredTerm(const TermWrapper& wrapper) {
    if (wrapper.mainTerm == nullptr) throw std::runtime_error("Error in 'getValue()' - Term is empty.\n");
    return *wrapper.mainTerm;
}

// The search's part of the environment, which every search makes before it asks the environment anything.
SearchStateBase& stateOfSearch(Env& env) {
    if (!env.searchState) throwInternalError(137, "Nevora internal error!\nPlease report Error 137 to ", "!");
    return *env.searchState;
}

}  // namespace

long Env::numberOfConstraints() { return static_cast<long>(constraints.size()); }

void Env::printReport(const std::vector<double>& values) {
    if (values.empty()) return;
    std::cout << '\t';
    char number[64];
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::snprintf(number, sizeof number, "%f", values[i]);
        std::cout << reportNames[i] << " = " << number << "; ";
        if ((i + 1) % 4 == 0 && i + 1 < values.size()) std::cout << "\n\t";
    }
    std::cout << std::endl;
}

std::uint64_t Env::numberOfEvaluations() {
    return evaluationCount + (scenarioEnv ? scenarioEnv->evaluationCount : 0);
}

std::vector<double> Env::reportValues() {
    std::vector<double> values;
    values.reserve(reportTerms.size());
    for (const TermWrapper* report : reportTerms) values.push_back(requiredTerm(*report).value.toDouble());
    return values;
}

double Env::variableValue(int i) {
    const Value& v = variableTerms[static_cast<std::size_t>(i)]->value;
    if (v.isUndefined()) std::cerr << "CAREFUL! Term has undefined value!\n";
    return v.toDouble();
}

bool Env::isMaximization() { return !minimize; }

bool Env::inFeasibilityPhase() { return inFeasibility; }

double Env::infeasibility(bool sampled) {
    if (violation == nullptr) return 0;
    const bool scenarioSide = scenarioEnv && (sampled || activeScenarios >= resolution);
    const double v = (scenarioSide ? violation->firstScenarioTerm() : violation->mainTerm)->value.toDouble();
    return v < 0.0009999 ? 0 : v;
}

bool Env::isStochastic() { return scenarioEnv != nullptr; }

void Env::applyCategoricalRemovals() {
    for (const CategoricalRemoval& removal : categoricalRemovals) {
        // A satisfied constraint (value 0) triggers the removal.
        if (requiredTerm(*removal.condition).value.toDouble() > 0.5) continue;
        const auto found = variableByTerm.find(static_cast<VariableTerm*>(removal.variable->mainTerm));
        // The record names no decision variable of the search (any term may be given, and a variable may
        // be frozen since): there is nothing to remove a value from.
        if (found == variableByTerm.end()) continue;
        Dialectic::ValueList& listed = found->second->availableValues;
        if (std::find(listed.begin(), listed.end(), static_cast<std::int64_t>(removal.value)) == listed.end())
            continue;
        std::vector<std::int64_t>& available = listed.edit();
        available.erase(std::find(available.begin(), available.end(), static_cast<std::int64_t>(removal.value)));
    }
}

// ---------------------------------------------------------------- constraint weights

void Env::adaptConstraintWeights() {
    const std::size_t n = constraints.size();
    if (n == 0) return;
    if (weightTotal > 5.0 * static_cast<double>(n)) {
        const double c = weightTotal / (16.0 * static_cast<double>(weightTerms.size() + 1));
        for (std::size_t i = 0; i < n; ++i) constraintWeights[i] = 0.1875 * constraintWeights[i] + c;
    }
    weightTotal = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // A violated constraint has a value of at least 3.
        if (constraints[i]->mainTerm->value.toDouble() > 2.0) constraintWeights[i] *= weightFactor;
        weightTotal += constraintWeights[i];
    }
}

long Env::refreshConstraintTerms() {
    const std::size_t n = constraints.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Value weight(constraintWeights[i]);
        static_cast<MutableData*>(weightTerms[i]->mainTerm)->setValue(weight);
        if (scenarioEnv) static_cast<MutableData*>(weightTerms[i]->firstScenarioTerm())->setValue(weight);
    }
    return static_cast<long>(n);
}

void Env::decayConstraintWeights() {
    weightTotal = 0;
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        constraintWeights[i] *= 0.5;
        weightTotal += constraintWeights[i];
    }
}

bool Env::constraintWeighting() { return constraintWeightingOn; }

void Env::resetConstraintWeights() {
    for (std::size_t i = 0; i < constraints.size(); ++i) constraintWeights[i] = 1.0;
    refreshConstraintTerms();
}

// ---------------------------------------------------------------- slots served by the search

// Building the weighted target and proposing moves need rooms above core/: the search state does both
// (core/SearchStateBase.hpp).

bool Env::buildViolationTerms() { return stateOfSearch(*this).buildViolationTerms(*this); }

void Env::buildTargetTerms() { stateOfSearch(*this).buildTargetTerms(*this); }

double Env::preferredValue(int i, bool sampled) {
    return stateOfSearch(*this).preferredValue(*this, i, sampled);
}

std::vector<int> Env::chooseMoveVariables(int a, int b, bool sampled) {
    return stateOfSearch(*this).chooseMoveVariables(*this, a, b, sampled);
}

std::vector<double> Env::variablePriorities(bool sampled) {
    return stateOfSearch(*this).variablePriorities(*this, sampled);
}

// ---------------------------------------------------------------- freezing

void Env::freezeVariable(TermWrapper* wrapper) {
    Term* main = wrapper->mainTerm;
    if (main == nullptr) return;
    if (auto* variable = dynamic_cast<VariableTerm*>(main); variable != nullptr) {
        const auto at = std::find(variableTerms.begin(), variableTerms.end(), variable);
        if (at == variableTerms.end()) throw std::runtime_error("You cannot freeze the same variable multiple times!");
        const auto i = at - variableTerms.begin();
        variableTerms.erase(at);
        if (scenarioEnv) scenarioEnv->variableTerms.erase(scenarioEnv->variableTerms.begin() + i);
        VadrinVariable* search = searchVariables[static_cast<std::size_t>(i)];
        searchVariables.erase(searchVariables.begin() + i);
        variableByTerm.erase(variable);
        frozenVariables[variable] = search;
        priorityTermCount = 0;
        blockTermCount = 0;
        return;
    }
    if (auto* data = dynamic_cast<MutableData*>(main); data != nullptr) {
        data->frozen = true;
        if (scenarioEnv)
            for (Term* s : wrapper->scenarioTerms)
                if (auto* copy = dynamic_cast<MutableData*>(s); copy != nullptr) copy->frozen = true;
        return;
    }
    if (auto* node = dynamic_cast<Composite*>(main); node != nullptr) {
        node->deactivate();
        if (scenarioEnv)
            for (Term* s : wrapper->scenarioTerms)
                if (auto* copy = dynamic_cast<Composite*>(s); copy != nullptr) copy->deactivate();
    }
}

void Env::unfreezeData(TermWrapper* wrapper) {
    Term* main = wrapper->mainTerm;
    if (main == nullptr) return;
    // Either way the term and everything that reads it are brought up to date at once: a data term takes
    // what its source offered while it was frozen, a composite makes a full pass over the children it missed.
    if (auto* data = dynamic_cast<MutableData*>(main); data != nullptr) {
        prepareUpdates();
        data->thaw();
        if (scenarioEnv)
            for (Term* s : wrapper->scenarioTerms)
                if (auto* copy = dynamic_cast<MutableData*>(s); copy != nullptr) copy->thaw();
    } else if (auto* node = dynamic_cast<Composite*>(main); node != nullptr) {
        node->activate();
        prepareUpdates();
        schedule(node->index);
        if (scenarioEnv)
            for (Term* s : wrapper->scenarioTerms)
                if (auto* copy = dynamic_cast<Composite*>(s); copy != nullptr) {
                    copy->activate();
                    scenarioEnv->schedule(copy->index);
                }
    } else {
        return;
    }
    processUpdates(false);
}

}  // namespace Nevora_Impl
