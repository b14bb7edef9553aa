#pragma once

#include "core/Composite.hpp"
#include "core/Value.hpp"

namespace Nevora_Impl {

// Operation codes of Binary (a is the left child's value, b the right one's).
enum class BinaryOp : int {
    Sub = 0,
    Div = 1,
    IntDiv = 2,
    RoundIntDiv = 3,
    Mod = 4,
    RoundMod = 5,
    Pow = 6,
    PowRoundExp = 7,
    AbsDiff = 8,
    SquaredDiff = 9,
    Lt = 10,
    Le = 11,
    Gt = 12,
    Ge = 13,
    Eq = 14,
    Ne = 15,
    // The measures of constraints and goals (see Relation).
    LeqViolation = 16,
    NeqViolation = 17,
    EqViolation = 18,
    TargetScore = 19,
};

// An arithmetic, comparison or scoring node over two children, chosen once by
// its operation code. Domain problems (division by ~0, modulus 0, ...) never
// throw: they mark the result undefined. Comparisons and scores are always
// defined, whatever the operands.
class Binary : public CompositeTerm {
public:
    // A BinaryOp code, never validated: the builders pass only codes of the
    // table.
    int opCode;

    // Subscribes to both children and computes the first value without
    // recording a change.
    Binary(Env* env, int opCode, Term* left, Term* right);
    Binary(Env* env, BinaryOp op, Term* left, Term* right) : Binary(env, static_cast<int>(op), left, right) {}

    // Without force, an update with no reported child change returns the
    // value as it is. After activation it recomputes, since the children
    // could not report while the node was deactivated.
    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

    // The operation on two values, as the node computes it.
    static DataStructures::Value compute(int opCode, const DataStructures::Value& a, const DataStructures::Value& b);
};

}  // namespace Nevora_Impl
