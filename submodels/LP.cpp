#include "submodels/LP.hpp"

#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>

#include "core/InternalError.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

namespace {

// Pending slots remembered while the condition is false; beyond that one flag
// stands for all of them.
constexpr std::size_t maxPendingWhileDisabled = 100000;
// Coefficients smaller than this are left out of a rebuilt matrix.
constexpr double matrixCut = 1e-7;

long statusCode(HighsModelStatus status) {
    switch (status) {
        case HighsModelStatus::kOptimal:
            return 1;
        case HighsModelStatus::kInfeasible:
            return 0;
        case HighsModelStatus::kUnbounded:
            return 2;
        default:
            return -1;
    }
}

}  // namespace

LP::LP(Env* env, const std::vector<Term*>& kids, int n, int m, bool maximize, bool hasCondition)
    : EnvObject(env), Function(env, kids), hasCondition(hasCondition), resendAll(true), columnCount(n), rowCount(m),
      objective(nullptr), solutionStatus(nullptr), dualStatus(nullptr), result(false) {
    solver.setOptionValue("output_flag", false);
    model.num_col_ = n;
    model.num_row_ = m;
    model.sense_ = maximize ? ObjSense::kMaximize : ObjSense::kMinimize;
    const long expected = 3L * n + 2L * m + static_cast<long>(m) * n + (hasCondition ? 1 : 0);
    if (n < 0 || m < 0 || static_cast<long>(children.size()) != expected) {
        throw std::runtime_error(
            "Problem when setting up LP optimization term - number of components is incorrect\n"
            "(Note that you must specify all bounds and all matrix values, including zeroes)\n");
    }
    sectionStarts = {n, 3 * n, 3 * n + 2 * m};

    auto output = [&] { return new MutableData(env, level + 1, stage, Value(0L)); };
    objective = output();
    solutionStatus = output();
    dualStatus = output();
    columnValues.reserve(n);
    columnDuals.reserve(n);
    for (int j = 0; j < n; ++j) {
        columnValues.push_back(output());
        columnDuals.push_back(output());
    }
    rowDuals.reserve(m);
    rowSums.reserve(m);
    for (int i = 0; i < m; ++i) {
        rowDuals.push_back(output());
        rowSums.push_back(output());
    }
    update(true);
    result = Value(false);
}

Value LP::reevaluate() {
    solve(true);
    changedChildren.clear();
    resendAll = false;
    return result;
}

Value LP::update(bool full) {
    if (full) return reevaluate();
    if (state == JustActivated) {
        state = Normal;
        resendAll = true;
    }
    if (hasCondition) {
        const double condition = children.back()->value.toDouble();
        if (condition == 0.0 || std::isnan(condition)) {
            solutionStatus->setValue(Value(3L));
            if (changedChildren.size() > maxPendingWhileDisabled) {
                resendAll = true;
                changedChildren.clear();
            }
            return result;
        }
    }
    if (resendAll || changedChildren.size() > static_cast<std::size_t>(columnCount + rowCount)) {
        sendAll();
        solve(false);
        changedChildren.clear();
        resendAll = false;
        return result;
    }
    for (int slot : changedChildren) sendSlot(slot);
    solve(false);
    changedChildren.clear();
    return result;
}

void LP::sendAll() {
    const int n = columnCount;
    const int m = rowCount;
    for (int j = 0; j < n; ++j) solver.changeColCost(j, child(j));
    for (int j = 0; j < n; ++j) solver.changeColBounds(j, child(n + 2 * j), child(n + 2 * j + 1));
    for (int i = 0; i < m; ++i) solver.changeRowBounds(i, child(3 * n + 2 * i), child(3 * n + 2 * i + 1));
    const int first = sectionStarts[2];
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) solver.changeCoeff(i, j, child(first + i * n + j));
}

