/*
 * Turns a sample of equally long vectors into one ordering of the samples per significant
 * principal component. The rows are copied into a matrix, each column is standardised, and the
 * correlation matrix of the columns is decomposed. The eigenvalues then decide which components
 * are kept and how they are weighted, and projecting the standardised rows onto the kept
 * eigenvectors gives the scores that are sorted.
 */
#include "stochastic/PrincipalComponents.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <utility>

#include <Eigen/Dense>

namespace Nevora_Impl {

ComponentOrders principalComponents(const std::vector<std::vector<double>>& data) {
    ComponentOrders result;
    if (data.empty() || data.front().empty()) return result;
    const Eigen::Index n = static_cast<Eigen::Index>(data.size());
    const Eigen::Index d = static_cast<Eigen::Index>(data.front().size());
    for (const std::vector<double>& row : data)
        if (static_cast<Eigen::Index>(row.size()) != d)
            throw std::runtime_error("All vectors in data must have the same size.");

    Eigen::MatrixXd z(n, d);
    for (Eigen::Index i = 0; i < n; ++i)
        for (Eigen::Index j = 0; j < d; ++j) z(i, j) = data[i][j];
    // The 1.0 spares a single vector a 0/0 in its deviation: its centred column is zero and sd
    // becomes 1e-9.
    const double dof = n < 2 ? 1.0 : static_cast<double>(n - 1);
    for (Eigen::Index j = 0; j < d; ++j) {
        const double mean = z.col(j).sum() / static_cast<double>(n);
        z.col(j).array() -= mean;
        const double sd = std::max(std::sqrt(z.col(j).squaredNorm() / dof), 1e-9);
        z.col(j) /= sd;
    }
    // A single vector divides by zero here; its NaN eigenvalues retain nothing
    // below, as does a sample holding NaN or infinite values.
    const Eigen::MatrixXd correlation = (z.transpose() * z) / static_cast<double>(n - 1);

    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(correlation);
    const Eigen::VectorXd& lambda = solver.eigenvalues();
    // This must precede the sort, since NaN keys would break the strict ordering std::sort relies
    // on.
    if (!lambda.allFinite()) return result;
    std::vector<std::pair<double, Eigen::Index>> ranked;
    for (Eigen::Index i = 0; i < d; ++i) ranked.emplace_back(lambda(i), i);
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });

    std::vector<Eigen::Index> retained;
    double total = 0;
    for (const auto& [value, index] : ranked) {
        // The values descend, so the first small one ends the search; tiny negative eigenvalues
        // from rounding are dropped here too.
        if (!(value >= 1e-5)) break;
        retained.push_back(index);
        total += value;
    }
    if (retained.empty()) return result;

    const Eigen::Index k = static_cast<Eigen::Index>(retained.size());
    Eigen::MatrixXd v(d, k);
    for (Eigen::Index c = 0; c < k; ++c) {
        v.col(c) = solver.eigenvectors().col(retained[c]);
        // Eigenvalues 1.5 and 0.5, both retained, give total 2 and weights 0.75 and 0.25.
        result.weights.push_back(lambda(retained[c]) / total);
    }
    const Eigen::MatrixXd scores = z * v;
    for (Eigen::Index c = 0; c < k; ++c) {
        std::vector<int> order(n);
        std::iota(order.begin(), order.end(), 0);
        // Stability keeps tied samples in index order: scores 0.4, -1.2, 0.4 give 1, 0, 2. Entries
        // are sample indices, not ranks.
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return scores(a, c) < scores(b, c); });
        result.orders.push_back(std::move(order));
    }
    return result;
}

}  // namespace Nevora_Impl
