#pragma once

#include "core/Composite.hpp"
#include "core/Value.hpp"

namespace Nevora_Impl {

// Operation codes of Unary (x is the child's value).
enum class UnaryOp : int {
    Neg = 0,
    Abs = 1,
    Log = 2,
    Exp = 3,
    Min0 = 4,
    Max0 = 5,
    Ceil = 6,
    Floor = 7,
    Round = 8,
    Trunc = 9,
    Sin = 10,
    Cos = 11,
    Sqr = 12,
    Sqrt = 13,
    Not = 14,
    ToBool = 15,
    NormCdf = 16,
    Probit = 17,
};

// An element-wise function of one child, chosen once by its operation code.
// Unless the code says otherwise the result carries the child's undefined
// flag; domain problems mark it undefined instead of throwing. NormCdf and
// Probit of a NaN throw the domain error of the statistics library out of the
// update.
class Unary : public CompositeTerm {
public:
    // A UnaryOp code, never validated.
    int opCode;

    Unary(Env* env, int opCode, Term* child);
    Unary(Env* env, UnaryOp op, Term* child) : Unary(env, static_cast<int>(op), child) {}

    // Recomputes on every call.
    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

    static DataStructures::Value compute(int opCode, const DataStructures::Value& x);
};

}  // namespace Nevora_Impl
