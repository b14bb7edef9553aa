// Creation of decision variables, and the return of a frozen variable into
// the search.
//
// A decision variable has a VariableTerm in the main environment, one copy in
// the scenario environment (serving every scenario), a wrapper holding both,
// and a VadrinVariable describing it to the search. Entry i of the main
// environment's variable list and of its search-variable list describe the
// same variable.

#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>

#include "core/Env.hpp"
#include "core/InternalError.hpp"
#include "core/RoomForOne.hpp"
#include "core/TermWrapper.hpp"
#include "core/VadrinVariable.hpp"
#include "core/VariableTerm.hpp"

namespace Nevora_Impl {
namespace {

// The main term and, with a scenario environment, its copy there as the
// single scenario term; registered.
TermWrapper* variableWrapper(Env& env, int kind, bool hasInitial, double lower, double upper, double initial) {
    auto* wrapper = new TermWrapper(&env);
    auto make = [&](Env* e) {
        return hasInitial ? new VariableTerm(e, kind, lower, upper, initial) : new VariableTerm(e, kind, lower, upper);
    };
    wrapper->mainTerm = make(&env);
    if (Env* scenarioEnv = env.scenarioEnv.get(); scenarioEnv != nullptr) {
        wrapper->scenarioTerms.push_back(make(scenarioEnv));
        env.registerWrapper(wrapper);
    }
    return wrapper;
}

}  // namespace

void Env::enlistSearchVariable(std::unique_ptr<VadrinVariable> search) {
    makeRoomForOne(searchVariables);
    variableByTerm[static_cast<VariableTerm*>(search->wrapper->mainTerm)] = search.get();
    searchVariables.push_back(search.release());
}

TermWrapper* Env::addVariable(int kind, bool hasInitial, double lower, double upper, double initial) {
    // The search variable first: listing the values of a categorical is the allocation that can fail, and
    // nothing of the variable is registered yet when it does.
    auto search = std::make_unique<VadrinVariable>(this, kind, lower, upper, nullptr);
    search->wrapper = variableWrapper(*this, kind, hasInitial, lower, upper, initial);
    TermWrapper* wrapper = search->wrapper;
    enlistSearchVariable(std::move(search));
    return wrapper;
}

TermWrapper* Env::addCategorical(const std::vector<long>& allowed, double lower, double upper, double initial) {
    TermWrapper* wrapper = variableWrapper(*this, Dialectic::enumeratedKind, true, lower, upper, initial);
    auto search = std::make_unique<VadrinVariable>(this, wrapper);
    search->kind = Dialectic::enumeratedKind;
    search->lower = std::ceil(lower - globalTolerance);
    search->upper = std::floor(upper + globalTolerance);
    search->range = search->upper - search->lower;
    search->availableValues.assign(allowed.begin(), allowed.end());
    search->allValues = search->availableValues;
    for (const long value : allowed) {
        const auto x = static_cast<double>(value);
        if (x < search->lower || x > search->upper)
            throwInternalError(200, "Internal Error! Please report error code 200 to ", "\n");
    }
    enlistSearchVariable(std::move(search));
    return wrapper;
}

void Env::unfreezeVariable(TermWrapper* wrapper) {
    auto* variable = dynamic_cast<VariableTerm*>(wrapper->mainTerm);
    if (variable == nullptr) throw std::runtime_error("Cannot reinstantiate non-variable Term");
    const auto found = frozenVariables.find(variable);
    if (found == frozenVariables.end() || found->second == nullptr)
        throw std::runtime_error("Cannot reinstall variable that is currently installed!");
    VadrinVariable* search = found->second;
    variableTerms.push_back(variable);
    preferencesReady = false;
    prioritiesReady = false;
    if (scenarioEnv) {
        scenarioEnv->variableTerms.push_back(static_cast<VariableTerm*>(wrapper->termForScenario(0)));
        scenarioEnv->preferencesReady = false;
        scenarioEnv->prioritiesReady = false;
    }
    frozenVariables.erase(found);
    searchVariables.push_back(search);
    variableByTerm[variable] = search;
}

}  // namespace Nevora_Impl
