#pragma once

#include <vector>

namespace Nevora_Impl {

class Env;

// Move proposals from the user's priorities, blocks and preferences: what the
// environment's Dialectic::Eval slots 36 to 38 answer. `sampled` chooses the
// side the user terms are read on: the main term without scenario environment
// or when sampled, else the first scenario term. Block and preference
// conditions must be bools (another kind throws).

// A value for variable i: a preferred value whose condition holds, or a
// uniform value of the variable's domain.
double preferredValue(Env& env, int i, bool sampled);
// The variables of the next sweep or perturbation: up to a picked by priority
// and b uniformly, without blocked variables.
std::vector<int> chooseMoveVariables(Env& env, int a, int b, bool sampled);
// One priority per variable (-1e30 for a blocked one), or empty without
// priorities.
std::vector<double> variablePriorities(Env& env, bool sampled);
// Bring the environment's variablePriorityTerms and variableBlockTerms up to
// date (one wrapper per variable in variableTerms order); nothing when the
// counts show they were built for the current variables.
void buildPriorityTerms(Env& env);
void buildBlockTerms(Env& env);

}  // namespace Nevora_Impl
