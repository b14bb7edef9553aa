#include "submodels/Regularity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Nevora_Impl::regularity {

namespace {

// Rows of the non-zero entries, column by column.
struct Pattern {
    int n = 0;
    std::vector<int> start{0};
    std::vector<int> rows;
};

// Whether every column can be given a row of its own among its non-zero
// entries. Columns take a free row of their own first; otherwise a
// depth-first search (kept on an explicit stack, since chains can be as long
// as the matrix) looks for a chain of matched rows that ends in a free one
// and shifts the matches along it.
bool perfectlyMatched(const Pattern& p) {
    std::vector<int> columnOfRow(static_cast<std::size_t>(p.n), -1);
    std::vector<int> seenIn(static_cast<std::size_t>(p.n), -1);
    std::vector<int> next(static_cast<std::size_t>(p.n), 0);
    // (column, the row through which the search reached it)
    std::vector<std::pair<int, int>> stack;
    for (int c = 0; c < p.n; ++c) {
        bool cheap = false;
        for (int e = p.start[c]; e < p.start[c + 1] && !cheap; ++e) {
            if (columnOfRow[p.rows[e]] < 0) {
                columnOfRow[p.rows[e]] = c;
                cheap = true;
            }
        }
        if (cheap) continue;
        stack.assign(1, {c, -1});
        next[c] = p.start[c];
        bool augmented = false;
        while (!stack.empty() && !augmented) {
            const int column = stack.back().first;
            if (next[column] == p.start[column + 1]) {
                stack.pop_back();
                continue;
            }
            const int row = p.rows[next[column]++];
            if (seenIn[row] == c) continue;
            seenIn[row] = c;
            const int holder = columnOfRow[row];
            if (holder < 0) {
                columnOfRow[row] = column;
                for (std::size_t s = stack.size() - 1; s > 0; --s) columnOfRow[stack[s].second] = stack[s - 1].first;
                augmented = true;
            } else {
                next[holder] = p.start[holder];
                stack.emplace_back(holder, row);
            }
        }
        if (!augmented) return false;
    }
    return true;
}

}  // namespace

bool wellFormed(const SparseMatrix& matrix) {
    Pattern p;
    p.n = static_cast<int>(matrix.cols());
    p.start.reserve(static_cast<std::size_t>(p.n) + 1);
    for (int c = 0; c < p.n; ++c) {
        for (SparseMatrix::InnerIterator it(matrix, c); it; ++it) {
            if (!std::isfinite(it.value())) return false;
            if (it.value() != 0.0) p.rows.push_back(static_cast<int>(it.row()));
        }
        p.start.push_back(static_cast<int>(p.rows.size()));
    }
    return perfectlyMatched(p);
}

bool wellFormed(const Eigen::MatrixXd& matrix) {
    Pattern p;
    p.n = static_cast<int>(matrix.cols());
    p.start.reserve(static_cast<std::size_t>(p.n) + 1);
    for (int c = 0; c < p.n; ++c) {
        for (int r = 0; r < p.n; ++r) {
            const double v = matrix(r, c);
            if (!std::isfinite(v)) return false;
            if (v != 0.0) p.rows.push_back(r);
        }
        p.start.push_back(static_cast<int>(p.rows.size()));
    }
    return perfectlyMatched(p);
}

double pivotThreshold(long n) { return static_cast<double>(n) * std::numeric_limits<double>::epsilon(); }

bool invertible(const Eigen::FullPivLU<Eigen::MatrixXd>& lu) {
    // The decomposition's default threshold is n * machine epsilon.
    return lu.cols() == 0 || lu.isInvertible();
}

double pivotRatio(const SparseSolver& solver) {
    // The pivots (the diagonal of U) sit on the diagonal of the supernodal
    // store of L.
    const auto& store = solver.matrixL().m_mapL;
    double smallest = std::numeric_limits<double>::infinity();
    double largest = 0.0;
    for (Eigen::Index j = 0; j < store.cols(); ++j) {
        double pivot = 0.0;
        for (typename std::decay_t<decltype(store)>::InnerIterator it(store, j); it; ++it) {
            if (it.row() == j) {
                pivot = std::fabs(it.value());
                break;
            }
        }
        smallest = std::min(smallest, pivot);
        largest = std::max(largest, pivot);
    }
    if (store.cols() == 0) return 1.0;
    return largest > 0.0 ? smallest / largest : 0.0;
}

}  // namespace Nevora_Impl::regularity
