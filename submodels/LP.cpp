#include "submodels/LP.hpp"

#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>

#include "core/InternalError.hpp"
#include "parallel/HighsParallel.h"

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
    changedChildren.clear();
    resendAll = false;
    recountNotANumber();
    if (conditionOff()) {
        // The solver gets the current data now, so that switching the
        // condition on again re-solves warm.
        needsRebuild = notANumberCount > 0 || !passFreshModel();
        writeNoSolution(3);
    } else if (notANumberCount > 0) {
        needsRebuild = true;
        writeNoSolution(-1);
    } else {
        solve(true);
    }
    return result;
}

Value LP::update(bool full) {
    if (full) return reevaluate();
    if (state == JustActivated) {
        state = Normal;
        resendAll = true;
    }
    if (conditionOff()) {
        writeNoSolution(3);
        if (changedChildren.size() > maxPendingWhileDisabled) {
            resendAll = true;
            changedChildren.clear();
        }
        return result;
    }
    const bool everything = resendAll || changedChildren.size() > static_cast<std::size_t>(columnCount + rowCount);
    if (everything) {
        recountNotANumber();
    } else {
        for (int slot : changedChildren) noteNotANumber(slot);
    }
    if (notANumberCount > 0) {
        needsRebuild = true;
    } else if (!needsRebuild) {
        bool taken = true;
        if (everything) {
            taken = sendAll();
        } else {
            for (int slot : changedChildren) taken = sendSlot(slot) && taken;
        }
        needsRebuild = !taken;
    }
    changedChildren.clear();
    resendAll = false;
    if (notANumberCount > 0)
        writeNoSolution(-1);
    else
        solve(needsRebuild);
    return result;
}

bool LP::conditionOff() const {
    if (!hasCondition) return false;
    const Value& condition = children.back()->value;
    return condition.isUndefined() || condition.toDouble() == 0.0 || std::isnan(condition.toDouble());
}

HighsStatus LP::runSolver() {
    // The solver's first run on a thread starts its task scheduler there,
    // with worker threads by default. A worker that fails to start (memory
    // nearly exhausted) ends the process, so the scheduler is started first
    // with the calling thread alone: the simplex used here runs serially
    // anyway. A scheduler already running on this thread is kept as it is,
    // and the solver's "threads" option stays at its default so that it
    // accepts either.
    highs::parallel::initialize_scheduler(1);
    return solver.run();
}

double LP::coefficient(int slot) const {
    const double v = child(slot);
    return std::fabs(v) < matrixCut ? 0.0 : v;
}

void LP::recountNotANumber() {
    notANumber.assign(static_cast<std::size_t>(dataSlots()), 0);
    notANumberCount = 0;
    for (int slot = 0; slot < dataSlots(); ++slot) noteNotANumber(slot);
}

void LP::noteNotANumber(int slot) {
    if (slot >= dataSlots()) return;  // the condition
    const char now = children[slot]->value.isUndefined() || std::isnan(child(slot)) ? 1 : 0;
    char& before = notANumber[static_cast<std::size_t>(slot)];
    notANumberCount += now - before;
    before = now;
}

bool LP::sendAll() {
    const int n = columnCount;
    const int m = rowCount;
    bool taken = true;
    auto send = [&taken](HighsStatus status) { taken = taken && status == HighsStatus::kOk; };
    for (int j = 0; j < n; ++j) send(solver.changeColCost(j, child(j)));
    for (int j = 0; j < n; ++j) send(solver.changeColBounds(j, child(n + 2 * j), child(n + 2 * j + 1)));
    for (int i = 0; i < m; ++i) send(solver.changeRowBounds(i, child(3 * n + 2 * i), child(3 * n + 2 * i + 1)));
    const int first = sectionStarts[2];
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) send(solver.changeCoeff(i, j, coefficient(first + i * n + j)));
    return taken;
}

