#pragma once

#include <vector>

#include "Highs.h"
#include "core/Composite.hpp"
#include "core/Leaves.hpp"
#include "core/Value.hpp"

namespace Nevora_Impl {

// A linear program whose data are terms of the model, solved by a HiGHS
// instance that the term keeps for its whole life, so that a re-solve after a
// few changed numbers starts from the previous basis.
//
// Children, for n columns and m rows, read as doubles:
//   0 .. n-1              cost of column j
//   n + 2j, n + 2j + 1    lower and upper bound of column j
//   3n + 2i, 3n + 2i + 1  lower and upper bound of row i
//   3n + 2m + i*n + j     coefficient of column j in row i
//   3n + 2m + m*n         the condition (only with hasCondition)
//
// Outputs (MutableData leaves one level above the node, at its stage, owned by
// the environment), made in this order: objective, solutionStatus,
// dualStatus, then per column (columnValues[j], columnDuals[j]), then per row
// (rowDuals[i], rowSums[i]). solutionStatus: 1 optimal, 0 infeasible, 2
// unbounded, -1 any other outcome of the solver, 3 the condition was false at
// the last incremental update (no solve took place).
//
// Change protocol (update(false), called by the update queue):
// - condition false (0 or not a number): status 3, no solve; the reported
//   slots stay pending for the next enabled update, or, past 100000 of them,
//   are replaced by resendAll;
// - resendAll, or more than n + m pending slots: every number is sent through
//   the solver's change calls;
// - otherwise each pending slot in report order: its cost, both bounds of its
//   column or row, or its coefficient (exactly as given);
// then one warm run. Only a full re-evaluation (reevaluate, update(true))
// passes a fresh model, in which coefficients below 1e-7 in magnitude are
// left out. A node switched on again after it was frozen re-sends
// everything at its next update, since it missed its children's changes.
class LP : public Function {
public:
    bool hasCondition;
    bool resendAll;
    int columnCount;
    int rowCount;
    MutableData* objective;
    MutableData* solutionStatus;
    MutableData* dualStatus;
    std::vector<MutableData*> columnValues;
    std::vector<MutableData*> rowSums;
    std::vector<MutableData*> rowDuals;
    std::vector<MutableData*> columnDuals;
    // First slot of the column bounds, the row bounds and the coefficients.
    std::vector<int> sectionStarts;
    // Bool false, never changed.
    DataStructures::Value result;
    Highs solver;
    // What a rebuild passes: sizes, sense, costs, bounds, row-wise matrix.
    HighsLp model;
    // Always empty: the solver sees a plain LP.
    HighsHessian hessian;

    // Throws std::runtime_error when the child count is not 3n + 2m + m*n
    // (+1 with a condition), and the rebuild error of solve(true) when the
    // solver refuses the first model; the node then leaves the environment's
    // tables again.
    LP(Env* env, const std::vector<Term*>& children, int n, int m, bool maximize, bool hasCondition);

    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

    // Optionally rebuilds and passes the model (a model the solver refuses
    // with an error, such as a lower bound of +infinity, throws std::runtime_error "LP SubSolver Cannot Be Initialized.
    // Please report error 800 to <contact>!"), then runs the solver and writes the outputs. A run that does not end
    // normally prints a warning; the outputs are still written where the solver reports a solution.
    void solve(bool rebuild);

private:
    double child(int slot) const { return children[slot]->value.toDouble(); }
    void rebuild();
    void sendAll();
    void sendSlot(int slot);
    void writeResults();
};

}  // namespace Nevora_Impl
