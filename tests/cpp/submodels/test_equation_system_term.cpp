/*
 * Checks a node that solves linear systems whose matrix entries, right-hand sides and optional
 * condition are data leaves. A small helper builds the leaves and the node; tests then change
 * leaves, drain the environment and read the status and solution outputs. Results are compared
 * with hand-solved systems, with a fresh node built over the same data, or by putting the solution
 * back into the equations. Most tests run with the matrix given densely and by position, as both
 * forms must agree.
 */
#include <gtest/gtest.h>

#include <cmath>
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
    // In the order of the matrix argument: entry i * n + j for a dense matrix, or the e-th listed
    // position for a sparse one.
    std::vector<MutableData*> entries;
    // Indexed as rhs[k][j]: component j of right-hand side k.
    std::vector<std::vector<MutableData*>> rhs;
    // Stays null when the system is built without a condition.
    MutableData* condition = nullptr;
    LUFact* term = nullptr;

    // Creates the leaves and lists them as children in the order matrix, right-hand sides,
    // condition. The node tells them apart by position alone, so this order must agree with the
    // sizes passed to it.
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
        // The pointer tells a missing condition from one that is present and false.
        if (conditionValue != nullptr) {
            condition = new MutableData(&env, 0, *conditionValue);
            children.push_back(condition);
        }
        // The size comes from the first right-hand side. Without one it is the root of the entry
        // count, 2 for four entries, which fits only a dense matrix.
        const int n =
            b.empty() ? static_cast<int>(std::lround(std::sqrt(matrix.size()))) : static_cast<int>(b[0].size());
        // An empty position list means dense, so a sparse system must list at least one entry. The
        // entry count is passed as 0 for a dense matrix.
        const bool sparse = !rows.empty();
        term = new LUFact(&env, children, n, static_cast<int>(b.size()), conditionValue != nullptr,
                          sparse ? static_cast<int>(matrix.size()) : 0, rows, columns);
    }

    // 1 means solved, 0 a singular matrix and -1 a condition that is false.
    long status() const { return term->status->value.longRef(); }
    // Component j of the solution for right-hand side k.
    double x(int k, int j) const { return term->solutions[k][j]->value.toDouble(); }
};

// [[2, 1], [1, 3]] x = [3, 5]: x = (0.8, 1.4). Sparse form: the same four
// entries by position.
const std::vector<double> twoByTwo{2, 1, 1, 3};
const std::vector<int> rows2{0, 0, 1, 1};
const std::vector<int> columns2{0, 1, 0, 1};

// Runs each test twice on the same matrix: the parameter is false for the dense form and true for
// the form with positions.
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
    // The status output sits one level above the node that writes it.
    EXPECT_EQ(s.term->status->level, s.term->level + 1);
    // The sparse matrix object exists only in the sparse layout.
    EXPECT_EQ(s.term->sparseMatrix != nullptr, GetParam());
}

TEST_P(BothLayouts, ChangedRightHandSideIsSolvedAgain) {
    Env env;
    System s = make(env, {{3, 5}, {1, 0}});
    // The second right-hand side becomes (2, 0). The determinant is 5, so x = (3 * 2 / 5, -2 / 5)
    // = (1.2, -0.4). The new value is an integer where a double was before.
    s.rhs[1][0]->setValue(Value(2L));
    env.drain();
    EXPECT_EQ(s.status(), 1);
    EXPECT_NEAR(s.x(1, 0), 1.2, 1e-12);
    EXPECT_NEAR(s.x(1, 1), -0.4, 1e-12);
    // The solution of the first right-hand side is the same as before.
    EXPECT_NEAR(s.x(0, 0), 0.8, 1e-12);
    // The list of changed right-hand sides is used up by the update; a leftover would be taken for
    // a change the next time.
    EXPECT_TRUE(s.term->changedRhs.empty());
}

