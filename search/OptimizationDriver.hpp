#pragma once

// The optimisation drivers are members of the implementation environment
// (Nevora_Impl::Env::optimizeTimeLimited and optimizeStepLimited, defined in
// OptimizationDriver.cpp). These are the small rules they follow, offered
// for their tests.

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
