// The environment's own operations: version, end, freezing, seeds, stored settings, counters and constants
// of single numbers.

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "core/BuildScope.hpp"
#include "api/Operands.hpp"
#include "core/Env.hpp"
#include "core/IndexSet.hpp"
#include "core/Random.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/TermWrapper.hpp"
#include "core/VariableTerm.hpp"

namespace Nevora {

using checks::liveEnvironment;
using checks::readableEnvironment;

std::string Env::version() const { return "Brantovix Nevora Version 2.2.0"; }

std::unique_ptr<Env> Env::create(int processNumber, int runNumber, bool stochastic) {
    auto handle = std::make_unique<Env>();
    auto environment = std::make_unique<Nevora_Impl::Env>(handle.get(), nullptr, stochastic);
    environment->processNumber = processNumber;
    environment->runNumber = runNumber;
    handle->env = environment.release();
    return handle;
}

void Env::end() {
    // Ending an environment from a callback of its own search would destroy the model under the search.
    if (env != nullptr) checks::requireIdle(*env);
    delete env;
    env = nullptr;
}

void Env::freeze_term(const Term& term) {
    Nevora_Impl::Env& impl = liveEnvironment(*this);
    Nevora_Impl::TermWrapper* wrapper = checks::wrapperIn(impl, term);
    // The moves of a structure exchange values among all its members; one member left out would break them.
    if (checks::structureMemberOf(impl, wrapper->mainTerm) != nullptr)
        throw std::runtime_error("Cannot freeze a member of a permutation, convex combination or partition!\n");
    impl.freezeVariable(wrapper);
}

void Env::freeze_terms(const std::vector<Term>& terms) {
    for (const Term& term : terms) freeze_term(term);
}

void Env::unfreeze_term(const Term& term) {
    Nevora_Impl::Env& impl = liveEnvironment(*this);
    Nevora_Impl::TermWrapper* wrapper = checks::wrapperIn(impl, term);
    if (dynamic_cast<Nevora_Impl::VariableTerm*>(wrapper->mainTerm) != nullptr)
        impl.unfreezeVariable(wrapper);
    else
        impl.unfreezeData(wrapper);
}

void Env::unfreeze_terms(const std::vector<Term>& terms) {
    for (const Term& term : terms) unfreeze_term(term);
}

void Env::seed(int seed) {
    for (Nevora_Impl::Env* e = &liveEnvironment(*this); e != nullptr; e = e->scenarioEnv.get()) {
        e->seed = seed;
        Nevora_Impl::seedGlobalGenerator(seed);
    }
}

void Env::prune_seeds() { liveEnvironment(*this).pruneSeeds = true; }

void Env::do_not_prune_seeds() { liveEnvironment(*this).pruneSeeds = false; }

void Env::set_parallel_coordination_parameters(double coordinationInterval, double initialCoordinationAfter) {
    Nevora_Impl::Env& impl = liveEnvironment(*this);
    impl.coordinationInterval = coordinationInterval;
    impl.initialCoordinationAfter = initialCoordinationAfter;
}

void Env::clean_solution(int maxIter) {
    Nevora_Impl::Env& impl = liveEnvironment(*this);
    impl.cleanSolution = true;
    impl.cleanSolutionIterations = maxIter;
}

void Env::set_stochastic_parameters(int resolution, double speed) {
    Nevora_Impl::Env& impl = liveEnvironment(*this);
    // Without a sample there is no scenario to evaluate, and the sizes below would go negative.
    if (resolution < 1) throw std::runtime_error("The stochastic resolution must be at least 1.\n");
    // The set of live samples, the pending switches of a stage and the samples of a random term, per sample.
    checks::requireMemory(impl, 48.0 * resolution, "a stochastic resolution");
    const double x = 300.0 * std::min(1.0 - speed, 1.0);
    // Rounded up; a speed of 1 or more (or one that is not a number) still keeps one live scenario.
    double n = std::trunc(x);
    if (x > n) n += 1.0;
    if (!(n >= 1.0)) n = 1.0;
    const int activeScenarios = std::min(resolution, static_cast<int>(n));
    // Random data (built-in or drawn by a user's sampler into a store) keep one sample per unit of resolution
    // and one data term per live scenario: other counts would make the evaluation read past them.
    if ((!impl.liveScenarioValues.empty() || !impl.stores.empty()) && (resolution != impl.resolution || activeScenarios != impl.activeScenarios))
        throw std::runtime_error("The stochastic parameters cannot change once the environment holds random data.\n");
    // An empty set of live samples makes the next evaluation draw new ones. Made first: a resolution too
    // large for memory fails here, before anything has changed.
    auto samples = std::make_unique<Nevora_Impl::IndexSet>();
    samples->reset(resolution, false);
    std::vector<int> ids(static_cast<std::size_t>(activeScenarios));
    for (int i = 0; i < activeScenarios; ++i) ids[static_cast<std::size_t>(i)] = i;
    impl.activeScenarios = activeScenarios;
    impl.activeScenarioIds = std::move(ids);
    impl.resolution = resolution;
    impl.activeScenarioSet = std::move(samples);
}

long Env::get_number_evaluations() { return static_cast<long>(readableEnvironment(*this).numberOfEvaluations()); }

long Env::get_number_variables() { return static_cast<long>(readableEnvironment(*this).variableTerms.size()); }

long Env::get_number_constraints() { return static_cast<long>(readableEnvironment(*this).constraints.size()); }

StatusType Env::get_status() { return static_cast<StatusType>(readableEnvironment(*this).status); }

namespace {

template <typename Number>
Term constantTerm(const Env& handle, Number x) {
    Nevora_Impl::Env& impl = liveEnvironment(handle);
    const Nevora_Impl::BuildScope scope(impl);
    return checks::termOf(impl, makeConstant(impl, operands::valueOf(x)));
}

}  // namespace

Term Env::convert(bool value) { return constantTerm(*this, value); }
Term Env::convert(int value) { return constantTerm(*this, value); }
Term Env::convert(long value) { return constantTerm(*this, value); }
Term Env::convert(float value) { return constantTerm(*this, value); }
Term Env::convert(double value) { return constantTerm(*this, value); }

Term Env::constant(const DataStructures::Value& value) {
    switch (value.kind()) {
        case DataStructures::Value::Bool: return convert(value.toBool());
        case DataStructures::Value::Long: return convert(value.toLong());
        default: return convert(value.toDouble());
    }
}

}  // namespace Nevora
