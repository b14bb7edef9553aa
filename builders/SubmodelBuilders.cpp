// The sub-model terms of the environment: linear programs and equation
// systems over term lists, each in the main environment and, in a stochastic
// environment, in the scenario environment (a single copy when all data are
// deterministic, else one per live scenario; the condition does not decide
// this), grouped in a new handle object. The facade has checked the shapes,
// the indices and the condition.

#include "builders/SubmodelBuilders.hpp"

#include <vector>

#include "core/Env.hpp"
#include "core/HandleObjects.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/TermWrapper.hpp"
#include "submodels/LP.hpp"
#include "submodels/LUFact.hpp"

namespace Nevora_Impl {

namespace {

void append(std::vector<TermWrapper*>& to, const std::vector<TermWrapper*>& items) {
    to.insert(to.end(), items.begin(), items.end());
}

// The data operands and, behind them, the condition (when given).
std::vector<TermWrapper*> withCondition(std::vector<TermWrapper*> data, TermWrapper* condition) {
    if (condition != nullptr) data.push_back(condition);
    return data;
}

LUFactWrapper* makeSystem(Env& env, const std::vector<TermWrapper*>& data, TermWrapper* condition, int n, int r, int z,
                          const std::vector<int>& rows, const std::vector<int>& columns) {
    const std::vector<TermWrapper*> operands = withCondition(data, condition);
    auto build = [&](Env* in, const std::vector<Term*>& children) {
        return new LUFact(in, children, n, r, condition != nullptr, z, rows, columns);
    };
    LUFact* mainSystem = build(&env, mainTermsOf(operands));
    return new LUFactWrapper(&env, mainSystem, buildForScenarios(env, data, operands, build));
}

}  // namespace

LPWrapper* makeLP(Env& env, const std::vector<TermWrapper*>& objective, const std::vector<TermWrapper*>& varBounds,
                  const std::vector<TermWrapper*>& rowBounds, const std::vector<std::vector<TermWrapper*>>& matrix,
                  bool maximize, TermWrapper* condition) {
    const int columns = static_cast<int>(objective.size());
    const int rows = static_cast<int>(matrix.size());

    std::vector<TermWrapper*> data = objective;
    append(data, varBounds);
    append(data, rowBounds);
    for (const auto& row : matrix) append(data, row);
    const std::vector<TermWrapper*> operands = withCondition(data, condition);
    auto build = [&](Env* in, const std::vector<Term*>& children) {
        return new LP(in, children, columns, rows, maximize, condition != nullptr);
    };
    LP* mainLP = build(&env, mainTermsOf(operands));
    std::vector<LP*> scenarioLPs = buildForScenarios(env, data, operands, build);
    auto* wrapper = new LPWrapper(&env);
    wrapper->mainLP = mainLP;
    wrapper->scenarioLPs = std::move(scenarioLPs);
    return wrapper;
}

LUFactWrapper* makeEquationSystemDense(Env& env, const std::vector<std::vector<TermWrapper*>>& matrix,
                                       const std::vector<std::vector<TermWrapper*>>& rhs, TermWrapper* condition) {
    const std::size_t n = matrix.size();
    std::vector<TermWrapper*> data;
    for (const auto& row : matrix) append(data, row);
    for (const auto& vector : rhs) append(data, vector);
    return makeSystem(env, data, condition, static_cast<int>(n), static_cast<int>(rhs.size()), 0, {}, {});
}

LUFactWrapper* makeEquationSystemSparse(Env& env, const std::vector<TermWrapper*>& nonzeros,
                                        const std::vector<int>& rows, const std::vector<int>& columns,
                                        const std::vector<std::vector<TermWrapper*>>& rhs,
                                        TermWrapper* condition) {
    std::vector<TermWrapper*> data = nonzeros;
    for (const auto& vector : rhs) append(data, vector);
    const int dimension = static_cast<int>(rhs[0].size());
    return makeSystem(env, data, condition, dimension, static_cast<int>(rhs.size()),
                      static_cast<int>(nonzeros.size()), rows, columns);
}

}  // namespace Nevora_Impl
