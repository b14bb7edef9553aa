#pragma once

namespace Nevora_Impl {

class Env;

// The weighted target of constraint weighting, what the environment's
// Dialectic::Eval slots 30 and 31 build: every posted constraint times a
// weight data term, summed into Env::weightedTarget.

// One weight term of 1 per constraint and their weighted sum; false, without
// building anything, when no constraint is posted.
bool buildViolationTerms(Env& env);
// Adds the target score with a weight of 2.5 per constraint to the weighted
// target; nothing while constraint weighting is off.
void buildTargetTerms(Env& env);

}  // namespace Nevora_Impl
