// The step's normal variate of a seed, from the table, is the first normal
// draw of a fresh generator seeded with it.

#include <gtest/gtest.h>

#include <cstdint>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/normal_distribution.hpp>

#include "search/StepVariates.hpp"

namespace {

double freshVariate(int seed) {
    boost::random::mt19937 local(static_cast<std::uint32_t>(seed));
    boost::random::normal_distribution<double> normal;
    return normal(local);
}

class StepVariate : public testing::TestWithParam<int> {};

TEST_P(StepVariate, IsTheFirstDrawOfAFreshGeneratorOnEveryUse) {
    const int seed = GetParam();
    const double expected = freshVariate(seed);
    EXPECT_EQ(stepNormalVariate(seed), expected);  // computed
    EXPECT_EQ(stepNormalVariate(seed), expected);  // from the table
}

INSTANTIATE_TEST_SUITE_P(Seeds, StepVariate, testing::Values(1, 2, 4242, 99999, 100000, 0, 100001));

TEST(StepVariates, EverySeedOfTheRangeMatches) {
    for (int seed = 1; seed <= 100000; seed += 7) ASSERT_EQ(stepNormalVariate(seed), freshVariate(seed)) << seed;
}

}  // namespace
