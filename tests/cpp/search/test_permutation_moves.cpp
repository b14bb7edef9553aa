#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/Random.hpp"
#include "search/StepLimitedSearch.hpp"
#include "tests/cpp/search/MockModel.hpp"

using Nevora_Impl::seedGlobalGenerator;

namespace {

// One permutation of n members (member q holds the element at position q);
// the objective counts how far each element stands from its wanted position.
// Moving a member to an element exchanges it with the member that holds it,
// as the environment does; unlike a plain variable, a member that is its own
// pending variable is given its element back first too.
class PermutationModel : public MockModel {
public:
    std::vector<double> wanted;

    explicit PermutationModel(int n, double transitionLevel) {
        for (int q = 0; q < n; ++q) {
            add(3, 0, n - 1, n - 1 - q, 0);
            variables.back().availableValues = variables.back().allValues = {};
            for (int e = 0; e < n; ++e) variables.back().availableValues.push_back(e);
            variables.back().allValues = variables.back().availableValues;
            variables.back().group = 0;
            variables.back().member = q;
            variables.back().transitionLevel = transitionLevel;
            wanted.push_back((q * 7) % n);  // n coprime to 7
        }
    }
    double permutationScore() {
        ++evaluations;
        double sum = 0;
        for (std::size_t q = 0; q < values.size(); ++q) sum += std::fabs(values[q] - wanted[q]);
        return sum;
    }
    void setElement(int i, double element) {
        const auto other = std::find(values.begin(), values.end(), element) - values.begin();
        std::swap(values[i], values[other]);
    }
    double evaluate(const double* x, bool, bool, bool) override {
        values.assign(x, x + values.size());
        return permutationScore();
    }
    double evaluateMove(int i, int j, bool, bool, bool, double xi, double xj) override {
        if (j >= 0) setElement(j, xj);
        setElement(i, xi);
        return permutationScore();
    }
    double targetValue(bool) override {
        double sum = 0;
        for (std::size_t q = 0; q < values.size(); ++q) sum += std::fabs(values[q] - wanted[q]);
        return sum;
    }
    std::vector<int> groupSizes() override { return {static_cast<int>(values.size())}; }
    void groupValues(int** elementAt, int** positionOf) override {
        for (std::size_t q = 0; q < values.size(); ++q) {
            const int e = static_cast<int>(values[q]);
            elementAt[0][q] = e;
            positionOf[0][e] = static_cast<int>(q);
        }
    }
    bool isPermutation(const std::vector<double>& x) const {
        std::vector<double> sorted(x);
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t k = 0; k < sorted.size(); ++k)
            if (sorted[k] != static_cast<double>(k)) return false;
        return true;
    }
};

}  // namespace

// Swap and insertion moves, with and without the window of long permutations:
// the solution stays a permutation and its value is that of the environment's
// own evaluation, so no trial was left unreverted.
TEST(PermutationMoves, LocalImprovementKeepsAPermutationAndItsTrueValue) {
    struct Case {
        int n;
        double transitionLevel;
    };
    for (const Case c : {Case{5, 1.0}, Case{5, 0.0}, Case{40, 0.0}, Case{40, 0.5}, Case{9, 0.7}}) {
        SCOPED_TRACE(testing::Message() << c.n << " members, transition level " << c.transitionLevel);
        PermutationModel model(c.n, c.transitionLevel);
        Predictors predictors;
        auto variables = model.pointers();
        StepLimitedSearch driver(c.n, variables.data(), &model, predictors.build(), 1e9, 3, 5, {}, 1, -1, 0, false);
        driver.budget = 1e9;
        driver.targetScore = -1e30;
        driver.currentSolution = model.values;
        const double start = model.permutationScore();
        seedGlobalGenerator(31);
        for (int round = 0; round < 20; ++round) {
            driver.localImprovement(1000000, false, 100);
            ASSERT_TRUE(model.isPermutation(driver.currentSolution));
            PermutationModel check(c.n, c.transitionLevel);
            ASSERT_DOUBLE_EQ(driver.currentValue, check.evaluate(driver.currentSolution.data(), true, false, false));
        }
        EXPECT_LT(driver.currentValue, start);
    }
}

TEST(PermutationMoves, CleanUpAndExploreKeepAPermutation) {
    PermutationModel model(12, 0.7);
    Predictors predictors;
    predictors.table[biasIndex(7)] = 100;
    auto variables = model.pointers();
    StepLimitedSearch driver(12, variables.data(), &model, predictors.build(), 1e9, 3, 5, {}, 1, -1, 0, false);
    driver.bestSolution = driver.currentSolution = driver.workingSolution = model.values;
    driver.bestFullValue = 1e30;
    driver.bestSampledInfeasibility = 1;
    seedGlobalGenerator(41);
    model.evaluate(model.values.data(), true, false, false);
    driver.explore(false, 50, 50);
    EXPECT_TRUE(model.isPermutation(driver.secondSolution));
    EXPECT_NE(driver.secondSolution, driver.currentSolution);
    driver.cleanSolution(30);
    EXPECT_TRUE(model.isPermutation(driver.bestSolution));
    EXPECT_EQ(driver.bestFullValue, 0.0);
}
