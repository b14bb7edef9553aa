// The model-building operations of the environment: comparisons, posted
// constraints, optimisation targets, if-terms, the value of an aggregate over
// no element, sums, products and minima of term lists, and scalar products. Every one builds
// its scenario terms through ScenarioBuild.hpp.

#include "builders/EnvBuilders.hpp"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/AggregateKinds.hpp"
#include "core/Env.hpp"
#include "core/InternalError.hpp"
#include "core/Leaves.hpp"
#include "core/ScenarioBuild.hpp"
#include "terms/IfTerm.hpp"
#include "terms/MinTerm.hpp"
#include "terms/Prod.hpp"
#include "terms/Relation.hpp"
#include "terms/ScalarProduct.hpp"
#include "terms/Sum.hpp"

namespace Nevora_Impl {

using DataStructures::Value;

namespace {

// Each constraint is an ordinary comparison term. The two lists grow together, so a constraint and
// its name share one index.
void postConstraint(Env& env, int code, TermWrapper* left, TermWrapper* right, const std::string& name) {
    env.constraints.push_back(makeComparison(env, code, left, right));
    // An unnamed constraint is named after its index, as the size is read before the name is
    // added: the first becomes "0", the third "2". Named constraints count as well.
    env.constraintNames.push_back(name.empty() ? std::to_string(env.constraintNames.size()) : name);
}

// Turns a target into a comparison with a movable bound. One Relation supplies both handles: its
// result becomes the score and its right operand the bound, so changing the bound's value acts on
// the same term that the comparison reads.
void makeTarget(Env& env, int kind, TermWrapper* target, const Value& bound) {
    // The bound holder: its terms are the data terms that the drivers set
    // between passes.
    auto* boundHolder = new TermWrapper(&env);
    // This must come before the lists of scores and bounds are extended, so that a refused target
    // leaves no entry in them.
    if (!target->mainTerm->deterministic)
        throw std::runtime_error(
            "Optimizing a term that fluctuates over different futures. Please use an aggregated term as "
            "optimization target\n");
    auto* score = new TermWrapper(&env);
    const Relation main(&env, target->mainTerm, bound, kind);
    score->mainTerm = main.result;
    boundHolder->mainTerm = main.right;
    // The target has passed the check for determinism, so its first scenario term can stand for
    // every future and one comparison is enough.
    if (env.scenarioEnv) {
        const Relation scenario(env.scenarioEnv.get(), target->firstScenarioTerm(), bound, kind);
        score->scenarioTerms.push_back(scenario.result);
        boundHolder->scenarioTerms.push_back(scenario.right);
        env.registerWrapper(score);
    }
    // Score and bound are added in step, so index i in both lists belongs to the same target.
    env.targetScores.push_back(score);
    env.targetBounds.push_back(boundHolder);
    env.registerWrapper(boundHolder);
}

}  // namespace

// The operands arrive in list order in each environment, left at 0 and right at 1. The Relation
// object is temporary, and only its result term goes into the handle.
TermWrapper* makeComparison(Env& env, int code, TermWrapper* left, TermWrapper* right) {
    return buildListWrapper(env, {left, right}, [code](Env* in, const std::vector<Term*>& operands) {
        return Relation(in, operands[0], operands[1], code).result;
    });
}

// The six enforce functions differ only in the relation code. Operands keep the order given; a
// greater-than constraint is not rewritten as a less-than with swapped sides.
void enforceLeq(Env& env, TermWrapper* left, TermWrapper* right, const std::string& name) {
    postConstraint(env, static_cast<int>(RelationKind::Leq), left, right, name);
}

void enforceLt(Env& env, TermWrapper* left, TermWrapper* right, const std::string& name) {
    postConstraint(env, static_cast<int>(RelationKind::Lt), left, right, name);
}

void enforceGeq(Env& env, TermWrapper* left, TermWrapper* right, const std::string& name) {
    postConstraint(env, static_cast<int>(RelationKind::Geq), left, right, name);
}

void enforceGt(Env& env, TermWrapper* left, TermWrapper* right, const std::string& name) {
    postConstraint(env, static_cast<int>(RelationKind::Gt), left, right, name);
}

void enforceEq(Env& env, TermWrapper* left, TermWrapper* right, const std::string& name) {
    postConstraint(env, static_cast<int>(RelationKind::Eq), left, right, name);
}

void enforceNeq(Env& env, TermWrapper* left, TermWrapper* right, const std::string& name) {
    postConstraint(env, static_cast<int>(RelationKind::Neq), left, right, name);
}

// Both kinds of target share makeTarget and differ only in the relation code. The bound passed
// here is the value the bound term starts with.
void makeMinimizationTarget(Env& env, TermWrapper* target, const Value& bound) {
    makeTarget(env, static_cast<int>(RelationKind::MinimizeToTarget), target, bound);
}

void makeMaximizationTarget(Env& env, TermWrapper* target, const Value& bound) {
    makeTarget(env, static_cast<int>(RelationKind::MaximizeToTarget), target, bound);
}

// Makes a second handle on the terms of the target without creating any term. The list of scenario
// terms is copied, so terms added to the target's list later do not show up in the objective.
TermWrapper* makeObjective(Env& env, TermWrapper* target) {
    auto* objective = new TermWrapper(&env);
    objective->mainTerm = target->mainTerm;
    objective->scenarioTerms = target->scenarioTerms;
    env.registerWrapper(objective);
    return objective;
}

// The list holds the condition, the value when it is true and the value when it is false, in that
// order. It needs at least three entries, which is not checked here.
TermWrapper* makeIfTerm(Env& env, const std::vector<TermWrapper*>& list) {
    return buildListWrapper(env, list, [](Env* in, const std::vector<Term*>& operands) -> Term* {
        return new IfTerm(in, operands[0], operands[1], operands[2]);
    });
}

TermWrapper* emptyAggregateValue(Env& env, unsigned code) {
    const Nevora::AggregateKind* kind = Nevora::aggregateKind(code);
    // An unknown code ends here, before its entry is read and before a constant is made.
    if (kind == nullptr) throwInternalError(130, "Internal Error! Please report Error Number 130 to ", "");
    return makeConstant(env, valueOverNothing(kind->empty));
}

// The whole list becomes one Sum term per environment and not a chain of two-operand additions.
TermWrapper* makeSum(Env& env, const std::vector<TermWrapper*>& list) {
    return buildListWrapper(env, list,
                            [](Env* in, const std::vector<Term*>& terms) -> Term* { return new Sum(in, terms); });
}

TermWrapper* makeProd(Env& env, const std::vector<TermWrapper*>& list) {
    return buildListWrapper(env, list,
                            [](Env* in, const std::vector<Term*>& terms) -> Term* { return new Prod(in, terms); });
}

// Also serves to cap a value: with 3 left and a rounded share of 4, the minimum hands out 3.
TermWrapper* makeMin(Env& env, const std::vector<TermWrapper*>& list) {
    return buildListWrapper(env, list,
                            [](Env* in, const std::vector<Term*>& terms) -> Term* { return new MinTerm(in, terms); });
}

// Joins the two lists because buildListWrapper takes a single list of operands, and splits them
// again inside each environment. Both lists need the same length for the pairs to match up.
TermWrapper* makeScalarProduct(Env& env, const std::vector<TermWrapper*>& left,
                               const std::vector<TermWrapper*>& right) {
    std::vector<TermWrapper*> operands;
    operands.reserve(left.size() + right.size());
    operands.insert(operands.end(), left.begin(), left.end());
    operands.insert(operands.end(), right.begin(), right.end());
    // The length of the left list marks the split. With 3 pairs, operands 0 to 2 are the left side
    // and 3 to 5 the right, so pair 1 is operand 1 times operand 4.
    const auto n = static_cast<std::ptrdiff_t>(left.size());
    // Pair i is operand i times operand n + i, in every environment of the chain.
    auto build = [n](Env* in, const std::vector<Term*>& terms) -> Term* {
        const std::vector<Term*> leftTerms(terms.begin(), terms.begin() + n);
        const std::vector<Term*> rightTerms(terms.begin() + n, terms.end());
        return new ScalarProduct(in, leftTerms, rightTerms);
    };
    return buildListWrapper(env, operands, build);
}

}  // namespace Nevora_Impl
