/*
 * Turns a two-operand expression on terms into a new term of the operands' environment. A macro
 * stamps out the overloads of each operator, and each overload forwards to one of three functions,
 * chosen by whether a number stands on the right, on the left or nowhere. All three keep one
 * order: return early for an empty operand, check the wrapper, open a build scope on its
 * environment, and only then build what the recipe asks for. The new handle takes its environment
 * serial from an operand, so results can be nested as operands of further operators.
 */
#include "api/TermOperators.hpp"

#include <stdexcept>

#include "api/HandleChecks.hpp"
#include "core/BuildScope.hpp"
#include "builders/WrapperBuilders.hpp"
#include "core/TermWrapper.hpp"
#include "core/Value.hpp"
#include "terms/Binary.hpp"

namespace Nevora {

namespace {

// What an operator builds: a two-item sum or product (`kind` 0 or 1), or a Binary term of an operation
// code. The operator functions below only pick their recipe and turn the number into a value.
struct Recipe {
    // Decides how the code is read: true makes it a sum or product kind, false a BinaryOp number.
    // The two numberings are separate, so neither field means anything without the other.
    bool sumOrProduct;
    int code;
};

constexpr Recipe sumRecipe{true, Nevora_Impl::sumProdSum};
constexpr Recipe productRecipe{true, Nevora_Impl::sumProdProduct};
// Subtraction takes this route too: `a - b` is a Binary term of Sub, not a sum with a negated
// item.
constexpr Recipe binaryRecipe(Nevora_Impl::BinaryOp op) { return Recipe{false, static_cast<int>(op)}; }

// The serial must come from an operand, since combine compares serials: in `(a + b) + c` the inner
// result carries a's serial, which is then checked against c's.
Term handleOn(Nevora_Impl::TermWrapper* wrapper, const Term& operand) {
    return Term(wrapper, operand.envSerial);
}

// An empty operand gives an empty result without a message, even beside a term of an ended or another
// environment; a term of an ended environment is refused before the object behind it is touched.
Term combine(const Term& left, const Term& right, Recipe recipe) {
    if (checks::isEmpty(left) || checks::isEmpty(right)) {
        return Term{};
    }
    // Called only for the refusal; the returned wrapper is dropped. Both calls must come before
    // the scope below, which reads the environment through the left wrapper.
    checks::changeableWrapper(left);
    checks::changeableWrapper(right);
    // Refused before anything is built, so the model stays as it was and the program can carry on.
    if (left.envSerial != right.envSerial) {
        throw std::runtime_error("Created operator on two terms that do not belong to the same enviornment.\n");
    }
    // The serials are equal here, so the left operand's environment serves for both. The scope
    // lasts until the return, covering the whole build.
    const Nevora_Impl::BuildScope scope(*left.wrapper->env);
    if (recipe.sumOrProduct) {
        return handleOn(recipe.code == Nevora_Impl::sumProdProduct ? left.wrapper->multiply(right.wrapper)
                                                                   : left.wrapper->add(right.wrapper),
                        left);
    }
    return handleOn(Nevora_Impl::makeBinaryWrapper(recipe.code, left.wrapper, right.wrapper), left);
}

// With a single term there is no second serial to compare, so the wrapper check is the only
// refusal made here.
Term combineValueRight(const Term& left, const DataStructures::Value& constant, Recipe recipe) {
    if (checks::isEmpty(left)) {
        return Term{};
    }
    checks::changeableWrapper(left);
    const Nevora_Impl::BuildScope scope(*left.wrapper->env);
    if (recipe.sumOrProduct) {
        return handleOn(Nevora_Impl::makeSumProdWrapperValueRight(recipe.code, left.wrapper, constant), left);
    }
    return handleOn(Nevora_Impl::makeBinaryWrapperValueRight(recipe.code, left.wrapper, constant), left);
}

// Kept apart from the value-right form because order matters for most operations: with x = 5, `2 -
// x` is -3 while `x - 2` is 3.
Term combineValueLeft(const DataStructures::Value& constant, const Term& right, Recipe recipe) {
    if (checks::isEmpty(right)) {
        return Term{};
    }
    checks::changeableWrapper(right);
    const Nevora_Impl::BuildScope scope(*right.wrapper->env);
    if (recipe.sumOrProduct) {
        return handleOn(Nevora_Impl::makeSumProdWrapperValueLeft(recipe.code, constant, right.wrapper), right);
    }
    return handleOn(Nevora_Impl::makeBinaryWrapperValueLeft(recipe.code, constant, right.wrapper), right);
}

// Integers keep an integer kind (int widened with its sign); floats are widened exactly to double.
DataStructures::Value constantOf(long number) { return DataStructures::Value(number); }
DataStructures::Value constantOf(int number) { return DataStructures::Value(static_cast<long>(number)); }
DataStructures::Value constantOf(double number) { return DataStructures::Value(number); }
// Widening keeps the float's own rounding: 0.1f becomes about 0.10000000149, so `x <= 0.1f` and `x
// <= 0.1` hold different constants.
DataStructures::Value constantOf(float number) { return DataStructures::Value(static_cast<double>(number)); }

}  // namespace

// The parameter type selects the constantOf overload. The int form is needed beside long and
// double: without it the 3 in `x * 3` would convert equally well to either, and the call would be
// ambiguous.
#define KALNEVORA_DEFINE_TERM_OPERATOR(OP, RECIPE)                                                 \
    Term operator OP(const Term& left, const Term& right) { return combine(left, right, RECIPE); } \
    Term operator OP(const Term& left, const long& right) {                                        \
        return combineValueRight(left, constantOf(right), RECIPE);                                 \
    }                                                                                              \
    Term operator OP(const Term& left, const int& right) {                                         \
        return combineValueRight(left, constantOf(right), RECIPE);                                 \
    }                                                                                              \
    Term operator OP(const Term& left, const double& right) {                                      \
        return combineValueRight(left, constantOf(right), RECIPE);                                 \
    }                                                                                              \
    Term operator OP(const Term& left, const float& right) {                                       \
        return combineValueRight(left, constantOf(right), RECIPE);                                 \
    }                                                                                              \
    Term operator OP(const long& left, const Term& right) {                                        \
        return combineValueLeft(constantOf(left), right, RECIPE);                                  \
    }                                                                                              \
    Term operator OP(const int& left, const Term& right) {                                         \
        return combineValueLeft(constantOf(left), right, RECIPE);                                  \
    }                                                                                              \
    Term operator OP(const double& left, const Term& right) {                                      \
        return combineValueLeft(constantOf(left), right, RECIPE);                                  \
    }                                                                                              \
    Term operator OP(const float& left, const Term& right) {                                       \
        return combineValueLeft(constantOf(left), right, RECIPE);                                  \
    }

// Overloading leaves C++ precedence unchanged, which matters for `^`: it binds looser than
// arithmetic and comparisons. So `x ^ 2 + 1` builds x to the power 3, and `x ^ 2 <= 4` first
// evaluates `2 <= 4` to true and builds x to the power 1. Write `(x ^ 2) + 1` for the sum.
KALNEVORA_DEFINE_TERM_OPERATOR(+, sumRecipe)
KALNEVORA_DEFINE_TERM_OPERATOR(-, binaryRecipe(Nevora_Impl::BinaryOp::Sub))
KALNEVORA_DEFINE_TERM_OPERATOR(*, productRecipe)
KALNEVORA_DEFINE_TERM_OPERATOR(/, binaryRecipe(Nevora_Impl::BinaryOp::Div))
KALNEVORA_DEFINE_TERM_OPERATOR(%, binaryRecipe(Nevora_Impl::BinaryOp::Mod))
KALNEVORA_DEFINE_TERM_OPERATOR(^, binaryRecipe(Nevora_Impl::BinaryOp::Pow))
KALNEVORA_DEFINE_TERM_OPERATOR(<=, binaryRecipe(Nevora_Impl::BinaryOp::Le))
KALNEVORA_DEFINE_TERM_OPERATOR(<, binaryRecipe(Nevora_Impl::BinaryOp::Lt))
KALNEVORA_DEFINE_TERM_OPERATOR(>=, binaryRecipe(Nevora_Impl::BinaryOp::Ge))
KALNEVORA_DEFINE_TERM_OPERATOR(>, binaryRecipe(Nevora_Impl::BinaryOp::Gt))
KALNEVORA_DEFINE_TERM_OPERATOR(==, binaryRecipe(Nevora_Impl::BinaryOp::Eq))
KALNEVORA_DEFINE_TERM_OPERATOR(!=, binaryRecipe(Nevora_Impl::BinaryOp::Ne))

#undef KALNEVORA_DEFINE_TERM_OPERATOR

}  // namespace Nevora