bool LP::sendSlot(int slot) {
    const int n = columnCount;
    HighsStatus status = HighsStatus::kOk;
    if (slot < sectionStarts[0]) {
        status = solver.changeColCost(slot, child(slot));
    } else if (slot < sectionStarts[1]) {
        const int j = (slot - n) / 2;
        status = solver.changeColBounds(j, child(n + 2 * j), child(n + 2 * j + 1));
    } else if (slot < sectionStarts[2]) {
        const int i = (slot - 3 * n) / 2;
        status = solver.changeRowBounds(i, child(3 * n + 2 * i), child(3 * n + 2 * i + 1));
    } else if (slot < dataSlots()) {
        const int e = slot - sectionStarts[2];
        status = solver.changeCoeff(e / n, e % n, coefficient(slot));
    }
    // The condition's slot sends nothing.
    return status == HighsStatus::kOk;
}

bool LP::passFreshModel() {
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
            const double v = coefficient(first + i * n + j);
            if (v != 0.0) {
                matrix.index_.push_back(j);
                matrix.value_.push_back(v);
            }
        }
        matrix.start_.push_back(static_cast<HighsInt>(matrix.index_.size()));
    }
    solver.clear();
    solver.setOptionValue("output_flag", false);
    HighsModel passed;
    passed.lp_ = model;
    passed.hessian_ = hessian;
    const HighsStatus passStatus = solver.passModel(std::move(passed));
    solver.setOptionValue("output_flag", false);
    // A warning means the solver holds the model as given (crossing bounds,
    // for one): its run then reports the LP infeasible, exactly as after the
    // same data arrived through change calls.
    return passStatus != HighsStatus::kError;
}

void LP::solve(bool rebuildModel) {
    if (rebuildModel && !passFreshModel()) {
        needsRebuild = true;
        writeNoSolution(-1);
        return;
    }
    HighsStatus ran = runSolver();
    // A warm run that ends neither at an optimum nor with a proof of
    // infeasibility may report what the path there left behind ("unbounded"
    // for an infeasible LP, "other" for an unbounded one): the status is the
    // one of a run from a fresh model.
    const HighsModelStatus warm = solver.getModelStatus();
    if (!rebuildModel && (ran != HighsStatus::kOk ||
                          (warm != HighsModelStatus::kOptimal && warm != HighsModelStatus::kInfeasible))) {
        if (!passFreshModel()) {
            needsRebuild = true;
            writeNoSolution(-1);
            return;
        }
        ran = runSolver();
    }
    needsRebuild = false;
    if (ran != HighsStatus::kOk)
        std::cout << "Warning: LP Solver Status compromised - not updating solution and other values!\n";
    writeResults();
}

void LP::writeResults() {
    const long code = statusCode(solver.getModelStatus());
    if (code != 1) {
        writeNoSolution(code);
        return;
    }
    const std::size_t n = static_cast<std::size_t>(columnCount);
    const std::size_t m = static_cast<std::size_t>(rowCount);
    const HighsInfo& info = solver.getInfo();
    const HighsSolution& solution = solver.getSolution();
    solutionStatus->setValue(Value(code));
    objective->setValue(Value(info.objective_function_value));
    // An optimum comes with both solution parts; a part the solver does not
    // report reads 0.0, as it would after any other outcome.
    const bool primal = info.primal_solution_status != kSolutionStatusNone && solution.col_value.size() >= n &&
                        solution.row_value.size() >= m;
    const bool dual = info.dual_solution_status != kSolutionStatusNone && solution.col_dual.size() >= n &&
                      solution.row_dual.size() >= m;
    for (std::size_t j = 0; j < n; ++j) {
        columnValues[j]->setValue(Value(primal ? solution.col_value[j] : 0.0));
        columnDuals[j]->setValue(Value(dual ? solution.col_dual[j] : 0.0));
    }
    for (std::size_t i = 0; i < m; ++i) {
        rowSums[i]->setValue(Value(primal ? solution.row_value[i] : 0.0));
        rowDuals[i]->setValue(Value(dual ? solution.row_dual[i] : 0.0));
    }
    dualStatus->setValue(Value(dual));
}

void LP::writeNoSolution(long status) {
    solutionStatus->setValue(Value(status));
    objective->setValue(Value(0.0));
    for (auto* list : {&columnValues, &columnDuals, &rowSums, &rowDuals})
        for (MutableData* output : *list) output->setValue(Value(0.0));
    dualStatus->setValue(Value(false));
}

}  // namespace Nevora_Impl
