#pragma once

#include "core/Value.hpp"

namespace Nevora_Impl {

class Env;
class Term;

// How a posted constraint or an optimisation goal is measured.
enum class RelationKind : int {
    Leq = 0,
    Eq = 1,
    Geq = 2,
    Neq = 3,
    Lt = 4,
    Gt = 5,
    MinimizeToTarget = 6,
    MaximizeToTarget = 7,
};

// A strict constraint a < b is measured as a <= b - strictShift (and a > b as
// b <= a - strictShift), so that equality itself counts as a breach.
inline constexpr double strictShift = 3e-7;

// The growing curve of a breach: 100 sqrt(d) + 1 near zero, then linear, then
// d^1.5, then only logarithmic, so that a huge breach cannot drown every other
// term of a sum of violations. Continuous and increasing; s(0) = 1. Defined
// for d >= 0.
double violationCurve(double d);

// The same shape for an objective that passed its target, starting at 0 and
// capped at 1800. Defined for x > 0.
double overshootCurve(double x);

// The measuring term of a constraint or a goal, built in one environment (the
// main one or the scenario environment). A local object of the builders: they
// take `result` (and, for a goal, the target leaf in `right`) and drop the
// record; the terms it made belong to the environment.
//
// A constraint's term is 0 while it holds and at least 3 when it is breached;
// a goal's term is above 1 while the objective is short of the target and
// negative once it is passed.
struct Relation {
    Env* env;
    // For a goal, the objective. For Gt, the shifted left operand.
    Term* left;
    // For a goal, the MutableData leaf that holds the target value (set again
    // between passes through its wrapper). For Lt, the shifted right operand.
    Term* right;
    int kind;
    // For a goal, the target it was built with; long 0 for a constraint.
    DataStructures::Value target;
    // The measuring Binary term; null until construction has finished.
    Term* result;

    // Constraints, kinds 0 to 5; any other kind is internal error 1100, raised
    // before any term is made.
    Relation(Env* env, Term* left, Term* right, int kind);
    Relation(Env* env, Term* left, Term* right, RelationKind kind) : Relation(env, left, right, static_cast<int>(kind)) {}

    // Goals: kind 7 maximises; every other kind minimises.
    Relation(Env* env, Term* objective, const DataStructures::Value& target, int kind);
    Relation(Env* env, Term* objective, const DataStructures::Value& target, RelationKind kind)
        : Relation(env, objective, target, static_cast<int>(kind)) {}
};

}  // namespace Nevora_Impl
