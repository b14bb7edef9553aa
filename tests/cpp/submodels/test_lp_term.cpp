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

// Every output of the LP, in the order of creation.
std::vector<const MutableData*> outputsOf(const LP& lp) {
    std::vector<const MutableData*> all{lp.objective, lp.solutionStatus, lp.dualStatus};
    for (int j = 0; j < lp.columnCount; ++j) all.insert(all.end(), {lp.columnValues[j], lp.columnDuals[j]});
    for (int i = 0; i < lp.rowCount; ++i) all.insert(all.end(), {lp.rowDuals[i], lp.rowSums[i]});
    return all;
}

// No solution: the status, then an objective, values and duals of 0.0 and
// no dual solution, whatever the LP reported before.
void expectNoSolution(const LP& lp, long status) {
    EXPECT_EQ(lp.solutionStatus->value.longRef(), status);
    EXPECT_FALSE(lp.dualStatus->value.boolRef());
    for (const MutableData* o : outputsOf(lp)) {
        if (o == lp.solutionStatus || o == lp.dualStatus) continue;
        EXPECT_TRUE(o->value.isDouble());
        EXPECT_EQ(o->value.toDouble(), 0.0);
    }
}

// The numbers `flat` (in slot order) laid out as `shape`.
LpData laidOut(const LpData& shape, const std::vector<double>& flat) {
    LpData d = shape;
    std::size_t k = 0;
    for (double& v : d.cost) v = flat[k++];
    for (double& v : d.columnBounds) v = flat[k++];
    for (double& v : d.rowBounds) v = flat[k++];
    for (auto& row : d.matrix)
        for (double& v : row) v = flat[k++];
    return d;
}

// The current data of `t` laid out as `shape`.
LpData currentData(const LpData& shape, const LpTerm& t) {
    std::vector<double> flat;
    for (const MutableData* leaf : t.data) flat.push_back(leaf->value.toDouble());
    return laidOut(shape, flat);
}

// The outputs of `t` are those of a fresh LP over its current data: the same
// status and, at an optimum, the same objective (another optimal vertex may
// be reported); otherwise the very same outputs.
void expectAsFresh(const LpData& shape, const LpTerm& t, const std::string& where) {
    SCOPED_TRACE(where);
    Env env;
    const Value on(true);
    LpTerm fresh(env, currentData(shape, t), t.condition != nullptr ? &t.condition->value : nullptr);
    const LP& lp = *t.lp;
    const long status = fresh.lp->solutionStatus->value.longRef();
    ASSERT_EQ(lp.solutionStatus->value.longRef(), status);
    if (status == 1) {
        EXPECT_NEAR(value(lp.objective), value(fresh.lp->objective), 1e-7 * (1.0 + std::fabs(value(lp.objective))));
        return;
    }
    const std::vector<const MutableData*> mine = outputsOf(lp);
    const std::vector<const MutableData*> theirs = outputsOf(*fresh.lp);
    for (std::size_t k = 0; k < mine.size(); ++k) {
        EXPECT_EQ(mine[k]->value.kind(), theirs[k]->value.kind()) << "output " << k;
        EXPECT_EQ(mine[k]->value.toDouble(), theirs[k]->value.toDouble()) << "output " << k;
    }
}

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

// Data the solver cannot take (a number that is not a number, a lower bound
// of +infinity, an upper bound of -infinity, a coefficient beyond what it
// accepts) give status -1 and no solution, on a fresh build as after a
// change; usable data again give the optimum again.
struct RefusedCase {
    std::string name;
    int slot;  // of smallLp: costs 0-1, column bounds 2-5, row bounds 6-9, coefficients 10-13
    double value;
};

