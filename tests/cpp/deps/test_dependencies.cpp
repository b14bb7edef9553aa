// The third-party libraries link and compute: a failure here is a build or installation fault, not a
// fault of the model code.

#include <cmath>
#include <vector>

#include <Eigen/Dense>
#include <boost/math/distributions/normal.hpp>
#include <gtest/gtest.h>

#include "Highs.h"

TEST(Dependencies, HighsSolvesASmallLp) {
    // max x + y  s.t.  x + 2y <= 4,  3x + y <= 6,  x, y >= 0   ->  x = 1.6, y = 1.2
    HighsModel model;
    HighsLp& lp = model.lp_;
    lp.num_col_ = 2;
    lp.num_row_ = 2;
    lp.sense_ = ObjSense::kMaximize;
    lp.col_cost_ = {1.0, 1.0};
    lp.col_lower_ = {0.0, 0.0};
    lp.col_upper_ = {kHighsInf, kHighsInf};
    lp.row_lower_ = {-kHighsInf, -kHighsInf};
    lp.row_upper_ = {4.0, 6.0};
    // Stored by column: the entries of column j run from start_[j] up to, but not including,
    // start_[j + 1]. Entries 0 and 1 give x the coefficients 1 and 3 in rows 0 and 1; entries 2
    // and 3 give y 2 and 1.
    lp.a_matrix_.format_ = MatrixFormat::kColwise;
    lp.a_matrix_.start_ = {0, 2, 4};
    lp.a_matrix_.index_ = {0, 1, 0, 1};
    lp.a_matrix_.value_ = {1.0, 3.0, 2.0, 1.0};

    Highs highs;
    ASSERT_EQ(highs.setOptionValue("output_flag", false), HighsStatus::kOk);
    ASSERT_EQ(highs.passModel(model), HighsStatus::kOk);
    ASSERT_EQ(highs.run(), HighsStatus::kOk);
    ASSERT_EQ(highs.getModelStatus(), HighsModelStatus::kOptimal);
    const std::vector<double>& x = highs.getSolution().col_value;
    // Both rows bind at the optimum: x + 2y = 4 and 3x + y = 6 give 5x = 8, so x = 1.6, y = 1.2
    // and the objective is 2.8.
    EXPECT_NEAR(x[0], 1.6, 1e-9);
    EXPECT_NEAR(x[1], 1.2, 1e-9);
    EXPECT_NEAR(highs.getInfo().objective_function_value, 2.8, 1e-9);
}

TEST(Dependencies, EigenDenseLuSolves) {
    Eigen::Matrix3d a;
    a << 2, 1, 0,
         1, 3, 1,
         0, 1, 4;
    const Eigen::Vector3d expected(1.0, -2.0, 3.0);
    // The right side is built from the known answer, here (0, -2, 10), so the solve must lead back
    // to it.
    const Eigen::Vector3d x = a.partialPivLu().solve(a * expected);
    EXPECT_LT((x - expected).norm(), 1e-12);
}

TEST(Dependencies, BoostMathNormalQuantile) {
    const boost::math::normal_distribution<double> standard;
    EXPECT_NEAR(boost::math::quantile(standard, 0.975), 1.959963984540054, 1e-12);
    // A round trip: the quantile of 0.3 put through the cdf must return 0.3.
    EXPECT_NEAR(boost::math::cdf(standard, boost::math::quantile(standard, 0.3)), 0.3, 1e-14);
}