void LP::sendSlot(int slot) {
    const int n = columnCount;
    if (slot < sectionStarts[0]) {
        solver.changeColCost(slot, child(slot));
    } else if (slot < sectionStarts[1]) {
        const int j = (slot - n) / 2;
        solver.changeColBounds(j, child(n + 2 * j), child(n + 2 * j + 1));
    } else if (slot < sectionStarts[2]) {
        const int i = (slot - 3 * n) / 2;
        solver.changeRowBounds(i, child(3 * n + 2 * i), child(3 * n + 2 * i + 1));
    } else if (slot < sectionStarts[2] + rowCount * n) {
        const int e = slot - sectionStarts[2];
        solver.changeCoeff(e / n, e % n, child(slot));
    }
    // The condition's slot sends nothing.
}

void LP::rebuild() {
    const int n = columnCount;
    const int m = rowCount;
    model.col_cost_.resize(n);
    model.col_lower_.resize(n);
    model.col_upper_.resize(n);
    for (int j = 0; j < n; ++j) {
        model.col_cost_[j] = child(j);
        model.col_lower_[j] = child(n + 2 * j);
        model.col_upper_[j] = child(n + 2 * j + 1);
    }
    model.row_lower_.resize(m);
    model.row_upper_.resize(m);
    for (int i = 0; i < m; ++i) {
        model.row_lower_[i] = child(3 * n + 2 * i);
        model.row_upper_[i] = child(3 * n + 2 * i + 1);
    }
    HighsSparseMatrix& matrix = model.a_matrix_;
    matrix.format_ = MatrixFormat::kRowwise;
    matrix.num_col_ = n;
    matrix.num_row_ = m;
    matrix.start_.assign(1, 0);
    matrix.index_.clear();
    matrix.value_.clear();
    const int first = sectionStarts[2];
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) {
            const double v = child(first + i * n + j);
            if (std::fabs(v) >= matrixCut) {
                matrix.index_.push_back(j);
                matrix.value_.push_back(v);
            }
        }
        matrix.start_.push_back(static_cast<HighsInt>(matrix.index_.size()));
    }
}

void LP::solve(bool rebuildModel) {
    if (rebuildModel) {
        rebuild();
        solver.clear();
        solver.setOptionValue("output_flag", false);
        HighsModel passed;
        passed.lp_ = model;
        passed.hessian_ = hessian;
        const HighsStatus passStatus = solver.passModel(std::move(passed));
        solver.setOptionValue("output_flag", false);
        // A warning means the solver holds the model as given (crossing
        // bounds, for one): its run then reports the LP infeasible, exactly
        // as after the same data arrived through change calls.
        if (passStatus == HighsStatus::kError) {
            throw std::runtime_error(std::string("LP SubSolver Cannot Be Initialized. Please report error 800 to ") +
                                     supportContact() + "!");
        }
    }
    if (solver.run() != HighsStatus::kOk)
        std::cout << "Warning: LP Solver Status compromised - not updating solution and other values!\n";
    writeResults();
}

void LP::writeResults() {
    const std::size_t n = static_cast<std::size_t>(columnCount);
    const std::size_t m = static_cast<std::size_t>(rowCount);
    const HighsInfo& info = solver.getInfo();
    const HighsSolution& solution = solver.getSolution();
    solutionStatus->setValue(Value(statusCode(solver.getModelStatus())));
    objective->setValue(Value(info.objective_function_value));
    // A solver that reports a solution part sizes its vectors; checking the
    // sizes as well costs nothing.
    const bool primal = info.primal_solution_status != kSolutionStatusNone && solution.col_value.size() >= n &&
                        solution.row_value.size() >= m;
    const bool dual = info.dual_solution_status != kSolutionStatusNone && solution.col_dual.size() >= n &&
                      solution.row_dual.size() >= m;
    for (std::size_t j = 0; j < n; ++j) {
        if (primal) columnValues[j]->setValue(Value(solution.col_value[j]));
        if (dual) columnDuals[j]->setValue(Value(solution.col_dual[j]));
    }
    for (std::size_t i = 0; i < m; ++i) {
        if (primal) rowSums[i]->setValue(Value(solution.row_value[i]));
        if (dual) rowDuals[i]->setValue(Value(solution.row_dual[i]));
    }
    dualStatus->setValue(Value(dual));
}

}  // namespace Nevora_Impl