TEST_P(BothLayouts, SingularGivesZeroSolutionsUntilRegularAgain) {
    Env env;
    System s = make(env, {{3, 5}});
    // [[2, 1], [4, 2]] is singular.
    s.entries[2]->setValue(Value(4L));
    // Entries 2 and 3 form the second row, so both changes together make it twice the first row.
    s.entries[3]->setValue(Value(2L));
    env.drain();
    EXPECT_EQ(s.status(), 0);
    EXPECT_EQ(s.x(0, 0), 0.0);
    EXPECT_EQ(s.x(0, 1), 0.0);
    // The zeros are doubles, so the outputs keep their kind when the matrix turns singular.
    EXPECT_TRUE(s.term->solutions[0][0]->value.isDouble());
    // A right-hand side change alone leaves it singular.
    s.rhs[0][0]->setValue(Value(4L));
    env.drain();
    EXPECT_EQ(s.status(), 0);
    EXPECT_EQ(s.x(0, 0), 0.0);
    // [[2, 1], [4, 3]] x = [4, 5]: x = (3.5, -3).
    s.entries[3]->setValue(Value(3L));
    env.drain();
    EXPECT_EQ(s.status(), 1);
    EXPECT_NEAR(s.x(0, 0), 3.5, 1e-12);
    EXPECT_NEAR(s.x(0, 1), -3.0, 1e-12);
}

TEST_P(BothLayouts, FalseConditionStoresChangesAndGivesZeroSolutions) {
    Env env;
    const Value off(false);
    // The condition is false from the start, so the node is built without a solution and reports
    // -1 with zeros.
    System s = make(env, {{3, 5}}, &off);
    EXPECT_EQ(s.status(), -1);
    EXPECT_EQ(s.x(0, 0), 0.0);
    EXPECT_TRUE(s.term->solutions[0][0]->value.isDouble());
    s.entries[0]->setValue(Value(4L));  // [[4, 1], [1, 3]] x = [3, 5]: (4/11, 17/11)
    env.drain();
    EXPECT_EQ(s.status(), -1);
    // The change made to entry 0 while the condition was false must show now: the solution is that
    // of the matrix with 4, not with 2.
    s.condition->setValue(Value(true));
    env.drain();
    EXPECT_EQ(s.status(), 1);
    EXPECT_NEAR(s.x(0, 0), 4.0 / 11, 1e-12);
    EXPECT_NEAR(s.x(0, 1), 17.0 / 11, 1e-12);
    s.condition->setValue(Value(false));
    env.drain();
    EXPECT_EQ(s.status(), -1);
    // Turning the condition off replaces solutions that were valid a moment ago with zeros.
    EXPECT_EQ(s.x(0, 0), 0.0);
    EXPECT_EQ(s.x(0, 1), 0.0);
    // Switched on again with nothing else changed: solved again.
    s.condition->setValue(Value(true));
    env.drain();
    EXPECT_EQ(s.status(), 1);
    EXPECT_NEAR(s.x(0, 0), 4.0 / 11, 1e-12);
    EXPECT_NEAR(s.x(0, 1), 17.0 / 11, 1e-12);
}

// An integer 1 is not accepted in place of true. Construction already reads the condition, so the
// exception leaves from there.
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
    // The stored zero takes part as an ordinary entry: 2x = 2 and 3y = 3.
    EXPECT_NEAR(s.x(0, 0), 1.0, 1e-12);
    // The entry turns from zero to non-zero, which changes the pattern of non-zeros and not just a
    // number.
    s.entries[1]->setValue(Value(3L));  // [[2, 3], [0, 3]]: x = (-0.5, 1)
    // Updates the node directly, without a drain, so the flag can be checked right after this one
    // step.
    s.term->update(false);
    EXPECT_NEAR(s.x(0, 0), -0.5, 1e-12);
    EXPECT_NEAR(s.x(0, 1), 1.0, 1e-12);
    // The update has dealt with the new pattern and cleared the flag.
    EXPECT_FALSE(s.term->patternChanged);
    // From one non-zero number to another, so the pattern stays. The first row now reads 2x + 4 =
    // 2, hence x = -1.
    s.entries[1]->setValue(Value(4L));
    env.drain();
    EXPECT_NEAR(s.x(0, 0), -1.0, 1e-12);
}

