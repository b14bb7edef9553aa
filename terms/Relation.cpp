/*
 * Builds the single Binary term that measures a constraint or a goal, and defines the curves that
 * grade a breach and an overshoot. The constraint kinds share three violation operations: Geq and
 * Gt swap the operands of Leq, and the strict kinds first shift one operand.
 */
#include "terms/Relation.hpp"

#include <algorithm>
#include <cmath>

#include "core/InternalError.hpp"
#include "core/Leaves.hpp"
#include "terms/Binary.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

// The pieces meet at their limits: both sides give 151 at 2.25, 158 at 9.25 and 1158 at 109.25.
// Changing one constant means adjusting its neighbours.
double violationCurve(double d) {
    if (d < 2.25) return 100.0 * std::sqrt(d) + 1.0;
    if (d < 9.25) return d + 148.75;
    if (d < 109.25) return (d - 9.25) * std::sqrt(d - 9.25) + 158.0;
    return std::log(d - 108.25) + 1158.0;
}

// Its pieces meet at 150, 157 and 1157. The cap takes effect only once the logarithm exceeds 643,
// for x beyond about 1e279.
double overshootCurve(double x) {
    if (x < 2.25) return 100.0 * std::sqrt(x);
    if (x < 9.25) return x + 147.75;
    if (x < 109.25) return (x - 9.25) * std::sqrt(x - 9.25) + 157.0;
    return std::min(std::log(x - 108.25) + 1157.0, 1800.0);
}

namespace {

Term* shifted(Env* env, Term* operand) {
    auto* shift = new ConstantData(env, Value(strictShift));
    return new Binary(env, BinaryOp::Sub, operand, shift);
}

}  // namespace

Relation::Relation(Env* env, Term* left, Term* right, int kind)
    : env(env), left(left), right(right), kind(kind), target(0L), result(nullptr) {
    // Must precede the switch, whose default branch takes whatever is left to be Gt.
    if (kind < 0 || kind > 5)
        throwInternalError(1100, "Internal Nevora Error - Please report error code 1100 to ", "!\n");
    switch (static_cast<RelationKind>(kind)) {
        case RelationKind::Leq:
            result = new Binary(env, BinaryOp::LeqViolation, left, right);
            break;
        case RelationKind::Eq:
            result = new Binary(env, BinaryOp::EqViolation, left, right);
            break;
        case RelationKind::Geq:
            result = new Binary(env, BinaryOp::LeqViolation, right, left);
            break;
        case RelationKind::Neq:
            result = new Binary(env, BinaryOp::NeqViolation, left, right);
            break;
        case RelationKind::Lt:
            // The parameter hides the member, hence this->. With both operands at 5, the left one
            // is compared with 4.9999997 and breaches.
            this->right = shifted(env, right);
            result = new Binary(env, BinaryOp::LeqViolation, left, this->right);
            break;
        default:  // Gt
            this->left = shifted(env, left);
            result = new Binary(env, BinaryOp::LeqViolation, right, this->left);
            break;
    }
}

Relation::Relation(Env* env, Term* objective, const Value& target, int kind)
    : env(env), left(objective), right(nullptr), kind(kind), target(target), result(nullptr) {
    // The target leaf stays in `right` for both directions; only the argument order of TargetScore
    // tells them apart.
    right = new MutableData(env, 0, target);
    if (kind == static_cast<int>(RelationKind::MaximizeToTarget))
        result = new Binary(env, BinaryOp::TargetScore, right, objective);
    else
        result = new Binary(env, BinaryOp::TargetScore, objective, right);
}

}  // namespace Nevora_Impl
