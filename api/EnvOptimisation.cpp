// The optimisation calls of the environment: one target minimised or maximised within processor seconds
// or search steps, and several objectives combined into one target.

#include <stdexcept>
#include <vector>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "builders/EnvBuilders.hpp"
#include "builders/MultiObjectiveTarget.hpp"
#include "core/Env.hpp"
#include "core/Term.hpp"
#include "core/TermWrapper.hpp"
#include "core/Value.hpp"
#include "search/OptimizationDriver.hpp"

namespace Nevora {

namespace {

using DataStructures::Value;
using Nevora_Impl::TermWrapper;

// The driver of a call: processor seconds or search steps as the budget.
double runDriver(Nevora_Impl::Env& impl, const Value& bound, bool maximise, double limit, bool stepLimited) {
    return stepLimited ? Nevora_Impl::optimizeStepLimited(impl, bound, maximise, limit)
                       : Nevora_Impl::optimizeTimeLimited(impl, bound, maximise, limit);
}

// Installs `target` as the objective (a new wrapper sharing its terms) and searches towards `bound`.
double optimise(Env& handle, const Term& target, double limit, double bound, bool maximise,
                bool stepLimited) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BusyScope busy(impl);
    TermWrapper* given = checks::wrapperIn(impl, target);
    if (!given->mainTerm->deterministic)
        throw std::runtime_error(
            "Optimization target fluctuates with each setting of stochastic data.\nPlease use a scenario "
            "aggregator\n");
    impl.objective = Nevora_Impl::makeObjective(impl, given);
    return runDriver(impl, Value(bound), maximise, limit, stepLimited);
}

// What `Env.evaluate` does: the model brought up to date, with live scenarios drawn when none are.
void bringUpToDate(Nevora_Impl::Env& impl) {
    impl.prepareUpdates();
    if (impl.scenarioEnv != nullptr && impl.activeScenarioSet != nullptr && impl.activeScenarioSet->empty())
        impl.resampleScenarios();
    impl.processUpdates(false);
}

// Several objectives combined into one target (builders/MultiObjectiveTarget.hpp) that is maximised
// towards 1000. `factors` is null in the plain form, where every weight is 1/n.
double multiObjective(Env& handle, const std::vector<Term>& objectives,
                      const std::vector<double>& fairLevels, const std::vector<double>& excellentLevels,
                      const std::vector<bool>& directionMax, const std::vector<double>* factors, double limit,
                      bool stepLimited) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(handle);
    const Nevora_Impl::BusyScope busy(impl);
    const std::size_t n = objectives.size();
    if (fairLevels.size() != n || excellentLevels.size() != n || directionMax.size() != n ||
        (factors != nullptr && factors->size() != n))
        throw std::runtime_error(
            "Multi-objective optimization input vectors differ in size.\nPlease make sure all vectors are of "
            "the same size\n");
    // Refused before anything is built: an objective without term, and one of another environment, which
    // could not be combined with the terms built here.
    std::vector<TermWrapper*> given;
    given.reserve(n);
    for (const Term& objective : objectives)
        given.push_back(checks::wrapperIn(
            impl, objective, "Created operator on two terms that do not belong to the same enviornment.\n"));

    if (factors != nullptr) {
        bringUpToDate(impl);
        for (const double factor : *factors)
            if (!(factor > 0.0))
                throw std::runtime_error("Multi-Objective optimization requires positive scaling factors!");
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!given[i]->mainTerm->deterministic)
            throw std::runtime_error(
                "Multi-objective optimization target fluctuates with each detting of stochastic data.\nPlease use "
                "a scenario aggregator\n");
        // A minimised objective is read negated, its levels with it.
        const double fair = directionMax[i] ? fairLevels[i] : -fairLevels[i];
        const double excellent = directionMax[i] ? excellentLevels[i] : -excellentLevels[i];
        if (excellent <= fair + globalTolerance)
            throw std::runtime_error(
                "Multi-objective optimization quality range is inverted or too small.\nPlease make sure that your "
                "targets for 'fair' and 'excellent' performance are correct\n");
    }

    const Nevora_Impl::MultiObjectiveTarget combined =
        Nevora_Impl::makeMultiObjectiveTarget(impl, given, fairLevels, excellentLevels, directionMax, factors);
    impl.objective = combined.target;
    const double result = runDriver(impl, Value(1000L), true, limit, stepLimited);
    // The combined target keeps its final value; the scores and achievements beneath go on following the
    // model.
    impl.freezeVariable(combined.scoreSum);
    impl.freezeVariable(combined.smallestAchievement);
    return result;
}

}  // namespace

double Env::minimize(const Term& target, double timeLimit, double lowerBound) {
    return optimise(*this, target, timeLimit, lowerBound, false, false);
}

double Env::minimize_det(const Term& target, long stepLimit, double lowerBound) {
    return optimise(*this, target, static_cast<double>(stepLimit), lowerBound, false, true);
}

double Env::maximize(const Term& target, double timeLimit, double upperBound) {
    return optimise(*this, target, timeLimit, upperBound, true, false);
}

double Env::maximize_det(const Term& target, long stepLimit, double upperBound) {
    return optimise(*this, target, static_cast<double>(stepLimit), upperBound, true, true);
}

double Env::multi_objective(const std::vector<Term>& objectives, const std::vector<double>& fair,
                            const std::vector<double>& excellent, const std::vector<bool>& directionMax,
                            double timeLimit) {
    return multiObjective(*this, objectives, fair, excellent, directionMax, nullptr, timeLimit, false);
}

double Env::multi_objective_det(const std::vector<Term>& objectives, const std::vector<double>& fair,
                                const std::vector<double>& excellent, const std::vector<bool>& directionMax,
                                long stepLimit) {
    return multiObjective(*this, objectives, fair, excellent, directionMax, nullptr, static_cast<double>(stepLimit),
                          true);
}

double Env::multi_objective(const std::vector<Term>& objectives, const std::vector<double>& fair,
                            const std::vector<double>& excellent, const std::vector<bool>& directionMax,
                            const std::vector<double>& factors, double timeLimit) {
    return multiObjective(*this, objectives, fair, excellent, directionMax, &factors, timeLimit, false);
}

double Env::multi_objective_det(const std::vector<Term>& objectives, const std::vector<double>& fair,
                                const std::vector<double>& excellent, const std::vector<bool>& directionMax,
                                const std::vector<double>& factors, long stepLimit) {
    return multiObjective(*this, objectives, fair, excellent, directionMax, &factors, static_cast<double>(stepLimit),
                          true);
}

void Env::evaluate() {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BusyScope busy(impl);
    bringUpToDate(impl);
}

}  // namespace Nevora
