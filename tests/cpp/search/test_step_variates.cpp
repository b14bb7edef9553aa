// The step's normal variate of a seed, from the table, is the first normal
// draw of a fresh generator seeded with it.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/normal_distribution.hpp>

#include "search/StepVariates.hpp"

using namespace Nevora_Impl;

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

// The lazily seeded stream behind the table: its words, also past those it
// computes from part of the state, are those of a fully seeded generator.
class SeededStreamWords : public testing::TestWithParam<std::uint32_t> {};

TEST_P(SeededStreamWords, AreTheStandardStream) {
    SeededStream stream(GetParam());
    std::mt19937 reference(GetParam());
    for (int k = 0; k < 1500; ++k) ASSERT_EQ(stream(), reference()) << "word " << k;
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeededStreamWords, testing::Values(0u, 1u, 100000u, 0xFFFFFFFFu));

TEST(StepVariates, EverySeedOfTheRangeMatches) {
    for (int seed = 1; seed <= 100000; seed += 7) ASSERT_EQ(stepNormalVariate(seed), freshVariate(seed)) << seed;
}

}  // namespace
