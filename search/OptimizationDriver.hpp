#pragma once

#include <string>
#include <vector>

namespace DataStructures {
class Value;
}

namespace Nevora_Impl {

class Env;
class TermWrapper;

// One optimisation call on env.objective (set by the caller) towards `bound`,
// within processor seconds or a number of search evaluations. Sets the
// environment's status and returns the final objective value. Errors of
// evaluation, of user callbacks and a request to stop pass through unchanged,
// after the model was brought back to the best solution found (or to the
// assignment the call started from), with every term recomputed and the
// status of that solution; the predictors and the search driver of the call
// are released on every exit.
double optimizeTimeLimited(Env& env, const DataStructures::Value& bound, bool maximise, double timeLimit);
double optimizeStepLimited(Env& env, const DataStructures::Value& bound, bool maximise, double stepLimit);

// A new wrapper over the sum of every posted constraint term (a sum of none
// without constraints); never null.
TermWrapper* makeViolationTerm(Env& env);
// Names of the violated constraints when the status is infeasibleSolution,
// else empty.
std::vector<std::string> infeasibleConstraintNames(Env& env);

// The small rules the optimisation drivers follow, offered for their tests.

// Below this total violation a model counts as feasible.
inline constexpr double feasibilityThreshold = 0.001;

// The score a pass aims for when the objective is `distance` short of the
// bound: what the goal term would show with the objective at the bound, but
// never more than an improvement of about 66 units of the objective in one
// pass (the score is floored at -0.5858).
double passTargetScore(double distance);

// When the first exchange with other processes is due: the configured time
// when positive, else a twentieth of the budget (rounded, halves away from
// zero) but no later than four coordination intervals.
double initialCoordinationTime(double configured, double coordinationInterval, double budget);

}  // namespace Nevora_Impl
