// The two optimisation drivers of the implementation environment: one call
// of minimize / maximize (processor-time budget) or of their reproducible
// _det forms (budget in search evaluations), from seeding to the final
// status. Both run one algorithm, parameterised by the budget policy of the
// search driver they build.
//
// A model without constraints is searched in one run with the bound as its
// target. A model with constraints is first searched for feasibility, then in
// passes, each aiming from the best objective so far towards the bound, until
// the bound is reached or the budget is used.

#include "search/OptimizationDriver.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "builders/EnvBuilders.hpp"
#include "core/Composite.hpp"
#include "core/Enums.hpp"
#include "core/InterruptSeam.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/Random.hpp"
#include "core/TermWrapper.hpp"
#include "core/VadrinVariable.hpp"
#include "core/VariableTerm.hpp"
#include "search/LearnParam.hpp"
#include "search/MovePrimitives.hpp"
#include "search/SearchDriver.hpp"
#include "search/SearchParameters.hpp"
#include "search/SearchState.hpp"
#include "terms/Relation.hpp"
#include "terms/Unary.hpp"

namespace Nevora_Impl {

using DataStructures::Value;

double passTargetScore(double distance) { return std::max(-0.001 * overshootCurve(distance), -0.5858); }

double initialCoordinationTime(double configured, double coordinationInterval, double budget) {
    if (configured > 0) return configured;
    return std::min(4.0 * coordinationInterval, Nevora_Impl::roundHalfAway(0.05 * budget));
}

// ---------------------------------------------------------------- constraints

TermWrapper* makeViolationTerm(Env& env) {
    const std::vector<TermWrapper*> posted(env.constraints);
    return makeSum(env, posted);
}

std::vector<std::string> infeasibleConstraintNames(Env& env) {
    std::vector<std::string> names;
    if (env.status != Nevora::infeasibleSolution) return names;
    for (std::size_t i = 0; i < env.constraints.size(); ++i) {
        const Value& v = env.constraints[i]->mainTerm->value;
        const bool violated = v.isDouble() ? v.doubleRef() >= 0.9999999 : v.toLong() > 0;
        if (violated) names.push_back(env.constraintNames[i]);
    }
    return names;
}

namespace {

// What one call has used of its budget, in the unit of its search driver.
template <class Budget>
class CallBudget;

// Processor seconds since the call's start.
template <>
class CallBudget<CpuTimeBudget> {
public:
    explicit CallBudget(double limit) : limit_(limit), start_(cpuClockSeconds()) {}
    double limit() const { return limit_; }
    double used() const { return cpuClockSeconds() - start_; }
    // The first-phase run has what is left of the time.
    double firstRunBudget() const { return limit_ - used(); }
    void afterRun(SearchDriver<CpuTimeBudget>&, Env&) {}

private:
    double limit_;
    double start_;
};

// Evaluations counted by the runs of this call so far.
template <>
class CallBudget<EvaluationBudget> {
public:
    explicit CallBudget(double limit) : limit_(limit) {}
    double limit() const { return limit_; }
    double used() const { return used_; }
    // The first-phase run has the whole step limit.
    double firstRunBudget() const { return limit_; }
    void afterRun(SearchDriver<EvaluationBudget>& search, Env& env) {
        const double evaluations = search.counter(StepLimitedSearch::evaluations);
        used_ = search.stalled ? limit_ : used_ + evaluations;
        env.stepCount += static_cast<std::int64_t>(evaluations);
    }

private:
    double limit_;
    double used_ = 0;
};

// The call's move predictors, released on every exit of the call.
class MoveModelsOfCall {
public:
    explicit MoveModelsOfCall(Env& env) : env_(env) { createMoveModels(env_); }
    ~MoveModelsOfCall() { deleteMoveModels(env_); }
    MoveModelsOfCall(const MoveModelsOfCall&) = delete;
    MoveModelsOfCall& operator=(const MoveModelsOfCall&) = delete;

private:
    Env& env_;
};

// The term the search minimises in a model without constraints: the
// objective itself, or its negation when maximising.
TermWrapper* unconstrainedSearchTarget(Env& env, bool maximise) {
    auto* target = new TermWrapper(&env);
    if (!maximise) {
        target->mainTerm = env.objective->mainTerm;
        target->scenarioTerms = env.objective->scenarioTerms;
    } else {
        target->mainTerm = new Unary(&env, UnaryOp::Neg, env.objective->mainTerm);
        // The objective is deterministic: one negation serves every scenario.
        if (env.scenarioEnv)
            target->scenarioTerms.push_back(
                new Unary(env.scenarioEnv.get(), UnaryOp::Neg, env.objective->firstScenarioTerm()));
    }
    if (env.scenarioEnv) env.registerWrapper(target);
    return target;
}

// Evaluates the starting assignment: the initial solution when one was
// loaded, else the variables as they stand. Returns the objective.
double firstEvaluation(Env& env) {
    if (!env.noInitialSolution) {
        // Variables made after the solution was loaded keep their values.
        std::vector<double> start(env.initialSolution);
        for (std::size_t i = start.size(); i < env.variableTerms.size(); ++i)
            start.push_back(env.variableTerms[i]->value.toDouble());
        env.evaluate(start.data(), false, true, true);
        if (!env.variableTerms.empty()) env.noInitialSolution = true;
    } else {
        env.evaluateObjective(false, true, true, nullptr);
    }
    return env.targetValue(false);
}

// While a search that ended by an exception takes the model back, on both sides: a user callback that
// fails again leaves its term undefined instead of breaking off the way back.
class CallbackFailuresUndefined {
public:
    explicit CallbackFailuresUndefined(Env& env) : env_(env) { set(true); }
    ~CallbackFailuresUndefined() { set(false); }
    CallbackFailuresUndefined(const CallbackFailuresUndefined&) = delete;
    CallbackFailuresUndefined& operator=(const CallbackFailuresUndefined&) = delete;

private:
    void set(bool on) {
        for (Env* side = &env_; side != nullptr; side = side->scenarioEnv.get()) side->callbackFailureLeavesUndefined = on;
    }
    Env& env_;
};

// The variables take `values` again and the inverse entries of the permutations follow them. After an
// update threw part-way through a drain (`recount`), nodes may still wait in the queue and the node that
// threw may hold part of its change, so no incremental step can be trusted: every active node recomputes
// from its children, level by level, on the scenario side first, and the model holds `values` as a fresh
// build would. Otherwise the drain of the change suffices.
void goBackTo(Env& env, const std::vector<double>& values, bool recount) {
    for (std::size_t i = 0; i < values.size(); ++i) env.setVariableValue(static_cast<int>(i), values[i]);
    for (std::size_t g = 0; g < env.groupMembers.size(); ++g) {
        if (env.scenarioEnv) env.refreshGroupPositions(static_cast<int>(g), true);
        env.refreshGroupPositions(static_cast<int>(g), false);
    }
    for (Env* side : {env.scenarioEnv.get(), &env}) {
        if (side == nullptr) continue;
        if (recount) {
            for (const Composite* node : side->composites)
                if (node != nullptr && node->state != Composite::Deactivated) side->schedule(node->index);
            side->drainReevaluate();
        } else {
            side->drain();
        }
    }
}

// The current value of every decision variable, in the search's order.
std::vector<double> currentAssignment(const Env& env) {
    std::vector<double> values;
    values.reserve(env.variableTerms.size());
    for (const VariableTerm* variable : env.variableTerms) values.push_back(variable->value.toDouble());
    return values;
}

// The seed of a numbered process: seed + 7 * processNumber, worked out in 64 bits and wrapped to the 32
// bits of a seed, so that large numbers give a seed, the same one as always where the sum fits.
int processSeed(int seed, int processNumber) {
    if (processNumber < 0) return seed;
    const std::int64_t sum = static_cast<std::int64_t>(seed) + 7 * static_cast<std::int64_t>(processNumber);
    return static_cast<int>(static_cast<std::uint32_t>(sum));
}

bool boundReached(double objective, double bound, bool maximise) {
    return maximise ? objective >= bound : objective <= bound;
}

template <class Budget>
double optimize(Env& env, const Value& boundValue, bool maximise, double limit) {
    const double bound = boundValue.toDouble();
    // No objective ever compares as reaching an undefined bound, and no budget is ever used up by an
    // undefined limit: either would search without end.
    if (std::isnan(bound)) throw std::runtime_error("Optimization bound must be a number!\n");
    if (std::isnan(limit)) throw std::runtime_error("Optimization limit must be a number!\n");

    const int seed = processSeed(env.seed, env.processNumber);
    for (Env* e = &env; e != nullptr; e = e->scenarioEnv.get()) {
        e->seed = seed;
        seedGlobalGenerator(seed);
    }
    const double coordination =
        initialCoordinationTime(env.initialCoordinationAfter, env.coordinationInterval, limit);

    env.minimize = !maximise;
    const MoveModelsOfCall models(env);
    std::vector<Dialectic::Variable*> variables;
    variables.reserve(env.searchVariables.size());
    for (VadrinVariable* v : env.searchVariables) variables.push_back(v);

    CallBudget<Budget> budget(limit);
    std::unique_ptr<SearchDriver<Budget>> search;
    auto buildSearch = [&](double firstExchange) {
        std::array<Dialectic::LearnParam*, moveModelCount> predictors{};
        const auto& made = searchStateOf(env).moveModels;
        std::copy(made.begin(), made.end(), predictors.begin());
        search = std::make_unique<SearchDriver<Budget>>(
            static_cast<int>(env.variableTerms.size()), variables.data(), &env, predictors.data(), env.reportInterval,
            firstExchange, env.coordinationInterval, env.reportNames, env.envId, env.processNumber, env.runNumber,
            env.pruneSeeds);
    };
    auto run = [&](int mode, double runBudget, double targetScore) {
        const double result = search->run(mode, runBudget, targetScore);
        budget.afterRun(*search, env);
        return result;
    };
    const bool hasVariables = !env.variableTerms.empty();
    // Where the model goes back to when the call fails before the search has a best solution.
    const std::vector<double> callStart = currentAssignment(env);
    double objective = 0;
    // The total-violation term of a model with constraints, and whether the
    // passes towards the bound have begun (the goal exists).
    TermWrapper* violation = nullptr;
    bool passesBegun = false;

    // The status of the state the call leaves: a solution that breaks a
    // constraint is never reported as a feasible finish, whatever its
    // objective.
    auto statusOfFinalState = [&] {
        if (violation != nullptr && violation->mainTerm->value.toDouble() >= feasibilityThreshold)
            return Nevora::infeasibleSolution;
        return boundReached(objective, bound, maximise) ? Nevora::bounded : Nevora::timeout;
    };
    // The status of the assignment the call keeps after an exception: that of a finished call, or
    // malformed when the objective or the total violation is undefined there.
    auto statusOfKeptAssignment = [&] {
        const bool sampledTarget = env.scenarioEnv && env.activeScenarios >= env.resolution;
        const Value& target = sampledTarget ? env.objective->firstScenarioTerm()->value : env.objective->mainTerm->value;
        if (target.isUndefined() || (violation != nullptr && violation->mainTerm->value.isUndefined()))
            return Nevora::malformed;
        objective = target.toDouble();
        const bool feasible =
            violation == nullptr || violation->mainTerm->value.toDouble() < feasibilityThreshold;
        if (!hasVariables) return feasible ? Nevora::optimal : Nevora::infeasibleProblem;
        return statusOfFinalState();
    };
    // What every way out of the call does after its status is set: the model settled at the solution it
    // keeps, then the call's own objects released.
    auto settleCall = [&] {
        if (passesBegun) env.freezeVariable(violation);
        if (env.scenarioEnv && env.resolution > env.activeScenarios) env.evaluateObjective(false, true, true, nullptr);
    };
    auto releaseCall = [&] {
        if (!env.targetScores.empty()) env.targetScores.pop_back();
        search.reset();
        env.evaluationTarget = nullptr;
    };

    try {
        if (env.constraints.empty()) {
            env.inFeasibility = false;
            env.violation = nullptr;
            env.evaluationTarget = unconstrainedSearchTarget(env, maximise);
            env.prepareUpdates();
            buildSearch(std::trunc(coordination));
            objective = firstEvaluation(env);
            if (!hasVariables) {
                env.status = Nevora::optimal;
            } else {
                run(0, budget.firstRunBudget(), maximise ? -bound : bound);
                if (env.cleanSolution) search->cleanSolution(env.cleanSolutionIterations);
                objective = env.targetValue(false);
                env.status = statusOfFinalState();
            }
        } else {
            violation = makeViolationTerm(env);
            env.evaluationTarget = violation;
            env.violation = violation;
            env.inFeasibility = true;
            env.prepareUpdates();
            buildSearch(coordination);
            objective = firstEvaluation(env);
            bool feasible = violation->mainTerm->value.toDouble() < feasibilityThreshold;
            if (!hasVariables) {
                env.status = feasible ? Nevora::optimal : Nevora::infeasibleProblem;
            } else {
                if (!feasible) {
                    const double result = run(0, budget.firstRunBudget(), feasibilityThreshold);
                    objective = env.targetValue(false);
                    feasible = result < feasibilityThreshold;
                    if (!feasible) env.status = Nevora::infeasibleSolution;
                }
                if (feasible) {
                    env.inFeasibility = false;
                    env.targetScores.clear();
                    env.targetBounds.clear();
                    // The goal starts at the objective reached so far, not at
                    // the bound; the passes move it.
                    if (maximise)
                        makeMaximizationTarget(env, env.objective, Value(objective));
                    else
                        makeMinimizationTarget(env, env.objective, Value(objective));
                    env.evaluationTarget = makeSum(env, {env.targetScores.front(), violation});
                    env.prepareUpdates();
                    passesBegun = true;

                    for (;;) {
                        if (budget.used() >= budget.limit()) break;
                        if (maximise ? objective + 1e-7 >= bound : bound + 1e-7 >= objective) break;
                        const double distance =
                            maximise ? std::max(0.0, bound - objective) : std::max(0.0, objective - bound);
                        search->reportOffset = budget.used();
                        const double result = run(1, budget.limit() - budget.used(), passTargetScore(distance));
                        objective = env.targetValue(false);
                        if (result < 0) {
                            // The pass passed the goal: the goal moves to the
                            // new objective.
                            TermWrapper* goal = env.targetBounds.front();
                            static_cast<MutableData*>(goal->mainTerm)->setValue(Value(objective));
                            if (env.scenarioEnv)
                                static_cast<MutableData*>(goal->firstScenarioTerm())->setValue(Value(objective));
                        }
                    }
                    if (env.cleanSolution) {
                        search->cleanSolution(env.cleanSolutionIterations);
                        objective = env.targetValue(false);
                    }
                    env.status = statusOfFinalState();
                }
            }
        }
    } catch (...) {
        // Asked to stop, or an error of the model or of a user's callback: the model goes back to the best
        // solution found so far (before the search has one, to the assignment the call started from),
        // consistent in every term, with the status of that assignment, and the exception goes on to the
        // caller without further output. The way back calls no user code that could stop it: a callback
        // that fails again (one that fails whatever it is given) leaves its term undefined, and the status
        // is then malformed when the objective or a constraint depends on it.
        bool interrupted = false;
        try {
            throw;
        } catch (const SearchInterrupted&) {
            interrupted = true;
        } catch (...) {
        }
        const bool hasBest = search && search->bestLoaded;
        try {
            const CallbackFailuresUndefined undefinedOnFailure(env);
            // A request to stop is only answered between evaluations, so the model is whole and the way
            // back to the best is an ordinary change; an error may have left an update half done.
            goBackTo(env, hasBest ? search->bestSolution : callStart, !interrupted || !hasBest);
            env.status = statusOfKeptAssignment();
            settleCall();
        } catch (...) {
            // Only a failure of the library itself (memory that runs out on the way back) gets here: the
            // model could not be evaluated at the assignment it keeps, and the status says so. The first
            // exception is the one reported.
            env.status = Nevora::malformed;
        }
        releaseCall();
        throw;
    }
    settleCall();
    releaseCall();

    const std::vector<std::string> names = infeasibleConstraintNames(env);
    if (!names.empty()) {
        std::cout << "The following constraints are infeasible:\n" << std::flush;
        for (const std::string& name : names) std::cout << name << std::endl;
    }
    return objective;
}

}  // namespace

double optimizeTimeLimited(Env& env, const Value& bound, bool maximise, double timeLimit) {
    return optimize<CpuTimeBudget>(env, bound, maximise, timeLimit);
}

double optimizeStepLimited(Env& env, const Value& bound, bool maximise, double stepLimit) {
    return optimize<EvaluationBudget>(env, bound, maximise, stepLimit);
}

}  // namespace Nevora_Impl
