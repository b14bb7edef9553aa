// The starts that convex combinations and split totals refuse: reported and refused before anything is
// built.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "api/Env.hpp"
#include "tests/cpp/api/ApiTestSupport.hpp"

namespace api_tests {
namespace {

// What `action` writes to std::cout.
std::string coutOf(const std::function<void()>& action) {
    // Swaps the buffer of std::cout for a string buffer while the action runs. Only text written
    // through std::cout is caught; output by other routes, such as printf, is not.
    std::ostringstream captured;
    std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
    try {
        action();
    } catch (...) {
        // The old buffer must be back before `captured` is destroyed, on the failing path too.
        // Otherwise std::cout would keep a dangling pointer and the next write would be undefined.
        std::cout.rdbuf(previous);
        throw;
    }
    std::cout.rdbuf(previous);
    return captured.str();
}

// One refused start vector, with the line expected on std::cout and the separate text expected in
// the exception.
struct RefusedInit {
    std::vector<double> init;
    const char* output;
    const char* message;
};

class RefusedConvexInit : public ::testing::TestWithParam<RefusedInit> {};

// Compared as whole strings, so wording, spelling and the final newline all count.
constexpr const char* outside01 =
    "Initialization of convex combination fails as initialization vector contains values outisde of [0,1]!\n";
constexpr const char* notOne =
    "Initialization of convex combination fails as initialization vector does not sum to 1!\n";

TEST_P(RefusedConvexInit, IsReportedAndRefusedBeforeAnythingIsBuilt) {
    const RefusedInit& c = GetParam();
    EnvHandle env;
    std::string message;
    // errorOf sits inside coutOf so that the exception is dealt with while the output is still
    // being captured; both texts come from the same single call.
    const std::string output = coutOf([&] { message = errorOf([&] { env->convex_combination(c.init); }); });
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(message, c.message);
    // A refusal has to leave no trace: wrappers, leaves and variables are all still at zero.
    EXPECT_TRUE(env.impl().wrappers.empty());
    EXPECT_TRUE(env.impl().leaves.empty());
    EXPECT_TRUE(env.impl().variableTerms.empty());
}

// The first three rows stay inside [0,1] but sum to 1.1, 0 and 0.9. The next two sum to exactly 1,
// so only the range check can refuse them, and the output names the first offending value: 1.5 in
// one, -0.25 in the other. NaN compares false with both bounds, yet it must count as outside.
INSTANTIATE_TEST_SUITE_P(ConvexCombinations, RefusedConvexInit,
                         ::testing::Values(RefusedInit{{0.5, 0.6}, "convex init sum -> 1.1\n", notOne},
                                           RefusedInit{{}, "convex init sum -> 0\n", notOne},
                                           RefusedInit{{0.3, 0.3, 0.3}, "convex init sum -> 0.9\n", notOne},
                                           RefusedInit{{1.5, -0.5}, "convex init val -> 1.5\n", outside01},
                                           RefusedInit{{0.5, -0.25, 0.75}, "convex init val -> -0.25\n", outside01},
                                           RefusedInit{{NAN, 0.5, 0.5}, "convex init val -> nan\n", outside01}));

TEST(SplitTotals, AFaultyInitialVectorIsRefusedBeforeAnythingIsBuilt) {
    EnvHandle env;
    // 3 + 4 = 7 misses the total of 8. In the second call 9 - 1 = 8 does match, so it is the range
    // [0,total] that refuses it.
    EXPECT_EQ(errorOf([&] { env->split_total(std::vector<long>{3, 4}, 8L); }),
              "Initialization to Split Distribution fails. Sum if init values must sum to given total!");
    EXPECT_EQ(errorOf([&] { env->split_total(std::vector<long>{9, -1}, 8L); }),
              "Initialization of convex combination fails as initialization vector contains values outisde of "
              "[0,total]!\n");
    EXPECT_TRUE(env.impl().wrappers.empty());
    EXPECT_TRUE(env.impl().leaves.empty());
}

}  // namespace
}  // namespace api_tests
