// Constant terms from nested lists.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ApiTestSupport.hpp"

namespace api_tests {
namespace {

TEST(ConvertLists, KeepTheShapeAndMakeOneConstantPerElement) {
    EnvHandle env;
    // Taken before the conversion so that the new constants can be found by their offset from
    // here, whatever the environment already holds.
    const std::size_t leaves = env.impl().leaves.size();
    const auto terms = env->convert(std::vector<std::vector<int>>{{1, 2}, {}, {3}});
    // The size checks that guard an index are ASSERTs: a wrong shape ends the test instead of
    // reading past the end.
    ASSERT_EQ(terms.size(), 3u);
    EXPECT_EQ(terms[0].size(), 2u);
    EXPECT_EQ(terms[1].size(), 0u);
    ASSERT_EQ(terms[2].size(), 1u);
    EXPECT_EQ(describe(terms[2][0]), "long 3");
    // Made in row-major order.
    const auto& all = env.impl().leaves;
    // Three elements give three leaves; the empty middle row keeps its place in the shape but adds
    // no leaf.
    ASSERT_EQ(all.size(), leaves + 3);
    EXPECT_EQ(all[leaves], terms[0][0].wrapper->mainTerm);
    EXPECT_EQ(all[leaves + 1], terms[0][1].wrapper->mainTerm);
    EXPECT_EQ(all[leaves + 2], terms[2][0].wrapper->mainTerm);
}

TEST(ConvertLists, ElementKinds) {
    EnvHandle env;
    // Elements of a bool list become long constants 1 and 0, whereas converting a single bool
    // gives a bool constant.
    const auto bools = env->convert(std::vector<bool>{true, false});
    EXPECT_EQ(describe(bools[0]), "long 1");
    EXPECT_EQ(describe(bools[1]), "long 0");
    EXPECT_EQ(describe(env->convert(std::vector<int>{-5})[0]), "long -5");
    // 2 to the power 40 does not fit in 32 bits, so a conversion that went through int would
    // change the value.
    EXPECT_EQ(describe(env->convert(std::vector<long>{1L << 40})[0]), "long " + std::to_string(1L << 40));
    EXPECT_EQ(describe(env->convert(std::vector<double>{2.5})[0]), "double 2.500000");
    // A float is widened without rounding back to the decimal it was written as: 0.1f becomes
    // about 0.1000000015, which differs from the double 0.1.
    const double widened = valueOf(env->convert(std::vector<float>{0.1f})[0]).doubleRef();
    EXPECT_EQ(widened, static_cast<double>(0.1f));
    EXPECT_NE(widened, 0.1);
}

TEST(ConvertLists, EmptyListsMakeNothing) {
    EnvHandle env;
    const std::size_t wrappers = env.impl().wrappers.size();
    EXPECT_TRUE(env->convert(std::vector<double>{}).empty());
    // The outer list still has its two rows, though neither holds an element and no wrapper is
    // made.
    EXPECT_EQ(env->convert(std::vector<std::vector<long>>{{}, {}}).size(), 2u);
    EXPECT_EQ(env.impl().wrappers.size(), wrappers);
}

TEST(ConvertLists, SixLevelsDeep) {
    EnvHandle env;
    // Only the second outer entry is filled, with a single path down to two floats. The first
    // stays empty, so both an empty branch and the deepest level are covered.
    Nevora::NestedList<float, 6> values(2);
    values[1].resize(1);
    values[1][0].resize(1);
    values[1][0][0].resize(1);
    values[1][0][0][0].resize(1);
    values[1][0][0][0][0] = {1.5f, -2.0f};
    const auto terms = env->convert(values);
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_TRUE(terms[0].empty());
    ASSERT_EQ(terms[1][0][0][0][0].size(), 2u);
    // -2.0 is exact in float and in double, so the comparison needs no tolerance.
    EXPECT_EQ(terms[1][0][0][0][0][1].get_value(), -2.0);
}

TEST(ConvertLists, EveryCallMakesNewTerms) {
    EnvHandle env;
    const std::vector<int> list{4, 4};
    const auto first = env->convert(list);
    const auto second = env->convert(list);
    // Equal values are not shared, neither within one list nor between two calls, so each returned
    // term has a wrapper of its own.
    EXPECT_NE(first[0].wrapper, first[1].wrapper);
    EXPECT_NE(first[0].wrapper, second[0].wrapper);
    EXPECT_TRUE(first[0].wrapper->scenarioTerms.empty());
}

TEST(ConvertLists, AStochasticEnvironmentGivesEachConstantOneScenarioTerm) {
    EnvHandle env(true);
    const auto terms = env->convert(std::vector<std::vector<double>>{{1.0}, {2.0, 3.0}});
    // One scenario term serves all live scenarios because a constant does not vary with them.
    for (const auto& row : terms)
        for (const Nevora::Term& t : row) EXPECT_EQ(t.wrapper->scenarioTerms.size(), 1u);
}

}  // namespace
}  // namespace api_tests
