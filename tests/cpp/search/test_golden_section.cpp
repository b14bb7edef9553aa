// The golden-section step shared by the single-variable, convex pair and path moves: which side a step
// keeps (the tie rule the seeded searches depend on) and where narrowing ends.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "search/GoldenSection.hpp"

using namespace Nevora_Impl;

namespace {

struct SideCase {
    const char* name;
    double f1;
    double f2;
    bool keepsLower;
};

TEST(GoldenSection, AStepKeepsTheBetterPointAndMovesTowardsTheUpperOnTiesAndNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<SideCase> cases{
        {"lower strictly better", 1.0, 2.0, true},
        {"upper strictly better", 2.0, 1.0, false},
        {"tie", 1.5, 1.5, false},
        {"NaN at the lower point", nan, 1.0, false},
        {"NaN at the upper point", 1.0, nan, false},
    };
    for (const SideCase& c : cases) {
        SCOPED_TRACE(c.name);
        GoldenSection g;
        g.f1 = c.f1;
        g.f2 = c.f2;
        double asked = -1;
        bool askedLower = false;
        g.step([&](double x, bool lowerSide) {
            asked = x;
            askedLower = lowerSide;
            return 7.0;
        });
        EXPECT_DOUBLE_EQ(g.width, goldenHigh);
        EXPECT_EQ(askedLower, c.keepsLower);
        if (c.keepsLower) {
            // [0, 0.618]: the old lower point becomes the upper one; a new lower point is evaluated.
            EXPECT_DOUBLE_EQ(g.lo, 0.0);
            EXPECT_DOUBLE_EQ(g.x2, goldenLow);
            EXPECT_DOUBLE_EQ(g.x1, goldenLow * goldenHigh);
            EXPECT_EQ(g.f1, 7.0);
            EXPECT_DOUBLE_EQ(asked, g.x1);
        } else {
            // [0.382, 1]: the old upper point becomes the lower one; a new upper point is evaluated.
            EXPECT_DOUBLE_EQ(g.lo, goldenLow);
            EXPECT_DOUBLE_EQ(g.x1, goldenHigh);
            EXPECT_DOUBLE_EQ(g.x2, goldenLow + goldenHigh * goldenHigh);
            EXPECT_EQ(g.f2, 7.0);
            EXPECT_DOUBLE_EQ(asked, g.x2);
        }
    }
}

TEST(GoldenSection, NarrowingFindsTheMinimumOfAUnimodalFunctionWithOneEvaluationPerStep) {
    for (const double minimum : {0.0, 0.2, 0.5, 0.77, 1.0}) {
        SCOPED_TRACE(minimum);
        auto f = [minimum](double x) { return (x - minimum) * (x - minimum); };
        GoldenSection g;
        g.f1 = f(g.x1);
        g.f2 = f(g.x2);
        int evaluations = 0;
        g.narrow(1e-6, [&](double x, bool) {
            ++evaluations;
            return f(x);
        });
        EXPECT_LT(g.width, 1e-6);
        // 0.618^k < 1e-6 first at k = 29.
        EXPECT_EQ(evaluations, 29);
        const double found = g.lowerIsBetter() ? g.x1 : g.x2;
        EXPECT_NEAR(found, minimum, 2e-6);
    }
}

TEST(GoldenSection, ABracketAlreadyNarrowerThanAskedIsNotEvaluated) {
    GoldenSection g{0.0, 0.5, 0.2, 0.3};
    int evaluations = 0;
    g.narrow(0.6, [&](double, bool) { return static_cast<double>(++evaluations); });
    EXPECT_EQ(evaluations, 0);
    EXPECT_EQ(g.width, 0.5);
}

}  // namespace
