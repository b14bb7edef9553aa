#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "submodels/LP.hpp"
#include "tests/cpp/core/EnvTestSupport.hpp"

namespace {

using DataStructures::Value;
using Nevora_Impl::Env;
using Nevora_Impl::LP;
using Nevora_Impl::MutableData;
using Nevora_Impl::Term;

constexpr double inf = 1e30;

// An LP given by numbers, built as an LP term over data leaves in the slot
// order of the term.
struct LpData {
    std::vector<double> cost;
    std::vector<double> columnBounds;  // lower, upper per column
    std::vector<double> rowBounds;     // lower, upper per row
    std::vector<std::vector<double>> matrix;
    bool maximize = false;

    int n() const { return static_cast<int>(cost.size()); }
    int m() const { return static_cast<int>(matrix.size()); }

    std::vector<double> flat() const {
        std::vector<double> all = cost;
        all.insert(all.end(), columnBounds.begin(), columnBounds.end());
        all.insert(all.end(), rowBounds.begin(), rowBounds.end());
        for (const auto& row : matrix) all.insert(all.end(), row.begin(), row.end());
        return all;
    }
};

struct LpTerm {
    std::vector<MutableData*> data;
    MutableData* condition = nullptr;
    LP* lp = nullptr;

    LpTerm(Env& env, const LpData& d, const Value* conditionValue = nullptr) {
        std::vector<Term*> children;
        for (double v : d.flat()) {
            data.push_back(new MutableData(&env, 0, Value(v)));
            children.push_back(data.back());
        }
        if (conditionValue != nullptr) {
            condition = new MutableData(&env, 0, *conditionValue);
            children.push_back(condition);
        }
        lp = new LP(&env, children, d.n(), d.m(), d.maximize, conditionValue != nullptr);
    }

