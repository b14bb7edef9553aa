// Aggregates over lists of terms and the selections by rank (order statistics and the conditional value
// at risk), each with its copies in the scenario environment.

#include "builders/AggregateBuilders.hpp"

#include <vector>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/TermWrapper.hpp"
#include "terms/AggregateFactory.hpp"
#include "terms/CVAR.hpp"
#include "terms/IthValue.hpp"

namespace Nevora_Impl {

namespace {

// The node of class Node (IthValue or CVAR) over [rank, terms...], with its copies in the scenario
// environment, behind two new wrappers: the node's value and its position output. The rank is either the
// term `rankTerm` or, when that is null, a constant `constantRank` that no handle refers to (one leaf in
// the main environment and one shared by every scenario copy).
template <typename Node>
RankSelection selectByRank(Env& env, TermWrapper* rankTerm, long constantRank, const std::vector<TermWrapper*>& items,
                           bool largest) {
    auto* valueWrapper = new TermWrapper(&env);
    auto* positionWrapper = new TermWrapper(&env);

    std::vector<TermWrapper*> operands;
    operands.reserve(items.size() + 1);
    if (rankTerm != nullptr) operands.push_back(rankTerm);
    operands.insert(operands.end(), items.begin(), items.end());

    Term* mainRank = nullptr;
    Term* scenarioRank = nullptr;
    if (rankTerm == nullptr) mainRank = new ConstantData(&env, DataStructures::Value(constantRank));
    auto build = [&](Env* in, std::vector<Term*> children) {
        if (rankTerm == nullptr) children.insert(children.begin(), in == &env ? mainRank : scenarioRank);
        return new Node(in, children, largest);
    };

    Node* node = build(&env, mainTermsOf(operands));
    valueWrapper->mainTerm = node;
    positionWrapper->mainTerm = node->position;
    if (env.scenarioEnv == nullptr) return {valueWrapper, positionWrapper};

    if (rankTerm == nullptr) {
        scenarioRank = new ConstantData(env.scenarioEnv.get(), DataStructures::Value(constantRank));
    }
    for (Node* copy : buildForScenarios(env, operands, build)) {
        valueWrapper->scenarioTerms.push_back(copy);
        positionWrapper->scenarioTerms.push_back(copy->position);
    }
    env.registerWrapper(valueWrapper);
    env.registerWrapper(positionWrapper);
    return {valueWrapper, positionWrapper};
}

}  // namespace

TermWrapper* makeAggregate(Env& env, unsigned code, const std::vector<TermWrapper*>& items) {
    auto build = [code](Env* in, const std::vector<Term*>& children) { return makeAggregate(code, in, children); };
    return buildListWrapper(env, items, build);
}

RankSelection makeIthValue(Env& env, long rank, const std::vector<TermWrapper*>& items, bool largest) {
    return selectByRank<IthValue>(env, nullptr, rank, items, largest);
}

RankSelection makeIthValueByTerm(Env& env, TermWrapper* rank, const std::vector<TermWrapper*>& items, bool largest) {
    return selectByRank<IthValue>(env, rank, 0, items, largest);
}

RankSelection makeCvar(Env& env, TermWrapper* percent, const std::vector<TermWrapper*>& items, bool largest) {
    return selectByRank<CVAR>(env, percent, 0, items, largest);
}

}  // namespace Nevora_Impl
