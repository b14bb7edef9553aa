#pragma once

#include "api/Handles.hpp"

// The two-operand operators of terms: `x * 3 + y`, `2 - x`, `x ^ 2`, `x <= 4`.
//
// Every operator comes in nine forms: Term with Term, Term with a number on the right and a number on the
// left with Term, for each of the number types long, int, double and float. A number becomes a new constant
// term of the Term's environment (an integer kind for long and int, a double for double and float, widened
// exactly); constants are never shared between expressions. The result is a new Term of the operands'
// environment.
//
// `+` and `*` build two-item sums and products (so `a + b + c` is a sum whose first item is the sum of a and
// b); `^` is the power, not an exclusive or; the comparisons build Boolean-valued terms, not constraints.
//
// Failures:
// - an empty operand Term gives an empty result, without a message;
// - an operand whose environment has ended throws "This term belongs to an environment that has ended.\n";
// - two Terms of different environments throw "Created operator on two terms that do not belong to the same
//   enviornment.\n" before anything is built.

namespace Nevora {

#define KALNEVORA_DECLARE_TERM_OPERATOR(OP)                  \
    Term operator OP(const Term& left, const Term& right);   \
    Term operator OP(const Term& left, const long& right);   \
    Term operator OP(const Term& left, const int& right);    \
    Term operator OP(const Term& left, const double& right); \
    Term operator OP(const Term& left, const float& right);  \
    Term operator OP(const long& left, const Term& right);   \
    Term operator OP(const int& left, const Term& right);    \
    Term operator OP(const double& left, const Term& right); \
    Term operator OP(const float& left, const Term& right);

KALNEVORA_DECLARE_TERM_OPERATOR(+)
KALNEVORA_DECLARE_TERM_OPERATOR(-)
KALNEVORA_DECLARE_TERM_OPERATOR(*)
KALNEVORA_DECLARE_TERM_OPERATOR(/)
KALNEVORA_DECLARE_TERM_OPERATOR(%)
KALNEVORA_DECLARE_TERM_OPERATOR(^)
KALNEVORA_DECLARE_TERM_OPERATOR(<=)
KALNEVORA_DECLARE_TERM_OPERATOR(<)
KALNEVORA_DECLARE_TERM_OPERATOR(>=)
KALNEVORA_DECLARE_TERM_OPERATOR(>)
KALNEVORA_DECLARE_TERM_OPERATOR(==)
KALNEVORA_DECLARE_TERM_OPERATOR(!=)

#undef KALNEVORA_DECLARE_TERM_OPERATOR

}  // namespace Nevora
