#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

#include "core/Composite.hpp"
#include "core/IndexSet.hpp"
#include "core/Leaves.hpp"
#include "core/Value.hpp"
#include "submodels/Regularity.hpp"

namespace Nevora_Impl {

// Solves the square system A x_k = b_k for r right-hand sides, every entry of
// A and of the b_k being a term of the model; each solution component is an
// output term.
//
// Children, read as doubles, with n equations and z non-zero entries:
//   dense  (z = 0): 0 .. n*n-1, A row by row (slot i*n + j is A(i, j));
//   sparse (z > 0): 0 .. z-1, entry e is A(rowIndices[e], columnIndices[e]);
//   then base + k*n + j (base = n*n or z): b_k(j);
//   then the condition (only with hasCondition), which must hold a bool.
// Two sparse entries naming one position: the position holds the value
// written last.
//
// Outputs (MutableData leaves one level above the node, at its stage, owned by
// the environment): `status` (made first: -1 while the condition is false
// and before the first solve, 0 when the matrix is singular, 1 after a
// solve), then solutions[k][j] = x_k(j).
//
// The outputs are a function of the current data, whatever the way there:
// with status 1 they hold the solutions; with status 0 or -1 every solution
// output is 0.0. An undefined entry of A or of a b_k, like a false (or
// undefined) condition, gives status -1: no number under the flag is solved
// with. Which matrices are singular, the same for both layouts, is
// said in submodels/Regularity.hpp.
//
// Work is done only where data changed: the sparse pattern is analysed again
// only after an entry switched between exactly 0.0 and another value (or on a
// full re-evaluation), the matrix is factorised only after a matrix value
// changed, and when only right-hand sides changed just those are solved again
// with the kept factorisation. While the condition is false the changes are
// stored but nothing is solved.
class LUFact : public Function {
public:
    using SparseMatrix = regularity::SparseMatrix;
    using SparseSolver = regularity::SparseSolver;

    int dimension;
    // n * n entries in the dense layout; none in the sparse one, whose n may be far beyond what n * n
    // can count.
    int denseEntryCount;
    // z; 0 selects the dense layout.
    int nonzeroCount;
    int rhsCount;
    bool hasCondition;
    MutableData* status;
    std::vector<std::vector<MutableData*>> solutions;
    std::vector<int> rowIndices;
    std::vector<int> columnIndices;
    // Sparse layout only.
    std::unique_ptr<SparseMatrix> sparseMatrix;
    // Dense layout only.
    std::unique_ptr<Eigen::MatrixXd> denseMatrix;
    // Replaced on every full re-evaluation.
    std::unique_ptr<SparseSolver> sparseSolver;
    // Dense layout: replaced whenever the matrix changed. Sparse layout: the
    // decomposition that decided a doubtful matrix, and then solves it;
    // otherwise null.
    std::unique_ptr<Eigen::FullPivLU<Eigen::MatrixXd>> denseLU;
    std::vector<Eigen::VectorXd> rhsVectors;
    // Bool false, never changed.
    DataStructures::Value result;
    bool patternChanged = false;
    bool valuesChanged = false;
    // The verdict on the matrix at its last factorisation.
    bool regular = false;
    // The right-hand sides changed since they were last solved.
    IndexSet changedRhs;
    // Per entry of A and of the b_k: its value is undefined; and how many
    // are. While any is, nothing is factorised or solved: status -1.
    std::vector<char> undefinedData;
    int undefinedCount = 0;

    // The caller guarantees the child count and, in the sparse layout, indices
    // within 0 .. n-1. A condition that holds no bool makes the first solve
    // throw std::bad_variant_access; the node then leaves the environment's
    // tables again.
    LUFact(Env* env, const std::vector<Term*>& children, int n, int r, bool hasCondition, int z,
           const std::vector<int>& rowIndices, const std::vector<int>& columnIndices);

    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

    // Applies the pending changes, then factorises where the matrix changed
    // and solves where the solutions are out of date.
    void solve();

private:
    double child(int slot) const { return children[slot]->value.toDouble(); }
    int rhsBase() const { return nonzeroCount > 0 ? nonzeroCount : denseEntryCount; }
    void loadAllRhs();
    void applyChanges();
    // Records whether the entry in `slot` (below the condition) is undefined.
    void noteUndefined(int slot);
    // With a condition that is false or undefined, or an undefined entry:
    // status -1 and false. A defined condition that does not hold a bool
    // throws std::bad_variant_access.
    bool conditionHolds();
    // The verdict on the current matrix, keeping what solves it.
    bool factoriseSparse();
    bool factoriseDense();
    void writeSolution(int k);
    // Every solution output 0.0, each right-hand side due for a solve.
    void clearSolutions();
};

}  // namespace Nevora_Impl
