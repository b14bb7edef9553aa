// The model-building operations of the environment: constants, comparisons,
// posted constraints, optimisation targets, if-terms, the value of an
// aggregate over no element, and sums, products and minima of term lists.
// Every one builds its scenario terms through ScenarioBuild.hpp.

#include <stdexcept>
#include <string>

#include "core/AggregateKinds.hpp"
#include "core/Env.hpp"
#include "core/InternalError.hpp"
#include "core/Leaves.hpp"
#include "core/ScenarioBuild.hpp"
#include "terms/IfTerm.hpp"
#include "terms/MinTerm.hpp"
#include "terms/Prod.hpp"
#include "terms/Relation.hpp"
#include "terms/Sum.hpp"

namespace Nevora_Impl {

using DataStructures::Value;

TermWrapper* Env::makeConstant(const Value& v) {
    auto* wrapper = new TermWrapper(this);
    wrapper->mainTerm = new ConstantData(this, v);
    if (scenarioEnv) {
        wrapper->scenarioTerms.push_back(new ConstantData(scenarioEnv.get(), v));
        registerWrapper(wrapper);
    }
    return wrapper;
}

TermWrapper* Env::makeComparison(int code, TermWrapper* left, TermWrapper* right) {
    return buildListWrapper(*this, {left, right}, [code](Env* env, const std::vector<Term*>& operands) {
        return Relation(env, operands[0], operands[1], code).result;
    });
}

void Env::postConstraint(int code, TermWrapper* left, TermWrapper* right, const std::string& name) {
    constraints.push_back(makeComparison(code, left, right));
    constraintNames.push_back(name.empty() ? std::to_string(constraintNames.size()) : name);
}

void Env::enforceLeq(TermWrapper* left, TermWrapper* right, const std::string& name) {
    postConstraint(static_cast<int>(RelationKind::Leq), left, right, name);
}

void Env::enforceLt(TermWrapper* left, TermWrapper* right, const std::string& name) {
    postConstraint(static_cast<int>(RelationKind::Lt), left, right, name);
}

void Env::enforceGeq(TermWrapper* left, TermWrapper* right, const std::string& name) {
    postConstraint(static_cast<int>(RelationKind::Geq), left, right, name);
}

void Env::enforceGt(TermWrapper* left, TermWrapper* right, const std::string& name) {
    postConstraint(static_cast<int>(RelationKind::Gt), left, right, name);
}

void Env::enforceEq(TermWrapper* left, TermWrapper* right, const std::string& name) {
    postConstraint(static_cast<int>(RelationKind::Eq), left, right, name);
}

void Env::enforceNeq(TermWrapper* left, TermWrapper* right, const std::string& name) {
    postConstraint(static_cast<int>(RelationKind::Neq), left, right, name);
}

void Env::makeMinimizationTarget(TermWrapper* target, const Value& bound) {
    makeTarget(static_cast<int>(RelationKind::MinimizeToTarget), target, bound);
}

void Env::makeMaximizationTarget(TermWrapper* target, const Value& bound) {
    makeTarget(static_cast<int>(RelationKind::MaximizeToTarget), target, bound);
}

void Env::makeTarget(int kind, TermWrapper* target, const Value& bound) {
    // The bound holder: its terms are the data terms that the drivers set
    // between passes.
    auto* boundHolder = new TermWrapper(this);
    if (!target->mainTerm->deterministic)
        throw std::runtime_error(
            "Optimizing a term that fluctuates over different futures. Please use an aggregated term as "
            "optimization target\n");
    auto* score = new TermWrapper(this);
    const Relation main(this, target->mainTerm, bound, kind);
    score->mainTerm = main.result;
    boundHolder->mainTerm = main.right;
    if (scenarioEnv) {
        const Relation scenario(scenarioEnv.get(), target->firstScenarioTerm(), bound, kind);
        score->scenarioTerms.push_back(scenario.result);
        boundHolder->scenarioTerms.push_back(scenario.right);
        registerWrapper(score);
    }
    targetScores.push_back(score);
    targetBounds.push_back(boundHolder);
    registerWrapper(boundHolder);
}

TermWrapper* Env::makeIfTerm(const std::vector<TermWrapper*>& list) {
    return buildListWrapper(*this, list, [](Env* env, const std::vector<Term*>& operands) -> Term* {
        return new IfTerm(env, operands[0], operands[1], operands[2]);
    });
}

TermWrapper* Env::emptyAggregateValue(unsigned code) {
    const Nevora::AggregateKind* kind = Nevora::aggregateKind(code);
    if (kind == nullptr) throwInternalError(130, "Internal Error! Please report Error Number 130 to ", "");
    return makeConstant(valueOverNothing(kind->empty));
}

TermWrapper* Env::makeSum(const std::vector<TermWrapper*>& list) {
    return buildListWrapper(*this, list,
                            [](Env* env, const std::vector<Term*>& terms) -> Term* { return new Sum(env, terms); });
}

TermWrapper* Env::makeProd(const std::vector<TermWrapper*>& list) {
    return buildListWrapper(*this, list,
                            [](Env* env, const std::vector<Term*>& terms) -> Term* { return new Prod(env, terms); });
}

TermWrapper* Env::makeMin(const std::vector<TermWrapper*>& list) {
    return buildListWrapper(*this, list,
                            [](Env* env, const std::vector<Term*>& terms) -> Term* { return new MinTerm(env, terms); });
}

}  // namespace Nevora_Impl
