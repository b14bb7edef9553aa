// The sub-model terms of the environment: linear programs and equation
// systems over term lists, each in the main environment and, in a stochastic
// environment, in the scenario environment (a single copy when all data are
// deterministic, else one per live scenario; the condition does not decide
// this), grouped in a new handle object. Every check runs before anything is
// built.

#include <stdexcept>
#include <vector>

#include "core/Env.hpp"
#include "core/HandleObjects.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/TermWrapper.hpp"
#include "submodels/LPTerm.hpp"
#include "submodels/LUFact.hpp"

namespace Nevora_Impl {

namespace {

[[noreturn]] void refuseLp(const char* what) {
    throw std::runtime_error(std::string("Error when creating LP Term\n") + what);
}
[[noreturn]] void refuseSystem(const char* what) {
    throw std::runtime_error(std::string("Error when creating EQSystem Term\n") + what);
}

void append(std::vector<TermWrapper*>& to, const std::vector<TermWrapper*>& items) {
    to.insert(to.end(), items.begin(), items.end());
}

// The data operands and, behind them, the condition (when given).
std::vector<TermWrapper*> withCondition(std::vector<TermWrapper*> data, TermWrapper* condition) {
    if (condition != nullptr) data.push_back(condition);
    return data;
}

// The system's solve reads the condition as a bool; any other kind would
// make every solve fail.
void checkSystemCondition(const TermWrapper* condition) {
    if (condition != nullptr && !condition->mainTerm->value.isBool())
        refuseSystem("The condition must be a Boolean term!\n");
}

LUFactWrapper* makeSystem(Env& env, const std::vector<TermWrapper*>& data, TermWrapper* condition, int n, int r, int z,
                          const std::vector<int>& rows, const std::vector<int>& columns) {
    checkSystemCondition(condition);
    const std::vector<TermWrapper*> operands = withCondition(data, condition);
    auto build = [&](Env* in, const std::vector<Term*>& children) {
        return new LUFact(in, children, n, r, condition != nullptr, z, rows, columns);
    };
    LUFact* mainSystem = build(&env, mainTermsOf(operands));
    return new LUFactWrapper(&env, mainSystem, buildForScenarios(env, data, operands, build));
}

}  // namespace

LPWrapper* Env::makeLP(const std::vector<TermWrapper*>& objective, const std::vector<TermWrapper*>& varBounds,
                       const std::vector<TermWrapper*>& rowBounds, const std::vector<std::vector<TermWrapper*>>& matrix,
                       bool maximize, TermWrapper* condition) {
    const std::size_t n = objective.size();
    if (varBounds.size() != 2 * n) refuseLp("You must specify lower and upper bound for each variable!\n");
    if (rowBounds.size() % 2 != 0) refuseLp("You must specify lower and upper bound for each row in the matrix!\n");
    if (matrix.size() != rowBounds.size() / 2)
        refuseLp("Matrix does not have the same number of rows as there are upper and lower bounds on them!\n");
    for (const auto& row : matrix)
        if (row.size() != n) refuseLp("Matrix does not have the same number of columns as the objective!\n");
    const int columns = static_cast<int>(n);
    const int rows = static_cast<int>(matrix.size());

    std::vector<TermWrapper*> data = objective;
    append(data, varBounds);
    append(data, rowBounds);
    for (const auto& row : matrix) append(data, row);
    const std::vector<TermWrapper*> operands = withCondition(data, condition);
    auto build = [&](Env* in, const std::vector<Term*>& children) {
        return new LPTerm(in, children, columns, rows, maximize, condition != nullptr);
    };
    LPTerm* mainLP = build(this, mainTermsOf(operands));
    std::vector<LPTerm*> scenarioLPs = buildForScenarios(*this, data, operands, build);
    auto* wrapper = new LPWrapper(this);
    wrapper->mainLP = mainLP;
    wrapper->scenarioLPs = std::move(scenarioLPs);
    return wrapper;
}

LUFactWrapper* Env::makeEquationSystemDense(const std::vector<std::vector<TermWrapper*>>& matrix,
                                            const std::vector<std::vector<TermWrapper*>>& rhs, TermWrapper* condition) {
    const std::size_t n = matrix.size();
    std::vector<TermWrapper*> data;
    for (const auto& row : matrix) {
        if (row.size() != n) refuseSystem("Matrix is not square!\n");
        append(data, row);
    }
    for (const auto& vector : rhs) {
        if (vector.size() != n) refuseSystem("Right hand side vectors must match matrix size!\n");
        append(data, vector);
    }
    return makeSystem(*this, data, condition, static_cast<int>(n), static_cast<int>(rhs.size()), 0, {}, {});
}

LUFactWrapper* Env::makeEquationSystemSparse(const std::vector<TermWrapper*>& nonzeros, const std::vector<int>& rows,
                                             const std::vector<int>& columns,
                                             const std::vector<std::vector<TermWrapper*>>& rhs,
                                             TermWrapper* condition) {
    if (rows.size() != nonzeros.size() || columns.size() != nonzeros.size())
        refuseSystem("Must specify row and column indices for each non-zero marix entry!\n");
    if (rhs.empty()) refuseSystem("Must provide at least one right-hand-side vector!\n");
    const std::size_t n = rhs[0].size();
    std::vector<TermWrapper*> data = nonzeros;
    for (const auto& vector : rhs) {
        if (vector.size() != n) refuseSystem("Right hand side vectors do not all have the same dimensionality!\n");
        append(data, vector);
    }
    // Without an entry the system has no matrix at all; an index outside the
    // matrix names no place of it.
    if (nonzeros.empty()) refuseSystem("Must specify at least one non-zero matrix entry!\n");
    const int dimension = static_cast<int>(n);
    for (std::size_t e = 0; e < nonzeros.size(); ++e)
        if (rows[e] < 0 || rows[e] >= dimension || columns[e] < 0 || columns[e] >= dimension)
            refuseSystem("Row and column indices must lie between 0 and the matrix dimension minus 1!\n");
    return makeSystem(*this, data, condition, dimension, static_cast<int>(rhs.size()),
                      static_cast<int>(nonzeros.size()), rows, columns);
}

}  // namespace Nevora_Impl
