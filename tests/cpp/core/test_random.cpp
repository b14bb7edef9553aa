/*
 * Pins down the exact numbers that the global Mersenne Twister and the draw functions on top of it
 * deliver. The usual pattern is to seed the global generator, copy it as a shadow, and compare
 * each draw with Boost or a hand calculation fed from the shadow. Equal generators at the end show
 * that both sides used up the same number of outputs. The generator is shared, so the tests that
 * draw from it seed it first. The last test checks the processor's floating-point mode instead.
 */
#include <gtest/gtest.h>

#include <pmmintrin.h>
#include <xmmintrin.h>

#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <climits>
#include <cstdint>
#include <random>
#include <string>

#include "core/Random.hpp"

using Nevora_Impl::globalGenerator;
using Nevora_Impl::randomInt;
using Nevora_Impl::randomIntBetween;
using Nevora_Impl::randomIntFromOne;
using Nevora_Impl::seedGlobalGenerator;
using Nevora_Impl::uniformReal;

namespace {

// The first output of a 32-bit Mersenne Twister with seed 5489, which is also the default seed of
// std::mt19937.
constexpr std::uint32_t seed5489FirstWord = 3499211612u;

// A copy of the generator as the static initialisation left it, before any
// test reseeds it.
const std::mt19937 generatorAtLoad = globalGenerator;

TEST(GlobalGenerator, IsSeededWith5489AtLoad) {
    // Drawing changes the state, so the constant snapshot is copied first.
    std::mt19937 atLoad = generatorAtLoad;
    EXPECT_EQ(atLoad(), seed5489FirstWord);
}

TEST(GlobalGenerator, SeedingRestartsTheSequence) {
    seedGlobalGenerator(5489);
    EXPECT_EQ(globalGenerator(), seed5489FirstWord);
    // Going one output further shows that the seed restores the whole sequence, not just its first
    // value.
    const auto second = globalGenerator();
    seedGlobalGenerator(5489);
    EXPECT_EQ(globalGenerator(), seed5489FirstWord);
    EXPECT_EQ(globalGenerator(), second);
}

TEST(GlobalGenerator, NegativeSeedsUseTheir32BitPattern) {
    seedGlobalGenerator(-1);
    std::mt19937 expected(0xFFFFFFFFu);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(globalGenerator(), expected());
}

// A range with one value has its result fixed, so no output may be used up; otherwise all later
// draws would shift.
TEST(GlobalGenerator, DegenerateRangesDoNotDraw) {
    seedGlobalGenerator(12177);
    const std::mt19937 before = globalGenerator;
    EXPECT_EQ(randomInt(0), 0u);
    EXPECT_EQ(randomIntBetween(7, 7), 7);
    EXPECT_EQ(randomIntBetween(-4, -4), -4);
    EXPECT_EQ(randomIntFromOne(1), 1);
    EXPECT_EQ(globalGenerator, before);
}

// For two values the bucket is 2^32 / 2 = 0x80000000, so the top bit of the output decides.
TEST(GlobalGenerator, RandomIntOfOneSplitsTheOutputsInTwoHalves) {
    seedGlobalGenerator(31);
    std::mt19937 shadow = globalGenerator;
    for (int i = 0; i < 200; ++i) {
        const std::uint32_t w = static_cast<std::uint32_t>(shadow());
        ASSERT_EQ(randomInt(1), w >= 0x80000000u ? 1u : 0u) << "draw " << i;
        ASSERT_EQ(globalGenerator, shadow);  // nothing is rejected
    }
}

TEST(GlobalGenerator, FullRangeIsOneRawOutput) {
    seedGlobalGenerator(8);
    std::mt19937 shadow = globalGenerator;
    for (int i = 0; i < 20; ++i) {
        const auto w = static_cast<std::uint32_t>(shadow());
        ASSERT_EQ(randomInt(0xFFFFFFFFu), w);
    }
    for (int i = 0; i < 20; ++i) {
        const auto w = static_cast<std::uint32_t>(shadow());
        // Adding 2^31 modulo 2^32 shifts the output to the signed range: 0 gives INT_MIN and
        // 0xFFFFFFFF gives INT_MAX.
        ASSERT_EQ(randomIntBetween(INT_MIN, INT_MAX), static_cast<int>(w + 0x80000000u));
    }
    EXPECT_EQ(globalGenerator, shadow);
}

// The draws follow Boost.Random's uniform integer distribution exactly,
// rejections included; the ranges below reject rarely (3), often (2^31, about
// half the outputs) or never (1).
TEST(GlobalGenerator, IntegerDrawsMatchTheBucketMethodOfBoost) {
    const struct {
        int a, b;
    } ranges[] = {{0, 1},       {0, 2},         {0, 3},       {-3, 3},         {1, 100000},
                  {0, 1000000}, {5, 1 << 30},   {0, INT_MAX}, {INT_MIN + 1, 0}, {-1000, 1 << 30}};
    for (const auto& r : ranges) {
        SCOPED_TRACE("range " + std::to_string(r.a) + ".." + std::to_string(r.b));
        // The lower end enters the seed, so ranges with different lower ends start from different
        // sequences.
        seedGlobalGenerator(5489 + r.a);
        std::mt19937 shadow = globalGenerator;
        boost::random::uniform_int_distribution<int> oracle(r.a, r.b);
        for (int i = 0; i < 2000; ++i) {
            const int got = randomIntBetween(r.a, r.b);
            ASSERT_EQ(got, oracle(shadow)) << "draw " << i;
            ASSERT_GE(got, r.a);
            ASSERT_LE(got, r.b);
        }
        EXPECT_EQ(globalGenerator, shadow);  // the same number of outputs consumed
    }
}

TEST(GlobalGenerator, RandomIntRejectsOutputsBeyondTheLastBucket) {
    // n = 2^31: the bucket is 1, so every output above 2^31 is drawn again.
    const std::uint32_t n = 0x80000000u;
    seedGlobalGenerator(4);
    std::mt19937 shadow = globalGenerator;
    int rejections = 0;
    for (int i = 0; i < 100; ++i) {
        std::uint32_t w;
        while ((w = static_cast<std::uint32_t>(shadow())) > n) ++rejections;
        // With a bucket of 1, the accepted output is the result itself.
        ASSERT_EQ(randomInt(n), w);
    }
    // Makes sure that the redraw path was really taken.
    EXPECT_GT(rejections, 0);
    EXPECT_EQ(globalGenerator, shadow);
}

TEST(GlobalGenerator, RandomIntFromOneDrawsFromOneToN) {
    seedGlobalGenerator(77);
    std::mt19937 shadow = globalGenerator;
    for (int i = 0; i < 500; ++i) {
        const int got = randomIntFromOne(6);
        ASSERT_EQ(got, boost::random::uniform_int_distribution<int>(1, 6)(shadow));
    }
}

TEST(GlobalGenerator, UniformRealMatchesBoostAndStaysBelowTheUpperEnd) {
    const struct {
        // The third range is narrower than ten steps between neighbouring doubles near 1e6, so
        // rounding can hit the upper end. Such a result must be drawn again, as Boost does.
        double a, b;
    } ranges[] = {{0.0, 1.0}, {-2.5, 7.0}, {1e6, 1e6 + 1e-9}, {-1.0, -0.5}};
    for (const auto& r : ranges) {
        seedGlobalGenerator(17);
        std::mt19937 shadow = globalGenerator;
        boost::random::uniform_real_distribution<double> oracle(r.a, r.b);
        for (int i = 0; i < 1000; ++i) {
            const double got = uniformReal(r.a, r.b);
            ASSERT_EQ(got, oracle(shadow));
            ASSERT_GE(got, r.a);
            ASSERT_LT(got, r.b);
        }
        EXPECT_EQ(globalGenerator, shadow);
    }
}

TEST(GlobalGenerator, UniformRealOfUnitIntervalIsTheOutputTimesTwoToMinus32) {
    seedGlobalGenerator(5489);
    // The product is exact, since a 32-bit integer fits a double and the factor is a power of two;
    // plain equality is therefore right.
    EXPECT_EQ(uniformReal(0.0, 1.0), seed5489FirstWord * 0x1p-32);
}

// A reversed interval counts as empty too: from 3.0 to 1.0 the result is 3.0.
TEST(GlobalGenerator, UniformRealOverAnEmptyIntervalGivesItsStartWithoutDrawing) {
    seedGlobalGenerator(3);
    const std::mt19937 before = globalGenerator;
    EXPECT_EQ(uniformReal(2.0, 2.0), 2.0);
    EXPECT_EQ(uniformReal(3.0, 1.0), 3.0);
    EXPECT_EQ(globalGenerator, before);
}

TEST(FloatingPointMode, DenormalsAreFlushedToZeroFromLoad) {
    EXPECT_EQ(_MM_GET_FLUSH_ZERO_MODE(), static_cast<unsigned>(_MM_FLUSH_ZERO_ON));
    EXPECT_EQ(_MM_GET_DENORMALS_ZERO_MODE(), static_cast<unsigned>(_MM_DENORMALS_ZERO_ON));
    // volatile keeps the compiler from folding the arithmetic, so it runs on the processor under
    // the mode being tested.
    volatile double smallest = 2.2250738585072014e-308;  // the smallest normal double
    volatile double half = 0.5;
    EXPECT_EQ(smallest * half, 0.0);  // would be a denormal
    volatile double denormal = 1e-310;
    EXPECT_EQ(denormal + 0.0, 0.0);  // a denormal operand reads as zero
}

}  // namespace
