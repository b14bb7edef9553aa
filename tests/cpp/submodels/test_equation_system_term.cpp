#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "submodels/LUFact.hpp"
#include "tests/cpp/core/EnvTestSupport.hpp"

namespace {

using DataStructures::Value;
using Nevora_Impl::Env;
using Nevora_Impl::LUFact;
using Nevora_Impl::MutableData;
using Nevora_Impl::Term;

// A system over data leaves: the matrix entries (dense n*n, or the listed
// non-zeros), then the right-hand sides, then an optional condition.
struct System {
    std::vector<MutableData*> entries;
    std::vector<std::vector<MutableData*>> rhs;
    MutableData* condition = nullptr;
    LUFact* term = nullptr;

    System(Env& env, const std::vector<double>& matrix, const std::vector<std::vector<double>>& b,
           const std::vector<int>& rows = {}, const std::vector<int>& columns = {},
           const Value* conditionValue = nullptr) {
        std::vector<Term*> children;
        for (double v : matrix) {
            entries.push_back(new MutableData(&env, 0, Value(v)));
            children.push_back(entries.back());
        }
        for (const auto& vector : b) {
            rhs.emplace_back();
            for (double v : vector) {
                rhs.back().push_back(new MutableData(&env, 0, Value(v)));
                children.push_back(rhs.back().back());
            }
        }
        if (conditionValue != nullptr) {
            condition = new MutableData(&env, 0, *conditionValue);
            children.push_back(condition);
        }
        const int n =
            b.empty() ? static_cast<int>(std::lround(std::sqrt(matrix.size()))) : static_cast<int>(b[0].size());
        const bool sparse = !rows.empty();
        term = new LUFact(&env, children, n, static_cast<int>(b.size()), conditionValue != nullptr,
                          sparse ? static_cast<int>(matrix.size()) : 0, rows, columns);
    }

