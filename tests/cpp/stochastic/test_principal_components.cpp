/*
 * Checks principalComponents against small data sets whose components can be worked out by hand,
 * and against properties that larger data must keep. A result pairs weights with orders: entry k
 * holds one component's share of the variance and the row indices sorted along that component.
 * Since the sign of a component is arbitrary, the ordering tests accept both directions, through
 * expectOrderAlong or by listing both orders. The remaining tests cover input that retains no
 * component and rows of unequal length, which raise an error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "stochastic/PrincipalComponents.hpp"

namespace {

using Nevora_Impl::ComponentOrders;
using Nevora_Impl::principalComponents;

std::vector<int> reversed(std::vector<int> v) {
    std::reverse(v.begin(), v.end());
    return v;
}

// The order of the indices by ascending key, ties by index.
std::vector<int> orderBy(const std::vector<double>& key) {
    std::vector<int> order(key.size());
    std::iota(order.begin(), order.end(), 0);
    // Stability is what breaks ties by index: the indices start ascending, and equal keys leave
    // them so.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key[a] < key[b]; });
    return order;
}

// Either direction along a component is right: the solver picks the sign.
void expectOrderAlong(const std::vector<int>& actual, const std::vector<double>& key) {
    // Negating the keys is not the same as reversing the order when keys tie. Keys {1, 1, 2} give
    // 0, 1, 2, and negated they give 2, 0, 1, while a reversal would give 2, 1, 0.
    std::vector<double> negated(key.size());
    std::transform(key.begin(), key.end(), negated.begin(), [](double x) { return -x; });
    EXPECT_TRUE(actual == orderBy(key) || actual == orderBy(negated));
}

TEST(PrincipalComponents, TwoCorrelatedColumnsOrderAlongTheirSumFirst) {
    // For two standardised columns with correlation r > 0 the correlation
    // matrix [[1, r], [r, 1]] has eigenvector (1, 1) with eigenvalue 1 + r and
    // (1, -1) with 1 - r, so the weights are (1 + r) / 2 and (1 - r) / 2 and
    // the orders follow z1 + z2 and z1 - z2.
    const std::vector<double> x{0, 1, 2, 3, 4, 5};
    // With 4 as its last value y would be a permutation of x with the same spread, and rows 0 and
    // 1 would tie in z1 + z2. The 4.5 keeps the expected order free of ties.
    const std::vector<double> y{1, 0, 3, 2, 5, 4.5};
    std::vector<std::vector<double>> data;
    for (std::size_t i = 0; i < x.size(); ++i) data.push_back({x[i], y[i]});

    auto standardised = [](std::vector<double> v) {
        const double mean = std::accumulate(v.begin(), v.end(), 0.0) / v.size();
        double ss = 0;
        for (double& e : v) {
            e -= mean;
            ss += e * e;
        }
        // The divisor n - 1 matches the one applied to r below, which makes r the correlation
        // coefficient.
        const double sd = std::sqrt(ss / (v.size() - 1));
        for (double& e : v) e /= sd;
        return v;
    };
    const std::vector<double> zx = standardised(x), zy = standardised(y);
    double r = 0;
    for (std::size_t i = 0; i < x.size(); ++i) r += zx[i] * zy[i];
    r /= x.size() - 1;
    // A clearly positive r fixes which component comes first. Here r is about 0.859, so the
    // weights are about 0.930 and 0.070.
    ASSERT_GT(r, 0.8);

    const ComponentOrders result = principalComponents(data);
    ASSERT_EQ(result.weights.size(), 2u);
    EXPECT_NEAR(result.weights[0], (1 + r) / 2, 1e-12);
    EXPECT_NEAR(result.weights[1], (1 - r) / 2, 1e-12);
    std::vector<double> sum(x.size()), difference(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        sum[i] = zx[i] + zy[i];
        difference[i] = zx[i] - zy[i];
    }
    expectOrderAlong(result.orders[0], sum);
    expectOrderAlong(result.orders[1], difference);
}

TEST(PrincipalComponents, PerfectlyCorrelatedColumnsKeepOneComponent) {
    // The second column is twice the first, so r = 1 and the weights would be 1 and 0; the
    // component without variance is dropped.
    const ComponentOrders result = principalComponents({{1, 2}, {2, 4}, {3, 6}});
    EXPECT_EQ(result.weights, std::vector<double>{1.0});
    ASSERT_EQ(result.orders.size(), 1u);
    EXPECT_TRUE(result.orders[0] == (std::vector<int>{0, 1, 2}) || result.orders[0] == (std::vector<int>{2, 1, 0}));
}

TEST(PrincipalComponents, AConstantColumnCountsForNothing) {
    const ComponentOrders result = principalComponents({{5, 3}, {5, 1}, {5, 2}, {5, 1}});
    EXPECT_EQ(result.weights, std::vector<double>{1.0});
    ASSERT_EQ(result.orders.size(), 1u);
    EXPECT_TRUE(result.orders[0] == (std::vector<int>{1, 3, 2, 0}) ||
                result.orders[0] == (std::vector<int>{0, 2, 1, 3}))
        << "equal scores keep ascending indices in either direction";
}

TEST(PrincipalComponents, OneDimensionSortsByValue) {
    const ComponentOrders result = principalComponents({{0.5}, {-2}, {7}, {1}});
    EXPECT_EQ(result.weights, std::vector<double>{1.0});
    // No two values are equal, so here a plain reversal does give the opposite direction.
    EXPECT_TRUE(result.orders[0] == (std::vector<int>{1, 0, 3, 2}) ||
                result.orders[0] == reversed({1, 0, 3, 2}));
}

TEST(PrincipalComponents, NothingToRetain) {
    // The second input has rows of unequal length but an empty first row, and gives an empty
    // result instead of the error tested below.
    for (const auto& data : std::vector<std::vector<std::vector<double>>>{
             {}, {{}, {1.0}}, {{2, 3}, {2, 3}, {2, 3}}, {{1, 2}}, {{1, 2}, {NAN, 1}, {2, 2}}}) {
        const ComponentOrders result = principalComponents(data);
        EXPECT_TRUE(result.weights.empty());
        EXPECT_TRUE(result.orders.empty());
    }
}

TEST(PrincipalComponents, RefusesVectorsOfUnequalLength) {
    for (const auto& data : std::vector<std::vector<std::vector<double>>>{{{1, 2}, {1}, {3, 4}},
                                                                          {{1, 2}, {3, 4}, {5, 6, 7}}}) {
        try {
            principalComponents(data);
            FAIL();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "All vectors in data must have the same size.");
        }
    }
}

TEST(PrincipalComponents, WeightsAddUpToOneStrongestFirst) {
    std::vector<std::vector<double>> data;
    for (int i = 0; i < 50; ++i) {
        const double t = i * 0.1;
        data.push_back({t, 2 * t + std::sin(7 * t), std::cos(3 * t), t * t});
    }
    const ComponentOrders result = principalComponents(data);
    ASSERT_FALSE(result.weights.empty());
    EXPECT_NEAR(std::accumulate(result.weights.begin(), result.weights.end(), 0.0), 1.0, 1e-12);
    // Walking backwards must give ascending weights, so read forwards they never increase.
    EXPECT_TRUE(std::is_sorted(result.weights.rbegin(), result.weights.rend()));
    for (const auto& order : result.orders) {
        std::vector<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> all(50);
        std::iota(all.begin(), all.end(), 0);
        // Equality with 0 to 49 after sorting shows that an order names each row exactly once.
        EXPECT_EQ(sorted, all);
    }
}

}  // namespace
