/*
 * Checks the arrangement that spreads sorted samples over scenarios so that each full block of A
 * scenarios gets one value from each of A strata. The arrangements draw from one global generator,
 * so the tests seed it before they arrange, and a fixed seed fixes the result. The index form is
 * checked for its block, tail and reuse rules over several shapes, and the typed forms for values,
 * counts and the in-place sort of their input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "core/Random.hpp"
#include "stochastic/StratifiedArrangement.hpp"

using Nevora_Impl::globalGenerator;
using Nevora_Impl::seedGlobalGenerator;

namespace {

using Nevora_Impl::stratifiedPositions;
using Nevora_Impl::stratifyBoolSamples;
using Nevora_Impl::stratifyDoubleSamples;
using Nevora_Impl::stratifyLongSamples;

TEST(StratifiedArrangement, FirstValuesForTheDefaultSeedFollowTheDrawsByHand) {
    // mt19937 seeded with 5489 starts 3499211612, 581869302, 3890346734,
    // 3586334585. n = a = 4 and A = 2 take four draws randomIntBetween(0, 1),
    // each the top bit of one word: 1, 0, 1, 1.
    std::mt19937 reference(5489u);
    // Pinning the engine's words first separates a different generator from a wrong arrangement
    // when the test fails.
    ASSERT_EQ(reference(), 3499211612u);
    ASSERT_EQ(reference(), 581869302u);
    ASSERT_EQ(reference(), 3890346734u);
    ASSERT_EQ(reference(), 3586334585u);

    // Sorted 10 20 | 30 40. Stratum 0 swaps (bit 1): W[0] = 20, W[2] = 10;
    // stratum 1 keeps (bit 0): W[1] = 30, W[3] = 40. Block 0 swaps (bit 1):
    // 30, 20; block 1 swaps (bit 1): 40, 10.
    seedGlobalGenerator(5489);
    // Four values in two strata fill two blocks of two. W[b * A + j] takes stratum j's value for
    // block b, and each block is then shuffled on its own, so both result pairs hold one value
    // from 10, 20 and one from 30, 40.
    std::vector<long> samples{40, 10, 30, 20};
    EXPECT_EQ(stratifyLongSamples(samples, 4, 2), (std::vector<long>{30, 20, 40, 10}));
    EXPECT_EQ(samples, (std::vector<long>{10, 20, 30, 40})) << "the samples are sorted in place";
    EXPECT_EQ(globalGenerator(), 545404204u) << "exactly four words were drawn";
}

// Stratum of sorted position p when n positions form A strata.
int stratumOf(int p, int n, int A) {
    // The upper bounds are the rounded multiples of n / A. For n = 10 and A = 3 they are 3, 7 and
    // 10, so position 3 belongs to stratum 1. A position of n or more gives -1, but a negative one
    // would count as stratum 0, so unfilled places must be skipped before the call.
    for (int j = 0; j < A; ++j)
        if (p < std::lround((j + 1) * (static_cast<double>(n) / A))) return j;
    return -1;
}

struct Shape {
    int n;  // drawn values
    int a;  // wanted values
    int A;  // live scenarios
};

class ArrangementShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(ArrangementShapes, EveryBlockHoldsOneValueOfEachStratum) {
    const auto [n, a, A] = GetParam();
    for (int seed : {1, 7, 12345}) {
        seedGlobalGenerator(seed);
        const std::vector<int> positions = stratifiedPositions(n, a, A);
        ASSERT_EQ(static_cast<int>(positions.size()), a);
        // Only the smaller of n and a can fill blocks. Shape{5, 10, 2} has 5 / 2 = 2 full blocks,
        // and its tail of six places holds one value and five unfilled ones.
        const int blocks = (n <= a ? n : a) / A;
        for (int b = 0; b < blocks; ++b) {
            std::set<int> strata;
            for (int i = 0; i < A; ++i) strata.insert(stratumOf(positions[b * A + i], n, A));
            EXPECT_EQ(static_cast<int>(strata.size()), A) << "block " << b << " seed " << seed;
            EXPECT_FALSE(strata.count(-1));
        }
        // The tail is too short for all strata, so it may only avoid repeating one. Shape{3, 6, 5}
        // has no full block: its three values fall in strata 0, 2 and 4, and all are checked here.
        std::set<int> tailStrata;
        int unfilled = 0;
        for (int i = blocks * A; i < a; ++i) {
            if (positions[i] < 0) {
                ++unfilled;
                continue;
            }
            EXPECT_TRUE(tailStrata.insert(stratumOf(positions[i], n, A)).second) << "tail repeats a stratum";
        }
        EXPECT_EQ(unfilled, std::max(0, a - n));
        // No drawn value is used twice while the strata are large enough.
        std::vector<int> used;
        for (int p : positions)
            if (p >= 0) used.push_back(p);
        // Sorting brings equal positions together, which adjacent_find needs to see a reuse.
        std::sort(used.begin(), used.end());
        EXPECT_EQ(std::adjacent_find(used.begin(), used.end()), used.end());
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ArrangementShapes,
                         ::testing::Values(Shape{10, 10, 3},     // strata 3, 4, 3 and one tail value
                                           Shape{12, 12, 4},     // A divides n: no tail
                                           Shape{9, 9, 1},       // one stratum
                                           Shape{100, 50, 7},    // fewer wanted than drawn
                                           Shape{100, 100, 30},  // uneven strata
                                           Shape{5, 10, 2},      // fewer drawn than wanted
                                           Shape{3, 6, 5}));     // more strata than values

TEST(StratifiedArrangement, TenValuesInThreeStrata) {
    // B = 0, 3, 7, 10: values 0-2, 3-6 and 7-9 form the strata.
    for (int seed : {3, 4, 5}) {
        seedGlobalGenerator(seed);
        // The values equal their own sorted positions, so a value alone tells its stratum.
        std::vector<double> samples{7, 2, 9, 0, 5, 3, 8, 1, 6, 4};
        const std::vector<double> out = stratifyDoubleSamples(samples, 10, 3);
        auto stratum = [](double v) { return v < 3 ? 0 : v < 7 ? 1 : 2; };
        for (int b = 0; b < 3; ++b) {
            std::set<int> strata{stratum(out[3 * b]), stratum(out[3 * b + 1]), stratum(out[3 * b + 2])};
            EXPECT_EQ(strata.size(), 3u);
        }
        // The strata hold 3, 4 and 3 values and three blocks take three from each, which leaves
        // one value of the middle stratum.
        EXPECT_EQ(stratum(out[9]), 1) << "the extra value comes from the middle stratum";
        std::vector<double> sorted = out;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    }
}

TEST(StratifiedArrangement, ASeedReproducesTheArrangement) {
    std::vector<double> base(1000);
    for (int i = 0; i < 1000; ++i) base[i] = std::sin(i * 1.7);
    auto arrange = [&](int seed) {
        seedGlobalGenerator(seed);
        // Each call sorts its input, so it works on a fresh copy and the seed is the only
        // difference between runs.
        std::vector<double> samples = base;
        return stratifyDoubleSamples(samples, 1000, 30);
    };
    EXPECT_EQ(arrange(99), arrange(99));
    EXPECT_NE(arrange(99), arrange(100));
}

TEST(StratifiedArrangement, MissingValuesAreZeroAndCountDefaultsToTheSampleSize) {
    seedGlobalGenerator(11);
    std::vector<double> samples{1.5, 2.5, 3.5, 4.5, 5.5};
    std::vector<double> out = stratifyDoubleSamples(samples, 8, 2);
    ASSERT_EQ(out.size(), 8u);
    // Eight values wanted from five leave three places at zero. No sample is zero itself, so the
    // count is unambiguous.
    EXPECT_EQ(std::count(out.begin(), out.end(), 0.0), 3);
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (std::vector<double>{0, 0, 0, 1.5, 2.5, 3.5, 4.5, 5.5}));

    std::vector<long> longs{5, 4, 3};
    // A wanted count of 0 stands for the number of samples, here 3.
    EXPECT_EQ(stratifyLongSamples(longs, 0, 1).size(), 3u);
}

TEST(StratifiedArrangement, BoolsSortFalseFirstAndKeepTheirCounts) {
    seedGlobalGenerator(21);
    std::vector<bool> samples;
    for (int i = 0; i < 60; ++i) samples.push_back(i % 3 == 0);
    const std::vector<bool> out = stratifyBoolSamples(samples, 60, 6);
    EXPECT_EQ(std::count(samples.begin(), samples.end(), false), 40);
    // Every third value is true, 20 of 60, so the 40 falses fill positions 0 to 39.
    EXPECT_FALSE(samples[39]);
    EXPECT_TRUE(samples[40]);
    EXPECT_EQ(std::count(out.begin(), out.end(), true), 20);
    // Strata 4 and 5 (positions 40-59) are the trues: two per block of six.
    for (int b = 0; b < 10; ++b) EXPECT_EQ(std::count(out.begin() + 6 * b, out.begin() + 6 * b + 6, true), 2);
}

TEST(StratifiedArrangement, NanSamplesSortLastWithoutHarm) {
    seedGlobalGenerator(5);
    std::vector<double> samples(200, 1.0);
    // A plain less-than is no valid sort order once NaN is present, so the sort has to place NaN
    // explicitly. Indices 0, 3, ..., 198 give 67 of them, which leaves 133 ordinary numbers at the
    // front.
    for (int i = 0; i < 200; i += 3) samples[i] = std::nan("");
    for (int i = 1; i < 200; i += 3) samples[i] = -i;
    const std::vector<double> out = stratifyDoubleSamples(samples, 200, 10);
    EXPECT_EQ(out.size(), 200u);
    EXPECT_TRUE(std::isnan(samples.back()));
    EXPECT_TRUE(std::is_sorted(samples.begin(), samples.begin() + 133));
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [](double x) { return std::isnan(x); }), 67);
}

}  // namespace