    // The data leaf of slot s.
    MutableData* slot(int s) { return data[static_cast<std::size_t>(s)]; }
};

double value(const MutableData* t) { return t->value.toDouble(); }

// max x + y  s.t.  x + 2y <= 4,  3x + y <= 6,  0 <= x, y <= 10: the optimum
// (1.6, 1.2) is unique.
LpData smallLp() { return LpData{{1, 1}, {0, 10, 0, 10}, {-inf, 4, -inf, 6}, {{1, 2}, {3, 1}}, true}; }

TEST(LpTerm, SolvesAtConstruction) {
    Env env;
    LpTerm t(env, smallLp());
    LP& lp = *t.lp;
    EXPECT_EQ(lp.solutionStatus->value.longRef(), 1);
    EXPECT_NEAR(value(lp.objective), 2.8, 1e-9);
    EXPECT_NEAR(value(lp.columnValues[0]), 1.6, 1e-9);
    EXPECT_NEAR(value(lp.columnValues[1]), 1.2, 1e-9);
    EXPECT_NEAR(value(lp.rowSums[0]), 4.0, 1e-9);
    EXPECT_NEAR(value(lp.rowSums[1]), 6.0, 1e-9);
    EXPECT_TRUE(lp.dualStatus->value.boolRef());
    // Both rows bind: y1 + 3 y2 = 1 and 2 y1 + y2 = 1.
    EXPECT_NEAR(std::fabs(value(lp.rowDuals[0])), 0.4, 1e-9);
    EXPECT_NEAR(std::fabs(value(lp.rowDuals[1])), 0.2, 1e-9);
    EXPECT_NEAR(value(lp.columnDuals[0]), 0.0, 1e-9);
    EXPECT_FALSE(lp.resendAll);
    for (const MutableData* o : {lp.objective, lp.solutionStatus, lp.dualStatus}) EXPECT_EQ(o->level, lp.level + 1);
    // Made in the order objective, status, dual status, (value, dual) per
    // column, (dual, sum) per row.
    const std::vector<Nevora_Impl::BaseTerm*>& leaves = env.leaves;
    const std::size_t first = leaves.size() - 11;
    EXPECT_EQ(leaves[first], lp.objective);
    EXPECT_EQ(leaves[first + 3], lp.columnValues[0]);
    EXPECT_EQ(leaves[first + 4], lp.columnDuals[0]);
    EXPECT_EQ(leaves[first + 7], lp.rowDuals[0]);
    EXPECT_EQ(leaves[first + 8], lp.rowSums[0]);
}

struct StatusCase {
    std::string name;
    LpData lp;
    long status;
};

class LpStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(LpStatus, ModelStatusBecomesTheCode) {
    Env env;
    LpTerm t(env, GetParam().lp);
    EXPECT_EQ(t.lp->solutionStatus->value.longRef(), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    LpTerm, LpStatus,
    ::testing::Values(StatusCase{"Optimal", smallLp(), 1},
                      // x + y >= 5 with x, y <= 1.
                      StatusCase{"Infeasible", LpData{{1, 1}, {0, 1, 0, 1}, {5, inf}, {{1, 1}}, false}, 0},
                      // max x + y with x - y <= 1 and no upper bounds.
                      StatusCase{"Unbounded", LpData{{1, 1}, {0, inf, 0, inf}, {-inf, 1}, {{1, -1}}, true}, 2},
                      // No columns and no rows: neither optimal nor infeasible.
                      StatusCase{"Empty", LpData{{}, {}, {}, {}, false}, -1}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

TEST(LpTerm, WrongChildCountIsRefusedAndTheNodeWithdrawn) {
    Env env;
    std::vector<Term*> children;
    for (int i = 0; i < 5; ++i) children.push_back(new MutableData(&env, 0, Value(1L)));
    const std::size_t place = env.composites.size();
    EXPECT_EQ(env_tests::runtimeErrorOf([&] { new LP(&env, children, 1, 1, false, false); }),
              "Problem when setting up LP optimization term - number of components is incorrect\n"
              "(Note that you must specify all bounds and all matrix values, including zeroes)\n");
    ASSERT_EQ(env.composites.size(), place + 1);
    EXPECT_EQ(env.composites[place], nullptr);
}

TEST(LpTerm, ModelTheSolverRefusesIsError800) {
    Env env;
    LpData d = smallLp();
    d.columnBounds[0] = inf;  // a lower bound of +infinity
    const std::string message = env_tests::runtimeErrorOf([&] { LpTerm t(env, d); });
    EXPECT_EQ(message,
              env_tests::internalMessage("LP SubSolver Cannot Be Initialized. Please report error 800 to ", "!"));
}

// The solver accepts crossing bounds with a warning; the LP is then
// infeasible, as it is when the bounds cross through a later change.
TEST(LpTerm, CrossingBoundsAreInfeasibleFromTheStart) {
    Env env;
    LpData d = smallLp();
    d.columnBounds[0] = 11;
    LpTerm t(env, d);
    EXPECT_EQ(t.lp->solutionStatus->value.longRef(), 0);
    t.slot(2)->setValue(Value(0L));
    env.drain();
    EXPECT_EQ(t.lp->solutionStatus->value.longRef(), 1);
    t.slot(2)->setValue(Value(11L));
    env.drain();
    EXPECT_EQ(t.lp->solutionStatus->value.longRef(), 0);
}

TEST(LpTerm, ChangesAreSentAndResolved) {
    Env env;
    LpTerm t(env, smallLp());
    LP& lp = *t.lp;
    // Cost of x to 4: optimum moves to (2, 0), objective 8.
    t.slot(0)->setValue(Value(4L));
    env.drain();
    EXPECT_NEAR(value(lp.objective), 8.0, 1e-9);
    EXPECT_NEAR(value(lp.columnValues[0]), 2.0, 1e-9);
    // Upper bound of x to 1 (slot n + 1): both bounds of x are sent.
    t.slot(3)->setValue(Value(1L));
    env.drain();
    EXPECT_NEAR(value(lp.columnValues[0]), 1.0, 1e-9);
    EXPECT_NEAR(value(lp.columnValues[1]), 1.5, 1e-9);
    EXPECT_NEAR(value(lp.objective), 5.5, 1e-9);
    // Row 0 upper bound to 2 and the coefficient of y in row 1 to 2.
    t.slot(3 * 2 + 1)->setValue(Value(2L));
    t.slot(3 * 2 + 2 * 2 + 3)->setValue(Value(2L));
    env.drain();
    EXPECT_NEAR(value(lp.columnValues[0]), 1.0, 1e-9);
    EXPECT_NEAR(value(lp.columnValues[1]), 0.5, 1e-9);
    EXPECT_EQ(lp.solutionStatus->value.longRef(), 1);
}

TEST(LpTerm, TinyCoefficientsLeftOutOfARebuildButSentWhenChanged) {
    Env env;
    LpData d = smallLp();
    d.matrix[0][0] = 5e-8;
    LpTerm t(env, d);
    const HighsSparseMatrix& passed = t.lp->model.a_matrix_;
    EXPECT_EQ(passed.start_, (std::vector<HighsInt>{0, 1, 3}));
    EXPECT_EQ(passed.index_, (std::vector<HighsInt>{1, 0, 1}));

    t.slot(3 * 2 + 2 * 2 + 1)->setValue(Value(5e-8));  // row 0, column 1
    env.drain();
    HighsLp held = t.lp->solver.getLp();
    held.a_matrix_.ensureColwise();
    bool found = false;
    for (HighsInt e = held.a_matrix_.start_[1]; e < held.a_matrix_.start_[2]; ++e)
        if (held.a_matrix_.index_[e] == 0) found = held.a_matrix_.value_[e] == 5e-8;
    EXPECT_TRUE(found);
}

TEST(LpTerm, FalseConditionKeepsChangesPending) {
    Env env;
    const Value on(true);
    LpTerm t(env, smallLp(), &on);
    LP& lp = *t.lp;
    EXPECT_EQ(lp.solutionStatus->value.longRef(), 1);

    t.condition->setValue(Value(false));
    env.drain();
    EXPECT_EQ(lp.solutionStatus->value.longRef(), 3);
    t.slot(0)->setValue(Value(4L));
    env.drain();
    EXPECT_EQ(lp.solutionStatus->value.longRef(), 3);
    EXPECT_NEAR(value(lp.objective), 2.8, 1e-9);
    EXPECT_FALSE(lp.changedChildren.empty());

    // A condition that is not a number counts as false.
    t.condition->setValue(Value(std::nan("")));
    env.drain();
    EXPECT_EQ(lp.solutionStatus->value.longRef(), 3);

    t.condition->setValue(Value(1L));
    env.drain();
    EXPECT_EQ(lp.solutionStatus->value.longRef(), 1);
    EXPECT_NEAR(value(lp.objective), 8.0, 1e-9);
    EXPECT_TRUE(lp.changedChildren.empty());

    // A full re-evaluation solves whatever the condition says.
    t.condition->setValue(Value(0L));
    env.drain();
    lp.reevaluate();
    EXPECT_EQ(lp.solutionStatus->value.longRef(), 1);
}

TEST(LpTerm, SwitchedOnAgainResendsEverything) {
    Env env;
    LpTerm t(env, smallLp());
    LP& lp = *t.lp;
    lp.deactivate();
    t.slot(0)->setValue(Value(4L));
    env.drain();
    EXPECT_NEAR(value(lp.objective), 2.8, 1e-9);
    lp.activate();
    env.drain();
    EXPECT_NEAR(value(lp.objective), 8.0, 1e-9);
}

// A fresh LP over the current data of `t`.
double coldObjective(const LpData& shape, LpTerm& t) {
    Env env;
    LpData d = shape;
    std::vector<double> all;
    for (MutableData* leaf : t.data) all.push_back(leaf->value.toDouble());
    std::size_t k = 0;
    for (double& v : d.cost) v = all[k++];
    for (double& v : d.columnBounds) v = all[k++];
    for (double& v : d.rowBounds) v = all[k++];
    for (auto& row : d.matrix)
        for (double& v : row) v = all[k++];
    LpTerm fresh(env, d);
    EXPECT_EQ(fresh.lp->solutionStatus->value.longRef(), 1);
    return value(fresh.lp->objective);
}

// Random changes of a few or of many numbers at once (per-slot sends and
// full re-sends) give the objective of a cold solve of the same data.
TEST(LpTerm, IncrementalSolvesMatchColdSolves) {
    const unsigned seed = env_tests::testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int n = 6;
    const int m = 5;
    // Minimise a positive cost over covering rows with positive
    // coefficients: always feasible and bounded.
    LpData d;
    for (int j = 0; j < n; ++j) {
        d.cost.push_back(1.0 + unit(rng));
        d.columnBounds.insert(d.columnBounds.end(), {0.0, 10.0});
    }
    for (int i = 0; i < m; ++i) {
        d.rowBounds.insert(d.rowBounds.end(), {1.0 + unit(rng), inf});
        std::vector<double> row;
        for (int j = 0; j < n; ++j) row.push_back(1.0 + unit(rng));
        d.matrix.push_back(row);
    }
    Env env;
    LpTerm t(env, d);
    const int coefficients = 3 * n + 2 * m;
    for (int step = 0; step < 30; ++step) {
        const int changes = step % 4 == 0 ? 2 * (n + m) : 1 + static_cast<int>(rng() % (n + m));
        for (int c = 0; c < changes; ++c) {
            const int pick = static_cast<int>(rng() % 3);
            if (pick == 0)
                t.slot(static_cast<int>(rng() % n))->setValue(Value(1.0 + unit(rng)));
            else if (pick == 1)
                t.slot(3 * n + 2 * static_cast<int>(rng() % m))->setValue(Value(1.0 + unit(rng)));
            else
                t.slot(coefficients + static_cast<int>(rng() % (n * m)))->setValue(Value(1.0 + unit(rng)));
        }
        env.drain();
        EXPECT_EQ(t.lp->solutionStatus->value.longRef(), 1);
        EXPECT_NEAR(value(t.lp->objective), coldObjective(d, t), 1e-7) << "step " << step;
    }
}

// The kept solver starts from its last basis: re-solving after one changed
// cost takes far fewer simplex iterations than the first solve.
TEST(LpTerm, ResolveStartsFromTheLastBasis) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int n = 60;
    const int m = 40;
    LpData d;
    d.maximize = true;
    for (int j = 0; j < n; ++j) {
        d.cost.push_back(1.0 + unit(rng));
        d.columnBounds.insert(d.columnBounds.end(), {0.0, inf});
    }
    for (int i = 0; i < m; ++i) {
        d.rowBounds.insert(d.rowBounds.end(), {-inf, 10.0 + unit(rng)});
        std::vector<double> row;
        for (int j = 0; j < n; ++j) row.push_back(unit(rng));
        d.matrix.push_back(row);
    }
    Env env;
    LpTerm t(env, d);
    const HighsInt cold = t.lp->solver.getInfo().simplex_iteration_count;
    ASSERT_GT(cold, 10);
    t.slot(3)->setValue(Value(d.cost[3] * 1.01));
    env.drain();
    EXPECT_LT(t.lp->solver.getInfo().simplex_iteration_count, cold / 4);
    EXPECT_EQ(t.lp->solutionStatus->value.longRef(), 1);
}

}  // namespace
