/*
 * Builds the wrappers behind the operators by handing a small node-making callable to
 * buildPairedWrapper or buildEachScenarioWrapper, which choose the terms and the environment for
 * each call. The forms that take a plain value first wrap it in a temporary constant and then
 * follow the same two-operand path, so the pairing rules apply to them unchanged.
 */
#include "builders/WrapperBuilders.hpp"

#include "core/Leaves.hpp"
#include "core/ScenarioBuild.hpp"
#include "terms/Binary.hpp"
#include "terms/Prod.hpp"
#include "terms/Sum.hpp"
#include "terms/Unary.hpp"

namespace Nevora_Impl {
namespace {

// Gives `constant`, a wrapper that is not registered, a constant c of the
// operand's environment and one constant that serves every scenario. Only the
// wrapper built over it is kept.
void makeConstantLike(TermWrapper& constant, const TermWrapper& operand, const DataStructures::Value& c) {
    // Needs an operand with a main term, since the environment is read from it; the callers test
    // for this first.
    Env* env = operand.mainTerm->env;
    constant.mainTerm = new ConstantData(env, c);
    if (Env* scenarioEnv = env->scenarioEnv.get(); scenarioEnv != nullptr)
        constant.scenarioTerms.push_back(new ConstantData(scenarioEnv, c));
}

}  // namespace

TermWrapper* makeBinaryWrapper(int opCode, TermWrapper* left, TermWrapper* right) {
    return buildPairedWrapper(*left, *right,
                              [opCode](Env* env, Term* a, Term* b) -> Term* { return new Binary(env, opCode, a, b); });
}

TermWrapper* makeBinaryWrapperValueRight(int opCode, TermWrapper* left, const DataStructures::Value& c) {
    // Tested before makeConstantLike, which dereferences the main term. The empty result keeps the
    // operand's environment.
    if (left->mainTerm == nullptr) return new TermWrapper(left->env);
    TermWrapper constant(nullptr);
    makeConstantLike(constant, *left, c);
    return makeBinaryWrapper(opCode, left, &constant);
}

TermWrapper* makeBinaryWrapperValueLeft(int opCode, const DataStructures::Value& c, TermWrapper* right) {
    if (right->mainTerm == nullptr) return new TermWrapper(right->env);
    // Lives only until the return; the constants it points to are separate heap nodes that the new
    // term goes on using.
    TermWrapper constant(nullptr);
    makeConstantLike(constant, *right, c);
    // The constant stays in the left position, which matters for operations that do not commute.
    return makeBinaryWrapper(opCode, &constant, right);
}

TermWrapper* makeSumProdWrapper(int kind, TermWrapper* left, TermWrapper* right) {
    return buildPairedWrapper(*left, *right, [kind](Env* env, Term* a, Term* b) -> Term* {
        // Both operands become items as they are, so a term multiplied by itself gives a Prod with
        // the same item twice.
        if (kind == sumProdProduct) return new Prod(env, {a, b});
        return new Sum(env, {a, b});
    });
}

TermWrapper* makeSumProdWrapperValueRight(int kind, TermWrapper* left, const DataStructures::Value& c) {
    if (left->mainTerm == nullptr) return new TermWrapper(left->env);
    TermWrapper constant(nullptr);
    makeConstantLike(constant, *left, c);
    return makeSumProdWrapper(kind, left, &constant);
}

TermWrapper* makeSumProdWrapperValueLeft(int kind, const DataStructures::Value& c, TermWrapper* right) {
    if (right->mainTerm == nullptr) return new TermWrapper(right->env);
    TermWrapper constant(nullptr);
    makeConstantLike(constant, *right, c);
    return makeSumProdWrapper(kind, &constant, right);
}

TermWrapper* makeUnaryWrapper(int opCode, TermWrapper* operand) {
    // With a single operand there are no scenario lists to match, so each term simply gets its own
    // Unary.
    return buildEachScenarioWrapper(*operand,
                                    [opCode](Env* env, Term* x) -> Term* { return new Unary(env, opCode, x); });
}

}  // namespace Nevora_Impl