    long status() const { return term->status->value.longRef(); }
    double x(int k, int j) const { return term->solutions[k][j]->value.toDouble(); }
};

// [[2, 1], [1, 3]] x = [3, 5]: x = (0.8, 1.4). Sparse form: the same four
// entries by position.
const std::vector<double> twoByTwo{2, 1, 1, 3};
const std::vector<int> rows2{0, 0, 1, 1};
const std::vector<int> columns2{0, 1, 0, 1};

class BothLayouts : public ::testing::TestWithParam<bool> {
protected:
    System make(Env& env, const std::vector<std::vector<double>>& b, const Value* condition = nullptr) {
        if (GetParam()) return System(env, twoByTwo, b, rows2, columns2, condition);
        return System(env, twoByTwo, b, {}, {}, condition);
    }
};

TEST_P(BothLayouts, SolvesAtConstruction) {
    Env env;
    System s = make(env, {{3, 5}});
    EXPECT_EQ(s.status(), 1);
    EXPECT_NEAR(s.x(0, 0), 0.8, 1e-12);
    EXPECT_NEAR(s.x(0, 1), 1.4, 1e-12);
    EXPECT_EQ(s.term->status->level, s.term->level + 1);
    EXPECT_EQ(s.term->sparseMatrix != nullptr, GetParam());
}

TEST_P(BothLayouts, ChangedRightHandSideIsSolvedAgain) {
    Env env;
    System s = make(env, {{3, 5}, {1, 0}});
    s.rhs[1][0]->setValue(Value(2L));
    env.drain();
    EXPECT_EQ(s.status(), 1);
    EXPECT_NEAR(s.x(1, 0), 1.2, 1e-12);
    EXPECT_NEAR(s.x(1, 1), -0.4, 1e-12);
    EXPECT_NEAR(s.x(0, 0), 0.8, 1e-12);
    EXPECT_TRUE(s.term->changedRhs.empty());
}

TEST_P(BothLayouts, SingularKeepsSolutionsUntilRegularAgain) {
    Env env;
    System s = make(env, {{3, 5}});
    // [[2, 1], [4, 2]] is singular.
    s.entries[2]->setValue(Value(4L));
    s.entries[3]->setValue(Value(2L));
    env.drain();
    EXPECT_EQ(s.status(), 0);
    EXPECT_NEAR(s.x(0, 0), 0.8, 1e-12);
    EXPECT_NEAR(s.x(0, 1), 1.4, 1e-12);
    // A right-hand side change alone leaves it singular.
    s.rhs[0][0]->setValue(Value(4L));
    env.drain();
    EXPECT_EQ(s.status(), 0);
    EXPECT_NEAR(s.x(0, 0), 0.8, 1e-12);
    // [[2, 1], [4, 3]] x = [4, 5]: x = (3.5, -3).
    s.entries[3]->setValue(Value(3L));
    env.drain();
    EXPECT_EQ(s.status(), 1);
    EXPECT_NEAR(s.x(0, 0), 3.5, 1e-12);
    EXPECT_NEAR(s.x(0, 1), -3.0, 1e-12);
}

TEST_P(BothLayouts, FalseConditionStoresChangesWithoutSolving) {
    Env env;
    const Value off(false);
    System s = make(env, {{3, 5}}, &off);
    EXPECT_EQ(s.status(), -1);
    EXPECT_EQ(s.x(0, 0), 0.0);
    EXPECT_TRUE(s.term->solutions[0][0]->value.isLong());
    s.entries[0]->setValue(Value(4L));  // [[4, 1], [1, 3]] x = [3, 5]: (4/11, 17/11)
    env.drain();
    EXPECT_EQ(s.status(), -1);
    s.condition->setValue(Value(true));
    env.drain();
    EXPECT_EQ(s.status(), 1);
    EXPECT_NEAR(s.x(0, 0), 4.0 / 11, 1e-12);
    EXPECT_NEAR(s.x(0, 1), 17.0 / 11, 1e-12);
    s.condition->setValue(Value(false));
    env.drain();
    EXPECT_EQ(s.status(), -1);
    EXPECT_NEAR(s.x(0, 0), 4.0 / 11, 1e-12);
}

TEST_P(BothLayouts, ConditionMustHoldABool) {
    Env env;
    const Value on(1L);
    EXPECT_THROW(make(env, {{3, 5}}, &on), std::bad_variant_access);
}

INSTANTIATE_TEST_SUITE_P(EquationSystemTerm, BothLayouts, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Sparse" : "Dense"; });

TEST(EquationSystemTerm, SparseEntryCrossingZeroAnalysesThePatternAgain) {
    Env env;
    // [[2, 0], [0, 3]] with an explicit zero entry at (0, 1).
    System s(env, {2, 0, 3}, {{2, 3}}, {0, 0, 1}, {0, 1, 1});
    EXPECT_NEAR(s.x(0, 0), 1.0, 1e-12);
    s.entries[1]->setValue(Value(3L));  // [[2, 3], [0, 3]]: x = (-0.5, 1)
    s.term->update(false);
    EXPECT_NEAR(s.x(0, 0), -0.5, 1e-12);
    EXPECT_NEAR(s.x(0, 1), 1.0, 1e-12);
    EXPECT_FALSE(s.term->patternChanged);
    s.entries[1]->setValue(Value(4L));
    env.drain();
    EXPECT_NEAR(s.x(0, 0), -1.0, 1e-12);
}

TEST(EquationSystemTerm, RepeatedSparsePositionHoldsTheLastWrite) {
    Env env;
    // Two entries at (0, 0): 5 then 2.
    System s(env, {5, 2, 1, 1, 3}, {{3, 5}}, {0, 0, 0, 1, 1}, {0, 0, 1, 0, 1});
    EXPECT_NEAR(s.x(0, 0), 0.8, 1e-12);
    s.entries[0]->setValue(Value(4L));  // now (0, 0) = 4
    env.drain();
    EXPECT_NEAR(s.x(0, 0), 4.0 / 11, 1e-12);
}

TEST(EquationSystemTerm, StructurallySingularSparseMatrixFails) {
    Env env;
    // Column 1 holds nothing.
    System s(env, {1, 1}, {{1, 1}}, {0, 1}, {0, 0});
    EXPECT_EQ(s.status(), 0);
    EXPECT_EQ(s.x(0, 0), 0.0);
}

TEST(EquationSystemTerm, NoRightHandSideHasOnlyTheStatus) {
    Env env;
    System s(env, twoByTwo, {});
    EXPECT_EQ(s.status(), 1);
    EXPECT_TRUE(s.term->solutions.empty());
}

// After random changes of matrix and right-hand side entries, every solution
// output solves the current system.
TEST(EquationSystemTerm, RandomChangesMatchADirectSolve) {
    const unsigned seed = env_tests::testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int round = 0; round < 20; ++round) {
        Env env;
        const int n = 2 + static_cast<int>(rng() % 6);
        const bool sparse = round % 2 == 1;
        std::vector<double> matrix;
        std::vector<int> rows, columns;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // Diagonally dominant, so regular; sparse leaves out some
                // off-diagonal places and keeps some explicit zeros.
                const int pick = static_cast<int>(rng() % 3);
                if (sparse && i != j && pick == 0) continue;
                matrix.push_back(i == j ? 2.0 * n : (pick == 1 ? 0.0 : unit(rng)));
                rows.push_back(i);
                columns.push_back(j);
            }
        std::vector<std::vector<double>> b(2, std::vector<double>(n));
        for (auto& v : b)
            for (double& e : v) e = unit(rng);
        System s(env, matrix, b, sparse ? rows : std::vector<int>{}, sparse ? columns : std::vector<int>{});
        for (int step = 0; step < 15; ++step) {
            const int changes = 1 + static_cast<int>(rng() % 3);
            for (int c = 0; c < changes; ++c) {
                if (rng() % 2 == 0) {
                    const std::size_t e = rng() % s.entries.size();
                    const bool diagonal = rows.empty() ? e % (n + 1) == 0 : rows[e] == columns[e];
                    if (!diagonal) s.entries[e]->setValue(Value(rng() % 3 == 0 ? 0.0 : unit(rng)));
                } else {
                    s.rhs[rng() % 2][rng() % n]->setValue(Value(unit(rng)));
                }
            }
            env.drain();
            ASSERT_EQ(s.status(), 1);
            Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
            for (std::size_t e = 0; e < s.entries.size(); ++e) {
                const double v = s.entries[e]->value.toDouble();
                if (sparse)
                    a(rows[e], columns[e]) = v;
                else
                    a(static_cast<int>(e) / n, static_cast<int>(e) % n) = v;
            }
            for (int k = 0; k < 2; ++k) {
                Eigen::VectorXd bk(n), xk(n);
                for (int j = 0; j < n; ++j) {
                    bk(j) = s.rhs[k][j]->value.toDouble();
                    xk(j) = s.x(k, j);
                }
                EXPECT_LT((a * xk - bk).norm(), 1e-9) << "round " << round << " step " << step;
            }
        }
    }
}

}  // namespace
