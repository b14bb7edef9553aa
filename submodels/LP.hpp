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
// unbounded, -1 any other outcome (the solver's, or data it cannot take: an
// undefined value or one that is not a number, a lower bound of +infinity, a coefficient too
// large for it), 3 the condition is false (no solve takes place).
//
// The outputs are a function of the current data, whatever the way there:
// with solutionStatus 1 they hold the solver's optimum (where the LP has
// several, the one the solver reached); with any other status the objective,
// every column value, row sum and dual is 0.0 and dualStatus false. A warm
// run that ends neither optimal nor infeasible is confirmed by a run from a
// freshly passed model, so its status is the one a fresh build of the same
// data reports.
//
// Change protocol (update(false), called by the update queue):
// - condition false (0, not a number or undefined): status 3, no solve; the reported
//   slots stay pending for the next enabled update, or, past 100000 of them,
//   are replaced by resendAll;
// - data the solver cannot take: status -1, nothing sent; the next usable
//   data are passed as a fresh model;
// - resendAll, or more than n + m pending slots: every number is sent through
//   the solver's change calls;
// - otherwise each pending slot in report order: its cost, both bounds of its
//   column or row, or its coefficient;
// then one warm run. A change call the solver refuses, and a full
// re-evaluation (reevaluate, update(true)), pass a fresh model instead.
// Coefficients below 1e-7 in magnitude count as 0 on both ways. A node
// switched on again after it was frozen re-sends everything at its next
// update, since it missed its children's changes.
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
    // The solver does not hold the current data (a model or change it
    // refused, data it cannot take): the next solve passes a fresh model.
    bool needsRebuild = false;
    // Per data slot: its value is undefined or not a number, so the solver
    // cannot take it; and how many such slots.
    std::vector<char> notANumber;
    int notANumberCount = 0;

    // Throws std::runtime_error when the child count is not 3n + 2m + m*n
    // (+1 with a condition); the node then leaves the environment's tables
    // again. Data the solver refuses give status -1, not an error.
    LP(Env* env, const std::vector<Term*>& children, int n, int m, bool maximize, bool hasCondition);

    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

    // Optionally rebuilds and passes the model, then runs the solver and
    // writes the outputs; a warm run that ends neither optimal nor infeasible
    // is run again from a freshly passed model. A model the solver refuses gives status -1.
    // A run that does not end normally prints a warning.
    void solve(bool rebuild);

private:
    double child(int slot) const { return children[slot]->value.toDouble(); }
    // solver.run(), with no worker threads started for it.
    HighsStatus runSolver();
    // A coefficient as the solver gets it: below the cut it counts as 0.
    double coefficient(int slot) const;
    int dataSlots() const { return sectionStarts[2] + rowCount * columnCount; }
    bool conditionOff() const;
    void recountNotANumber();
    void noteNotANumber(int slot);
    // Builds `model` from the children and passes it; false when the solver
    // refuses it.
    bool passFreshModel();
    // Whether the solver took every number (false: it refused one).
    bool sendAll();
    bool sendSlot(int slot);
    void writeResults();
    void writeNoSolution(long status);
};

}  // namespace Nevora_Impl