class LpRefusedData : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(LpRefusedData, GiveStatusMinusOneOnBothWays) {
    const RefusedCase& c = GetParam();
    {
        Env env;
        std::vector<double> flat = smallLp().flat();
        flat[static_cast<std::size_t>(c.slot)] = c.value;
        LpTerm fresh(env, laidOut(smallLp(), flat));
        expectNoSolution(*fresh.lp, -1);
    }
    Env env;
    LpTerm t(env, smallLp());
    const double before = t.slot(c.slot)->value.toDouble();
    t.slot(c.slot)->setValue(Value(c.value));
    env.drain();
    expectNoSolution(*t.lp, -1);
    expectAsFresh(smallLp(), t, "refused");
    t.slot(c.slot)->setValue(Value(before));
    env.drain();
    EXPECT_EQ(t.lp->solutionStatus->value.longRef(), 1);
    EXPECT_NEAR(value(t.lp->objective), 2.8, 1e-9);
    EXPECT_NEAR(value(t.lp->columnValues[0]), 1.6, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(LpTerm, LpRefusedData,
                         ::testing::Values(RefusedCase{"CostNotANumber", 0, std::nan("")},
                                           RefusedCase{"LowerBoundPlusInfinity", 2, HUGE_VAL},
                                           RefusedCase{"UpperBoundMinusInfinity", 5, -HUGE_VAL},
                                           RefusedCase{"RowBoundNotANumber", 7, std::nan("")},
                                           RefusedCase{"CoefficientNotANumber", 11, std::nan("")},
                                           RefusedCase{"CoefficientTooLarge", 12, 1e300}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST(LpTerm, RefusedDataAtConstructionIsNoError) {
    Env env;
    LpData d = smallLp();
    d.columnBounds[0] = HUGE_VAL;
    LpTerm t(env, d);
    expectNoSolution(*t.lp, -1);
    t.slot(2)->setValue(Value(0L));
    env.drain();
    EXPECT_EQ(t.lp->solutionStatus->value.longRef(), 1);
    EXPECT_NEAR(value(t.lp->objective), 2.8, 1e-9);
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

TEST(LpTerm, TinyCoefficientsCountAsZeroOnBothWays) {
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
    for (HighsInt e = held.a_matrix_.start_[1]; e < held.a_matrix_.start_[2]; ++e)
        if (held.a_matrix_.index_[e] == 0) {
            EXPECT_EQ(held.a_matrix_.value_[e], 0.0);
        }
}

// max x  s.t.  a x <= 1,  0 <= x <= 1e12: with a = 5e-8 counted as 0 the
// optimum is the bound, whichever way a got there.
TEST(LpTerm, TinyCoefficientGivesTheFreshOptimumAfterAChange) {
    Env env;
    const LpData d{{1}, {0, 1e12}, {-inf, 1}, {{1}}, true};
    LpTerm t(env, d);
    EXPECT_NEAR(value(t.lp->objective), 1.0, 1e-9);
    t.slot(5)->setValue(Value(5e-8));
    env.drain();
    EXPECT_NEAR(value(t.lp->objective), 1e12, 1.0);
    expectAsFresh(d, t, "tiny coefficient");
}

TEST(LpTerm, FalseConditionKeepsChangesPendingAndReportsNoSolution) {
    Env env;
    const Value on(true);
    LpTerm t(env, smallLp(), &on);
    LP& lp = *t.lp;
    EXPECT_EQ(lp.solutionStatus->value.longRef(), 1);

    t.condition->setValue(Value(false));
    env.drain();
    expectNoSolution(lp, 3);
    t.slot(0)->setValue(Value(4L));
    env.drain();
    expectNoSolution(lp, 3);
    EXPECT_FALSE(lp.changedChildren.empty());
    expectAsFresh(smallLp(), t, "switched off");

    // A condition that is not a number counts as false.
    t.condition->setValue(Value(std::nan("")));
    env.drain();
    expectNoSolution(lp, 3);

    t.condition->setValue(Value(1L));
    env.drain();
    EXPECT_EQ(lp.solutionStatus->value.longRef(), 1);
    EXPECT_NEAR(value(lp.objective), 8.0, 1e-9);
    EXPECT_TRUE(lp.changedChildren.empty());

    // A full re-evaluation follows the condition as an update does.
    t.condition->setValue(Value(0L));
    env.drain();
    lp.reevaluate();
    expectNoSolution(lp, 3);
    t.condition->setValue(Value(1L));
    env.drain();
    EXPECT_EQ(lp.solutionStatus->value.longRef(), 1);
    EXPECT_NEAR(value(lp.objective), 8.0, 1e-9);
}

TEST(LpTerm, FalseConditionAtConstructionSolvesNothing) {
    Env env;
    const Value off(false);
    LpTerm t(env, smallLp(), &off);
    expectNoSolution(*t.lp, 3);
    t.condition->setValue(Value(true));
    env.drain();
    EXPECT_EQ(t.lp->solutionStatus->value.longRef(), 1);
    EXPECT_NEAR(value(t.lp->objective), 2.8, 1e-9);
}

// From an optimum into each outcome without a solution and back: the outputs
// never keep the last optimum.
struct NoSolutionCase {
    std::string name;
    std::vector<std::pair<int, double>> moves;  // slot of smallLp, new value
    long status;
};

class LpWithoutSolution : public ::testing::TestWithParam<NoSolutionCase> {};

TEST_P(LpWithoutSolution, OutputsAreZeroAsInAFreshBuild) {
    Env env;
    LpTerm t(env, smallLp());
    for (const auto& [slot, v] : GetParam().moves) t.slot(slot)->setValue(Value(v));
    env.drain();
    expectNoSolution(*t.lp, GetParam().status);
    expectAsFresh(smallLp(), t, GetParam().name);
    for (const auto& [slot, v] : GetParam().moves) t.slot(slot)->setValue(Value(smallLp().flat()[slot]));
    env.drain();
    EXPECT_EQ(t.lp->solutionStatus->value.longRef(), 1);
    EXPECT_NEAR(value(t.lp->rowSums[1]), 6.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    LpTerm, LpWithoutSolution,
    ::testing::Values(
        // Row 0 at least 100 while x, y <= 10 and x + 2y <= 4 ... : x + 2y >= 100.
        NoSolutionCase{"Infeasible", {{6, 100.0}, {7, inf}}, 0},
        // Crossing bounds of x.
        NoSolutionCase{"CrossingBounds", {{2, 11.0}}, 0},
        // No upper bounds and no binding rows: max x + y grows without end.
        NoSolutionCase{"Unbounded", {{3, inf}, {5, inf}, {7, inf}, {9, inf}}, 2}),
    [](const ::testing::TestParamInfo<NoSolutionCase>& info) { return info.param.name; });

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
    LpTerm fresh(env, currentData(shape, t));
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

// Random moves of costs, bounds and coefficients through infeasible,
// unbounded and optimal LPs, with the condition switched now and then: after
// every update the outputs are those of a fresh build of the same data. A
// warm re-solve may end in another status than a cold one ("unbounded" where
// the LP is infeasible, "other" where it is unbounded) on some of the fixed
// seeds.
void movesMatchFreshBuilds(unsigned seed, int steps, std::vector<int>& seen) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const int n = 6;
    const int m = 5;
    std::vector<std::vector<double>> choices;
    for (int j = 0; j < n; ++j) choices.push_back({-2, -1, 1, 2, 3});
    for (int j = 0; j < n; ++j) {
        choices.push_back({-inf, 0, 0, 1});
        choices.push_back({2, 5, 5, inf});
    }
    for (int i = 0; i < m; ++i) {
        choices.push_back({-inf, -inf, 1, 4, 30});
        choices.push_back({inf, inf, 6, 10, -5});
    }
    for (int k = 0; k < n * m; ++k) choices.push_back({-1, 0, 0, 1, 2, 0.5});
    std::vector<double> flat;
    for (const auto& c : choices) flat.push_back(c[rng() % c.size()]);
    LpData shape;
    shape.cost.resize(n);
    shape.columnBounds.resize(2 * n);
    shape.rowBounds.resize(2 * m);
    shape.matrix.assign(m, std::vector<double>(n));
    shape.maximize = seed % 2 == 0;
    Env env;
    const Value on(true);
    LpTerm t(env, laidOut(shape, flat), &on);
    for (int step = 0; step < steps; ++step) {
        const int changes = 1 + static_cast<int>(rng() % 3);
        for (int c = 0; c < changes; ++c) {
            if (rng() % 20 == 0) {
                t.condition->setValue(Value(rng() % 4 != 0));
                continue;
            }
            const std::size_t slot = rng() % choices.size();
            t.data[slot]->setValue(Value(choices[slot][rng() % choices[slot].size()]));
        }
        env.drain();
        const long status = t.lp->solutionStatus->value.longRef();
        ++seen[static_cast<std::size_t>(status + 1)];
        expectAsFresh(shape, t, "step " + std::to_string(step));
        if (status != 1) expectNoSolution(*t.lp, status);
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(LpTerm, RandomMovesThroughEveryOutcomeMatchFreshBuilds) {
    std::vector<int> seen(5, 0);
    for (unsigned seed : {2u, 3u, env_tests::testSeed()}) movesMatchFreshBuilds(seed, 1000, seen);
    // Optimal, infeasible, unbounded and switched off all took place.
    for (long status : {0L, 1L, 2L, 3L}) EXPECT_GT(seen[static_cast<std::size_t>(status + 1)], 0) << status;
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
