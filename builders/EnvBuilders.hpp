#pragma once

#include <string>
#include <vector>

#include "core/ScenarioBuild.hpp"
#include "core/Value.hpp"

// The model-building operations over terms: comparisons, posted constraints,
// optimisation targets, if-terms, the value of an aggregate over no element,
// sums, products and minima of term lists, and scalar products. Each returns a new wrapper in
// `env`, with its scenario terms (one per live scenario, or a single one when
// every input is deterministic) and registered. They check neither emptiness
// nor the environment of their operands: the facade does.
//
// A constant, makeConstant(env, value), is built by core/ScenarioBuild.hpp,
// since the environment itself needs constants.
namespace Nevora_Impl {

class Env;
class TermWrapper;
enum class RelationKind : int;

// code: a RelationKind from 0 (Leq) to 5 (Gt).
TermWrapper* makeComparison(Env& env, int code, TermWrapper* left, TermWrapper* right);
inline TermWrapper* makeComparison(Env& env, RelationKind kind, TermWrapper* left, TermWrapper* right) {
    return makeComparison(env, static_cast<int>(kind), left, right);
}
// Post `left <relation> right` as a constraint; an empty name becomes the
// constraint's number.
void enforceLeq(Env& env, TermWrapper* left, TermWrapper* right, const std::string& name);
void enforceLt(Env& env, TermWrapper* left, TermWrapper* right, const std::string& name);
void enforceGeq(Env& env, TermWrapper* left, TermWrapper* right, const std::string& name);
void enforceGt(Env& env, TermWrapper* left, TermWrapper* right, const std::string& name);
void enforceEq(Env& env, TermWrapper* left, TermWrapper* right, const std::string& name);
void enforceNeq(Env& env, TermWrapper* left, TermWrapper* right, const std::string& name);
// Record the target score of `target` against `bound` in targetScores and
// its bound holder in targetBounds; a target that varies with the
// scenarios is refused.
void makeMinimizationTarget(Env& env, TermWrapper* target, const DataStructures::Value& bound);
void makeMaximizationTarget(Env& env, TermWrapper* target, const DataStructures::Value& bound);
// The objective of a search: a new wrapper, registered, that shares the terms of `target`.
TermWrapper* makeObjective(Env& env, TermWrapper* target);
// list: condition, then, otherwise.
TermWrapper* makeIfTerm(Env& env, const std::vector<TermWrapper*>& list);
// The value of an aggregate of type `code` over no element; internal
// error 130 above 16.
TermWrapper* emptyAggregateValue(Env& env, unsigned code);
TermWrapper* makeSum(Env& env, const std::vector<TermWrapper*>& list);
TermWrapper* makeProd(Env& env, const std::vector<TermWrapper*>& list);
TermWrapper* makeMin(Env& env, const std::vector<TermWrapper*>& list);
// The sum of left[i] * right[i]; the lists are of one length.
TermWrapper* makeScalarProduct(Env& env, const std::vector<TermWrapper*>& left,
                               const std::vector<TermWrapper*>& right);

}  // namespace Nevora_Impl
