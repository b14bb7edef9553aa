#pragma once

#include <vector>

#include <Eigen/Dense>
#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

namespace Nevora_Impl {

// Whether a square matrix can be solved: the one verdict that the dense and
// the sparse form of an equation system share, so that both call the same
// matrices singular.
//
// A matrix is singular when
// - an entry is not finite (infinite or not a number);
// - its non-zero entries admit no perfect matching of rows to columns
//   (structurally singular: no choice of values makes it regular);
// - or, numerically, fewer than n pivots of its fully pivoted LU
//   decomposition exceed n * machine epsilon times the largest pivot.
// The sparse form factorises with partial pivoting and takes that verdict
// where its own pivots leave no doubt; a doubtful or failed factorisation
// of a matrix small enough to hold densely is decided by the full-pivoting
// decomposition, as in the dense form.
namespace regularity {

using SparseMatrix = Eigen::SparseMatrix<double>;
using SparseSolver = Eigen::SparseLU<SparseMatrix>;

// Finite entries whose non-zero positions admit a perfect matching. The
// sparse matrix must be compressed.
bool wellFormed(const SparseMatrix& matrix);
bool wellFormed(const Eigen::MatrixXd& matrix);

// The numerical verdict of the dense form.
bool invertible(const Eigen::FullPivLU<Eigen::MatrixXd>& lu);

// The smallest over the largest magnitude of the pivots of a successful
// sparse factorisation.
double pivotRatio(const SparseSolver& solver);

// Sparse factorisations whose pivot ratio falls below this are decided by a
// full-pivoting decomposition (for matrices up to denseCheckLimit rows).
constexpr double doubtfulPivotRatio = 1e-8;
constexpr int denseCheckLimit = 1000;

// n * machine epsilon.
double pivotThreshold(long n);

}  // namespace regularity

}  // namespace Nevora_Impl