TEST(EquationSystemTerm, RepeatedSparsePositionHoldsTheLastWrite) {
    Env env;
    // Two entries at (0, 0): 5 then 2.
    System s(env, {5, 2, 1, 1, 3}, {{3, 5}}, {0, 0, 0, 1, 1}, {0, 0, 1, 0, 1});
    // The later entry wins at construction, so the matrix is [[2, 1], [1, 3]] and not one with 5
    // or 7 in the corner.
    EXPECT_NEAR(s.x(0, 0), 0.8, 1e-12);
    // Writing the earlier entry overrides the later one, whose leaf still holds 2. The order of
    // writes counts, not the order in the list.
    s.entries[0]->setValue(Value(4L));  // now (0, 0) = 4
    env.drain();
    EXPECT_NEAR(s.x(0, 0), 4.0 / 11, 1e-12);
}

TEST(EquationSystemTerm, StructurallySingularSparseMatrixFails) {
    Env env;
    // Column 1 holds nothing.
    System s(env, {1, 1}, {{1, 1}}, {0, 1}, {0, 0});
    // Reported through the status with zero solutions, without an exception.
    EXPECT_EQ(s.status(), 0);
    EXPECT_EQ(s.x(0, 0), 0.0);
}

TEST(EquationSystemTerm, NoRightHandSideHasOnlyTheStatus) {
    Env env;
    // With no right-hand side, the helper derives n = 2 from the four matrix entries.
    System s(env, twoByTwo, {});
    EXPECT_EQ(s.status(), 1);
    EXPECT_TRUE(s.term->solutions.empty());
}

// The three ways to give an n x n matrix: densely, sparsely with every
// position (zeros stored), sparsely with the non-zero positions only.
enum class Layout { Dense, SparseAll, SparseNonzero };

// Builds the same matrix in the requested layout. The sparse forms are listed row by row, so with
// all positions stored, entry i * n + j is the same place as in the dense form.
System build(Env& env, Layout layout, int n, const std::vector<double>& matrix,
             const std::vector<std::vector<double>>& b) {
    if (layout == Layout::Dense) return System(env, matrix, b);
    std::vector<double> entries;
    std::vector<int> rows, columns;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double v = matrix[static_cast<std::size_t>(i * n + j)];
            // Leaves out zeros only. NaN does not compare equal to zero and is therefore kept.
            if (layout == Layout::SparseNonzero && v == 0.0) continue;
            entries.push_back(v);
            rows.push_back(i);
            columns.push_back(j);
        }
    if (entries.empty()) {  // a system needs one entry at least
        entries.push_back(0.0);
        rows.push_back(0);
        columns.push_back(0);
    }
    return System(env, entries, b, rows, columns);
}

// Status and every solution output of `s` are those of a fresh system over
// its current data in the same layout, bit for bit.
void expectAsFresh(const System& s, Layout layout, int n, const std::string& where) {
    SCOPED_TRACE(where);
    // Starts from zeros, so positions a sparse system does not list count as zero.
    std::vector<double> matrix(static_cast<std::size_t>(n * n), 0.0);
    for (std::size_t e = 0; e < s.entries.size(); ++e) {
        const double v = s.entries[e]->value.toDouble();
        if (layout == Layout::Dense)
            matrix[e] = v;
        else
            matrix[static_cast<std::size_t>(s.term->rowIndices[e] * n + s.term->columnIndices[e])] = v;
    }
    std::vector<std::vector<double>> b;
    for (const auto& vector : s.rhs) {
        b.emplace_back();
        for (const MutableData* v : vector) b.back().push_back(v->value.toDouble());
    }
    // The comparison system gets an environment of its own, so building it adds nothing to the one
    // under test.
    Env env;
    // Any sparse system is compared with one that stores all positions, which is possible because
    // leaving out a zero must not change the result.
    const System fresh = build(env, layout == Layout::Dense ? Layout::Dense : Layout::SparseAll, n, matrix, b);
    ASSERT_EQ(s.status(), fresh.status());
    for (std::size_t k = 0; k < b.size(); ++k)
        for (int j = 0; j < n; ++j) {
            // Compares the kind as well, since an integer 0 and a double 0.0 would look equal as
            // numbers.
            EXPECT_EQ(s.term->solutions[k][j]->value.kind(), fresh.term->solutions[k][j]->value.kind());
            const double mine = s.x(static_cast<int>(k), j);
            const double theirs = fresh.x(static_cast<int>(k), j);
            // NaN is unequal to itself, so a pair of NaNs has to be accepted separately.
            if (!(std::isnan(mine) && std::isnan(theirs))) {
                EXPECT_EQ(mine, theirs) << "x" << k << "(" << j << ")";
            }
        }
}

