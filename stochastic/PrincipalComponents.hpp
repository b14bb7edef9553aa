#pragma once

#include <vector>

namespace Nevora_Impl {

// The significant principal components of a sample of vectors, strongest
// first: for each, its share of the retained variance and the order of the
// samples by their score along it. Vectors have no order of their own; these
// orders let a vector sample be stratified like a scalar one.
struct ComponentOrders {
    // Entry k: the sample indices 0..n-1 by ascending score on component k,
    // equal scores by ascending index.
    std::vector<std::vector<int>> orders;
    // Entry k: the eigenvalue of component k over the sum of the retained
    // eigenvalues; the entries add up to 1.
    std::vector<double> weights;
};

// Standardises every column (sample standard deviation, at least 1e-9, so a
// constant column becomes zeros), takes the eigen decomposition of the
// correlation matrix and retains the components down to the first eigenvalue
// below 1e-5 (an absolute cut-off). Both lists are empty when the data hold
// no vector, the first vector is empty or nothing is retained. A vector whose
// length differs from the first one's throws std::runtime_error "All vectors in
// data must have the same size.". Draws nothing.
ComponentOrders principalComponents(const std::vector<std::vector<double>>& data);

}  // namespace Nevora_Impl
