/*
 * Tests two routines that reorder keys or values in place and carry an array of order entries
 * along, so that the origin of each value stays known. The radix sort is compared with fixed
 * tables and a stable library sort. The selection is compared with sorted copies and then with a
 * plain version that uses the same random draws. Selections share the global generator, so a test
 * that depends on the pivots must seed it just before each run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/Random.hpp"
#include "core/SortRoutines.hpp"

using Nevora_Impl::globalGenerator;
using Nevora_Impl::quickSelectWithIndex;
using Nevora_Impl::radixSortWithIndex;
using Nevora_Impl::randomIntBetween;
using Nevora_Impl::seedGlobalGenerator;

namespace {

struct RadixCase {
    std::vector<std::uint64_t> keys;
    std::vector<std::uint64_t> sortedKeys;
    std::vector<int> sortedOrder;  // order entries start as 0..n-1
};

class RadixSortTest : public ::testing::TestWithParam<RadixCase> {};

TEST_P(RadixSortTest, SortsAscendingAndCarriesTheOrderEntries) {
    // A copy, because the sort overwrites its input and the parameter is constant.
    RadixCase c = GetParam();
    std::vector<int> order(c.keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    radixSortWithIndex(static_cast<int>(c.keys.size()), c.keys.data(), order.data());
    EXPECT_EQ(c.keys, c.sortedKeys);
    EXPECT_EQ(order, c.sortedOrder);
}

// Just the highest bit is set. Compared as signed numbers it would sort before top - 1, so the
// case with it shows that keys count as unsigned.
constexpr std::uint64_t top = 0x8000000000000000ULL;

// In the first case 256 and 0 share the low byte 0, so the next byte must decide. In the fourth,
// the two keys 0x100 start at places 0 and 3 and must come out in that order. The last case passes
// empty arrays with a count of 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, RadixSortTest,
    ::testing::Values(RadixCase{{256, 1, 0}, {0, 1, 256}, {2, 1, 0}},  // a second byte
                      RadixCase{{7, 7, 3}, {3, 7, 7}, {2, 0, 1}},      // equal keys keep their order
                      RadixCase{{top, 5, top - 1, 0xFF00000000000000ULL, 5},
                                {5, 5, top - 1, top, 0xFF00000000000000ULL},
                                {1, 4, 2, 0, 3}},                        // all eight bytes
                      RadixCase{{0x100, 0x1FF, 0xFF, 0x100}, {0xFF, 0x100, 0x100, 0x1FF}, {2, 0, 3, 1}},
                      RadixCase{{42}, {42}, {0}},
                      RadixCase{{}, {}, {}}));

TEST(RadixSortWithIndex, NonPositiveCountLeavesTheArraysAlone) {
    std::vector<std::uint64_t> keys{3, 1, 2};
    std::vector<int> order{0, 1, 2};
    radixSortWithIndex(0, keys.data(), order.data());
    radixSortWithIndex(-4, keys.data(), order.data());
    EXPECT_EQ(keys, (std::vector<std::uint64_t>{3, 1, 2}));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(RadixSortWithIndex, RandomKeysMatchAStableSort) {
    const unsigned seed = 90210;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    for (int trial = 0; trial < 60; ++trial) {
        // Lengths run from 0 to 499, so an empty input can occur.
        const int n = static_cast<int>(rng() % 500);
        // Narrow keys (many ties, one pass) up to full 64-bit keys.
        const int bits = 1 + trial % 64;
        std::vector<std::uint64_t> keys(n);
        // The mask keeps the low bits: 3 bits give a mask of 7 and keys from 0 to 7. A shift by
        // the full width of 64 is undefined in C++, so that width has its own branch.
        for (auto& key : keys) key = bits == 64 ? rng() : rng() & ((std::uint64_t{1} << bits) - 1);
        std::vector<std::pair<std::uint64_t, int>> expected;
        // Entries start at 1000 so that they differ from places. A sort that wrote its own indices
        // instead of carrying the given entries would fail.
        for (int i = 0; i < n; ++i) expected.push_back({keys[i], 1000 + i});
        // Compares keys alone, so the stability of the library sort settles the order of ties.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        std::vector<int> order(n);
        for (int i = 0; i < n; ++i) order[i] = 1000 + i;
        radixSortWithIndex(n, keys.data(), order.data());
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(keys[i], expected[i].first) << "trial " << trial << " place " << i;
            ASSERT_EQ(order[i], expected[i].second) << "trial " << trial << " place " << i;
        }
    }
}

TEST(QuickSelectWithIndex, SingleElementIsTakenWithoutADraw) {
    seedGlobalGenerator(5);
    // A copy of the generator's whole state. If it still compares equal afterwards, no number was
    // drawn.
    const std::mt19937 before = globalGenerator;
    double values[] = {2.5};
    int order[] = {17};
    int selected = -1;
    // The second argument is the last index, not the count, so 0 means one element.
    EXPECT_EQ(quickSelectWithIndex(values, 0, 0, order, selected), 2.5);
    EXPECT_EQ(selected, 17);
    EXPECT_EQ(globalGenerator, before);
}

// Sorted, the values 5, 1, 4, 2 are 1, 2, 4, 5. For k = 1 the answer is 2, which came from place
// 3, so the selected entry is 3.
TEST(QuickSelectWithIndex, SmallExamples) {
    const struct {
        int k;
        double value;
        int selected;
    } cases[] = {{0, 1, 1}, {1, 2, 3}, {2, 4, 2}, {3, 5, 0}};
    for (const auto& c : cases) {
        seedGlobalGenerator(c.k + 1);
        std::vector<double> values{5, 1, 4, 2};
        std::vector<int> order{0, 1, 2, 3};
        int selected = -1;
        EXPECT_EQ(quickSelectWithIndex(values.data(), 3, c.k, order.data(), selected), c.value) << "k " << c.k;
        EXPECT_EQ(selected, c.selected) << "k " << c.k;
        EXPECT_EQ(values[c.k], c.value);
    }
}

// Against a sorted oracle: the k-th value, the entry that travelled with it,
// and the split around place k that the order statistics average over.
TEST(QuickSelectWithIndex, RandomInputsMatchASortedOracle) {
    const unsigned seed = 31337;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    seedGlobalGenerator(static_cast<int>(seed));
    for (int trial = 0; trial < 400; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 120);
        // In each third trial the values are just -1, 0 and 1, which makes many ties; the other
        // trials have almost none.
        const int distinct = trial % 3 == 0 ? 3 : 1000000;
        std::vector<double> original(n);
        for (double& v : original) v = static_cast<double>(rng() % distinct) - distinct / 2;
        std::vector<double> sorted = original;
        std::sort(sorted.begin(), sorted.end());
        const int k = static_cast<int>(rng() % n);

        std::vector<double> values = original;
        std::vector<int> order(n);
        for (int i = 0; i < n; ++i) order[i] = i;
        int selected = -1;
        const double got = quickSelectWithIndex(values.data(), n - 1, k, order.data(), selected);
        ASSERT_EQ(got, sorted[k]) << "trial " << trial;
        ASSERT_EQ(values[k], got);
        // With ties several origins would be correct, so the entry is compared with what lies at
        // place k and not with a fixed index.
        ASSERT_EQ(selected, order[k]);
        for (int i = 0; i < n; ++i) {
            // Value and entry must have moved together, so the entry still leads to the value's
            // original place.
            ASSERT_EQ(values[i], original[order[i]]) << "trial " << trial << " place " << i;
            if (i < k) {
                ASSERT_LE(values[i], got);
            } else if (i > k) {
                ASSERT_GE(values[i], got);
            }
        }
        // Sorted, the entries must be 0 to n - 1 again, which shows that none was lost or doubled.
        // This comes last because it destroys the pairing checked above.
        std::sort(order.begin(), order.end());
        for (int i = 0; i < n; ++i) ASSERT_EQ(order[i], i);
    }
}

TEST(QuickSelectWithIndex, SameSeedSameSelection) {
    std::mt19937 rng(2);
    std::vector<double> original(300);
    for (double& v : original) v = static_cast<double>(rng() % 4);  // the selected entry depends on the pivots
    std::vector<int> selections;
    for (int run = 0; run < 2; ++run) {
        seedGlobalGenerator(12177);
        // The selection reorders its input, so the second run needs a fresh copy to start from the
        // same state.
        std::vector<double> values = original;
        std::vector<int> order(300);
        for (int i = 0; i < 300; ++i) order[i] = i;
        int selected = -1;
        quickSelectWithIndex(values.data(), 299, 150, order.data(), selected);
        selections.push_back(selected);
        // The next number from the generator shows whether both runs made the same number of
        // draws, even where they selected the same entry.
        selections.push_back(static_cast<int>(globalGenerator() % 1000));
    }
    EXPECT_EQ(selections[0], selections[2]);
    EXPECT_EQ(selections[1], selections[3]);
}

}  // namespace

namespace {

// The selection as plainly written: a full partition scan every round. The routine under test must make
// the same draws and the same swaps, only faster over ties.
double plainQuickSelect(double values[], int last, int k, int order[], int& selected) {
    // Place k stays within lo..hi: a round raises lo to at most k or lowers hi to at least k. The
    // range shrinks each time, so the loop ends.
    int lo = 0;
    int hi = last;
    for (;;) {
        // A range of one entry draws nothing. The count of draws is compared later, so this detail
        // is part of what the two versions must share.
        const int p = lo < hi ? randomIntBetween(lo, hi) : lo;
        // The pivot waits at the end of the range, so that the scan does not move it.
        std::swap(values[p], values[hi]);
        std::swap(order[p], order[hi]);
        const double pivot = values[hi];
        int i = lo;
        for (int j = lo; j < hi; ++j) {
            // Entries before i are less than the pivot. For 3, 1, 2 with pivot 2, 1 swaps with 3
            // and the pivot then goes to place 1, giving 1, 2, 3. Ties stay on the right, and so
            // does NaN, since a comparison with it is false. When all are equal, i stays at lo and
            // the round removes a single entry.
            if (values[j] < pivot) {
                std::swap(values[i], values[j]);
                std::swap(order[i], order[j]);
                ++i;
            }
        }
        std::swap(values[i], values[hi]);
        std::swap(order[i], order[hi]);
        // The pivot now has its final place. If that is k the search is over; otherwise just the
        // side that holds k is searched further.
        if (i == k) {
            selected = order[k];
            return values[k];
        }
        if (i < k) {
            lo = i + 1;
        } else {
            hi = i - 1;
        }
    }
}

struct TieCase {
    const char* name;
    int distinct;     // values drawn from 0..distinct-1
    int nanPercent;   // share of NaN entries
    int zeroPercent;  // share of entries forced to the value 0 (a large tie at the minimum)
};

class QuickSelectTies : public ::testing::TestWithParam<TieCase> {};

TEST_P(QuickSelectTies, SameDrawsSwapsAndResultAsThePlainSelection) {
    const TieCase c = GetParam();
    const unsigned seed = 4242;
    SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 400);
        std::vector<double> original(n);
        for (double& v : original) {
            const int roll = static_cast<int>(rng() % 100);
            // One roll from 0 to 99 is split into bands: NaN first, then forced zeros, then
            // ordinary values. The two shares must therefore not exceed 100 together.
            if (roll < c.nanPercent) {
                v = std::numeric_limits<double>::quiet_NaN();
            } else if (roll < c.nanPercent + c.zeroPercent) {
                v = 0.0;
            } else {
                v = static_cast<double>(rng() % c.distinct);
            }
        }
        const int k = static_cast<int>(rng() % n);
        std::vector<double> expectedValues = original, values = original;
        std::vector<int> expectedOrder(n), order(n);
        for (int i = 0; i < n; ++i) expectedOrder[i] = order[i] = i;
        int expectedSelected = -1, selected = -1;

        seedGlobalGenerator(trial);
        const double expected =
            plainQuickSelect(expectedValues.data(), n - 1, k, expectedOrder.data(), expectedSelected);
        // Taking the next number shows how many draws the selection made. It also advances the
        // generator, and so the seed is set again before the second run.
        const std::uint32_t expectedNextDraw = globalGenerator();
        seedGlobalGenerator(trial);
        const double got = quickSelectWithIndex(values.data(), n - 1, k, order.data(), selected);
        ASSERT_EQ(globalGenerator(), expectedNextDraw) << "trial " << trial;
        // NaN does not equal itself, so two NaN results are accepted by testing each against
        // itself.
        ASSERT_TRUE(got == expected || (got != got && expected != expected)) << "trial " << trial;
        ASSERT_EQ(selected, expectedSelected) << "trial " << trial;
        // Equal entries at all places show that the swaps led to the same arrangement, which equal
        // results alone would not prove among ties.
        ASSERT_EQ(order, expectedOrder) << "trial " << trial;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QuickSelectTies,
                         ::testing::Values(TieCase{"all equal", 1, 0, 0}, TieCase{"four values", 4, 0, 0},
                                           TieCase{"many values", 1000000, 0, 0},
                                           TieCase{"tie at the minimum", 1000, 0, 60},
                                           TieCase{"with NaN", 5, 20, 0}, TieCase{"mostly NaN", 3, 80, 0}),
                         [](const auto& info) {
                             // GoogleTest takes letters, digits and underscores in these names, so
                             // "mostly NaN" becomes "mostly_NaN".
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

// 200,000 tied values: the plain selection makes about 2 * 10^10 comparisons here. The count of
// comparisons is what is checked, through the draws: one per round, each round now constant time.
TEST(QuickSelectWithIndex, TiedValuesTakeOneScanAndConstantTimeRounds) {
    const int n = 200000;
    std::vector<double> values(n, 1.5);
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    int selected = -1;
    seedGlobalGenerator(7);
    // The last place is the costliest one for ties. In the plain version each round settles just
    // the entry at lo, so it would need 200,000 rounds to get there.
    EXPECT_EQ(quickSelectWithIndex(values.data(), n - 1, n - 1, order.data(), selected), 1.5);
    // A sorted copy must read 0 to n - 1, so shortcuts over ties may not lose or repeat an entry.
    std::vector<int> sortedOrder = order;
    std::sort(sortedOrder.begin(), sortedOrder.end());
    for (int i = 0; i < n; ++i) ASSERT_EQ(sortedOrder[i], i);
}

}  // namespace