// A named matrix of size n and the status it must give: 1 for regular, 0 for singular.
struct MatrixCase {
    std::string name;
    int n;
    std::vector<double> matrix;  // row by row
    long status;
};

// Entry (i, j) is 1 / (i + j + 1). These matrices are regular in exact arithmetic but come closer
// to singular as n grows; the cases below expect size 6 to be solved and size 14 to be reported as
// singular.
std::vector<double> hilbert(int n) {
    std::vector<double> h;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) h.push_back(1.0 / (i + j + 1));
    return h;
}

const double nan = std::nan("");
const double infinity = HUGE_VAL;

class Verdicts : public ::testing::TestWithParam<MatrixCase> {};

// Built as it is, or reached from the identity by changes, in any layout:
// the same status, and a singular matrix gives zero solutions.
TEST_P(Verdicts, EveryLayoutAndEveryWayAgree) {
    const MatrixCase& c = GetParam();
    // One right-hand side of ones; its values do not matter for the status.
    const std::vector<std::vector<double>> b{std::vector<double>(static_cast<std::size_t>(c.n), 1.0)};
    for (Layout layout : {Layout::Dense, Layout::SparseAll, Layout::SparseNonzero}) {
        SCOPED_TRACE("layout " + std::to_string(static_cast<int>(layout)));
        Env env;
        System fresh = build(env, layout, c.n, c.matrix, b);
        EXPECT_EQ(fresh.status(), c.status);
        // The status is part of the loop condition, so regular matrices skip the check for zeros.
        for (int j = 0; j < c.n && c.status == 0; ++j) EXPECT_EQ(fresh.x(0, j), 0.0);
        // An identity without its zeros has only n entries, so there would be no leaf for the
        // other positions of the target matrix.
        if (layout == Layout::SparseNonzero) continue;
        std::vector<double> identity(c.matrix.size(), 0.0);
        for (int i = 0; i < c.n; ++i) identity[static_cast<std::size_t>(i * c.n + i)] = 1.0;
        System moved = build(env, layout, c.n, identity, b);
        ASSERT_EQ(moved.status(), 1);
        // All entries change before the single drain, so the node goes from the identity to the
        // target in one update.
        for (std::size_t e = 0; e < c.matrix.size(); ++e) moved.entries[e]->setValue(Value(c.matrix[e]));
        env.drain();
        EXPECT_EQ(moved.status(), c.status);
        expectAsFresh(moved, layout, c.n, "moved");
    }
}

