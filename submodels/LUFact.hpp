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
// and before the first solve, 0 when the factorisation failed or the dense
// matrix is singular, 1 after a solve), then solutions[k][j] = x_k(j).
//
// Work is done only where data changed: the sparse pattern is analysed again
// only after an entry switched between exactly 0.0 and another value (or on a
// full re-evaluation), the matrix is factorised only after a matrix value
// changed, and when only right-hand sides changed just those are solved again
// with the kept factorisation. While the condition is false the changes are
// stored but nothing is solved. A failed factorisation leaves the solution
// outputs as they were; later updates that change only right-hand sides
// report status 0 again until a matrix change factorises successfully.
class LUFact : public Function {
public:
    using SparseMatrix = Eigen::SparseMatrix<double>;
    using SparseSolver = Eigen::SparseLU<SparseMatrix>;

    int dimension;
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
    // Replaced whenever the dense matrix changed.
    std::unique_ptr<Eigen::FullPivLU<Eigen::MatrixXd>> denseLU;
    std::vector<Eigen::VectorXd> rhsVectors;
    // Bool false, never changed.
    DataStructures::Value result;
    bool patternChanged = false;
    bool valuesChanged = false;
    // The right-hand sides changed since they were last solved.
    IndexSet changedRhs;

    // The caller guarantees the child count and, in the sparse layout, indices
    // within 0 .. n-1. A condition that holds no bool makes the first solve
    // throw std::bad_variant_access; the node then leaves the environment's
    // tables again.
    LUFact(Env* env, const std::vector<Term*>& children, int n, int r, bool hasCondition, int z,
           const std::vector<int>& rowIndices, const std::vector<int>& columnIndices);

    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

    void solveSparse();
    void solveDense();

private:
    double child(int slot) const { return children[slot]->value.toDouble(); }
    int rhsBase() const { return nonzeroCount > 0 ? nonzeroCount : denseEntryCount; }
    void loadAllRhs();
    void applyChanges();
    // With a condition that is false: status -1 and false. A condition that
    // does not hold a bool throws std::bad_variant_access.
    bool conditionHolds();
    template <typename Solver>
    void writeSolution(const Solver& solver, int k);
};

}  // namespace Nevora_Impl
