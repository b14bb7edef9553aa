// The guided move loop keeps its moves in the working solution until it ends;
// a progress report in the middle of the loop offers that working solution
// and must leave the environment in step with it.

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Random.hpp"
#include "search/StepLimitedSearch.hpp"
#include "tests/cpp/search/MockModel.hpp"

using Nevora_Impl::seedGlobalGenerator;

namespace {

TEST(GuidedImprovement, AReportInTheMiddleOffersTheWorkingSolutionAndKeepsTheValuesTrue) {
    const int n = 150;
    MockModel model;
    for (int i = 0; i < n; ++i) model.add(0, -10, 10, 5.0, 0.0);
    Predictors predictors;
    auto variables = model.pointers();
    // A report at every time check of the loop.
    StepLimitedSearch driver(n, variables.data(), &model, predictors.build(), 0.0, 3.0, 5.0, {}, 1, -1, 0, false);
    driver.budget = 1e9;
    driver.targetScore = -1e30;
    driver.bestValue = driver.bestFullValue = 1e30;
    driver.currentSolution = model.values;
    const std::vector<double> guide(static_cast<std::size_t>(n), 0.0);

    std::ostringstream output;
    std::streambuf* previous = std::cout.rdbuf(output.rdbuf());
    seedGlobalGenerator(4);
    driver.guidedImprovement(guide.data(), 100);
    std::cout.rdbuf(previous);

    ASSERT_NE(output.str().find("At step "), std::string::npos) << "no report happened inside the loop";
    // Every move towards the guide improves, so the loop walks all the way.
    EXPECT_EQ(driver.currentSolution, guide);
    MockModel check = model;
    EXPECT_DOUBLE_EQ(driver.currentValue, check.evaluate(driver.currentSolution.data(), true, false, false));
    // What the report accepted was a state the loop had really reached: a
    // solution between the start and the guide, never the start itself.
    EXPECT_LT(driver.bestValue, n * 25.0);
    EXPECT_DOUBLE_EQ(driver.bestValue, check.evaluate(driver.bestSolution.data(), true, false, false));
}

}  // namespace