// The verdict has to follow the matrix and not its scale: the tiny case is regular although its
// determinant, 1e-400, is zero in double arithmetic. In RowSumOfTwoOthers the third row is the sum
// of the first two only up to rounding, as tenths are not exact in binary. Matrices holding NaN or
// infinity count as singular.
INSTANTIATE_TEST_SUITE_P(
    EquationSystemTerm, Verdicts,
    ::testing::Values(MatrixCase{"Regular", 2, {2, 1, 1, 3}, 1}, MatrixCase{"NeedsPivoting", 2, {0, 1, 1, 0}, 1},
                      MatrixCase{"TinyButRegular", 2, {1e-200, 0, 0, 1e-200}, 1},
                      MatrixCase{"Hilbert6", 6, hilbert(6), 1}, MatrixCase{"ExactlySingular", 2, {2, 1, 4, 2}, 0},
                      // Singular, but partial pivoting leaves a pivot of rounding noise.
                      MatrixCase{"NumericallySingular", 2, {-5, -5, 3, 3}, 0},
                      MatrixCase{"SingularIntegers", 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
                      MatrixCase{"RowSumOfTwoOthers", 3, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.5, 0.7, 0.9}, 0},
                      // Row 1 is row 2 plus a tenth of row 0; the pivots of
                      // partial pivoting leave more than rounding noise.
                      MatrixCase{"SingularBeyondPartialPivots", 3, {0, 0.5, -2, 0.1, 3.05, -2.2, 0.1, 3, -2}, 0},
                      MatrixCase{"Hilbert14", 14, hilbert(14), 0},
                      // Rows 1 and 2 have their entries in column 0 only.
                      MatrixCase{"StructurallySingular", 3, {1, 2, 3, 4, 0, 0, 5, 0, 0}, 0},
                      MatrixCase{"ZeroColumn", 2, {1, 0, 2, 0}, 0}, MatrixCase{"Zero", 3, std::vector<double>(9, 0.0), 0},
                      MatrixCase{"NotANumber", 2, {nan, 1, 1, 1}, 0}, MatrixCase{"Infinite", 2, {1, infinity, 1, 1}, 0}),
    [](const ::testing::TestParamInfo<MatrixCase>& info) { return info.param.name; });

// A sparse matrix with far fewer entries than rows is structurally singular
// and reported so at once, however many right-hand-side entries there are.
TEST(EquationSystemTerm, NearlyEmptySparseMatrixIsSingularAtOnce) {
    // The size comes from the right-hand side, while the matrix has a single entry at (0, 0). All
    // other rows are empty, so no solution can exist.
    for (int n : {40, 41, 1000, 200000}) {
        SCOPED_TRACE(n);
        Env env;
        System s(env, {1.0}, {std::vector<double>(static_cast<std::size_t>(n), 1.0)}, {0}, {0});
        EXPECT_EQ(s.status(), 0);
        EXPECT_EQ(s.x(0, n - 1), 0.0);
        // Filling the diagonal makes it regular.
        if (n > 1000) continue;
        std::vector<int> diagonal(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) diagonal[static_cast<std::size_t>(i)] = i;
        System regular(env, std::vector<double>(static_cast<std::size_t>(n), 2.0),
                       {std::vector<double>(static_cast<std::size_t>(n), 1.0)}, diagonal, diagonal);
        EXPECT_EQ(regular.status(), 1);
        // Every equation reads 2x = 1.
        EXPECT_EQ(regular.x(0, n - 1), 0.5);
    }
}

// Random changes of small integers, so that matrices turn singular (exactly,
// structurally or up to rounding) and regular again: after every update each
// layout gives what a fresh build gives, and the layouts agree on the status.
TEST(EquationSystemTerm, RandomChangesThroughSingularMatricesMatchFreshBuilds) {
    // The seed is kept in the trace, so it appears with any failure.
    const unsigned seed = env_tests::testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Zero is listed twice and so drawn twice as often as any other value, which favours
    // structural singularity. The tenths are inexact in binary, so dependent rows may be dependent
    // only up to rounding.
    const std::vector<double> values{-2, -1, 0, 0, 1, 2, 3, 0.5, 0.1, 0.3, 0.7};
    auto pick = [&] { return values[rng() % values.size()]; };
    int singular = 0;
    for (int round = 0; round < 40; ++round) {
        // Sizes 2 to 5.
        const int n = 2 + static_cast<int>(rng() % 4);
        std::vector<double> matrix(static_cast<std::size_t>(n * n));
        for (double& v : matrix) v = pick();
        std::vector<std::vector<double>> b(2, std::vector<double>(static_cast<std::size_t>(n)));
        for (auto& v : b)
            for (double& e : v) e = pick();
        Env env;
        System dense = build(env, Layout::Dense, n, matrix, b);
        // Stores every position, so one index addresses the same matrix entry in both systems.
        System sparse = build(env, Layout::SparseAll, n, matrix, b);
        for (int step = 0; step < 25; ++step) {
            const int changes = 1 + static_cast<int>(rng() % 3);
            for (int c = 0; c < changes; ++c) {
                const double v = pick();
                // One move in six makes a row dependent, three in six change a single entry, and
                // two in six change a right-hand side.
                const int move = static_cast<int>(rng() % 6);
                if (move == 0) {
                    // A row becomes a combination of two others.
                    const int r = static_cast<int>(rng() % n);
                    // The neighbouring rows, wrapping around at the ends. For n = 2 both are the
                    // one other row, so row r becomes a multiple of it.
                    const int p = (r + 1) % n;
                    const int q = (r + n - 1) % n;
                    const double y = pick();
                    for (int j = 0; j < n; ++j) {
                        // Computed once from the dense system and written to both, so both receive
                        // identical numbers. Rows p and q differ from r, so the loop does not
                        // overwrite what it still reads.
                        const double combined = v * dense.entries[p * n + j]->value.toDouble() +
                                                y * dense.entries[q * n + j]->value.toDouble();
                        dense.entries[r * n + j]->setValue(Value(combined));
                        sparse.entries[r * n + j]->setValue(Value(combined));
                    }
                } else if (move < 4) {
                    const std::size_t e = rng() % matrix.size();
                    dense.entries[e]->setValue(Value(v));
                    sparse.entries[e]->setValue(Value(v));
                } else {
                    const std::size_t k = rng() % 2;
                    const std::size_t j = rng() % static_cast<std::size_t>(n);
                    dense.rhs[k][j]->setValue(Value(v));
                    sparse.rhs[k][j]->setValue(Value(v));
                }
            }
            env.drain();
            const std::string where = "round " + std::to_string(round) + " step " + std::to_string(step);
            ASSERT_EQ(dense.status(), sparse.status()) << where;
            // Counted so that the end of the test can confirm that singular matrices did occur.
            singular += dense.status() == 0 ? 1 : 0;
            expectAsFresh(dense, Layout::Dense, n, where + " dense");
            expectAsFresh(sparse, Layout::SparseAll, n, where + " sparse");
            // The checks in the helper do not stop this test by themselves. Returning at the first
            // failing step avoids a flood of follow-up failures.
            if (::testing::Test::HasFailure()) return;
        }
    }
    EXPECT_GT(singular, 0);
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
        // Sizes 2 to 7; even rounds are dense and odd ones sparse.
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
                // The diagonal is 2n, while the other n - 1 entries of a row are at most 1 in size
                // each. For n = 3 that is 6 against at most 2.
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
                    // Diagonal entries are left alone, so the matrix stays diagonally dominant,
                    // and thus regular, through all steps. About a third of the other changes
                    // write a zero, which changes the sparse pattern.
                    if (!diagonal) s.entries[e]->setValue(Value(rng() % 3 == 0 ? 0.0 : unit(rng)));
                } else {
                    s.rhs[rng() % 2][rng() % n]->setValue(Value(unit(rng)));
                }
            }
            env.drain();
            // Follows from the dominance: any other status would be wrong here.
            ASSERT_EQ(s.status(), 1);
            // Rebuilt from the leaves at every step, with zero at positions the sparse form left
            // out, so the check does not rely on anything the node has stored.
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
                // Puts the solution back into the equations and bounds the length of the
                // remainder, so no second solver is needed.
                EXPECT_LT((a * xk - bk).norm(), 1e-9) << "round " << round << " step " << step;
            }
        }
    }
}

}  // namespace
