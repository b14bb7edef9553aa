/*
 * Checks the sorts that move an index array along with the keys, the integer and real powers, and
 * the random shuffle and subset. The sorts run on keys whose index entries record their origin, so
 * shared helpers can verify that pairs stay together and that places outside the range are
 * untouched, while std::sort supplies the expected order. Where pivots or members are drawn at
 * random, the tests seed the global generator, and some compare it with a shadow copy to fix how
 * many draws are made. Ranges are given by their first and last place, both inclusive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/random/uniform_int_distribution.hpp>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/Random.hpp"
#include "core/Sorting.hpp"

using Nevora_Impl::IndexPermutation;
using Nevora_Impl::RandomSubset;
using Nevora_Impl::globalGenerator;
using Nevora_Impl::insertionSortWithIndex;
using Nevora_Impl::partialSortWithIndex;
using Nevora_Impl::partitionWithIndex;
using Nevora_Impl::powInt;
using Nevora_Impl::powReal;
using Nevora_Impl::quickSortWithIndex;
using Nevora_Impl::seedGlobalGenerator;
using Nevora_Impl::selectWithIndex;
using Nevora_Impl::sortLongsWithIndex;

namespace {

// Two parallel arrays of equal length; entry i of index belongs to key i.
struct Keyed {
    std::vector<double> keys;
    std::vector<int> index;
};

// Keys with many ties (few distinct values) or almost none.
Keyed randomKeys(std::mt19937& rng, int n, int distinct) {
    // Keys are multiples of 0.5 from -3.0 on: distinct = 3 gives -3.0, -2.5 and -2.0, and distinct
    // = 1 makes all keys equal. Index entries start at 100, so an entry overwritten by a plain
    // place number would be noticed in these small arrays.
    Keyed k;
    std::uniform_int_distribution<int> pick(0, distinct - 1);
    for (int i = 0; i < n; ++i) {
        k.keys.push_back(pick(rng) * 0.5 - 3.0);
        k.index.push_back(100 + i);
    }
    return k;
}

// Every key still sits beside the index entry it came with, and the index
// entries are the original ones, each once.
void expectCarriedAlong(const Keyed& original, const Keyed& now) {
    ASSERT_EQ(original.keys.size(), now.keys.size());
    std::vector<int> seen(original.keys.size(), 0);
    for (std::size_t i = 0; i < now.keys.size(); ++i) {
        // Undoes the offset of 100 from randomKeys. The two bounds are asserted before the value
        // is used as a subscript.
        const int from = now.index[i] - 100;
        ASSERT_GE(from, 0);
        ASSERT_LT(from, static_cast<int>(original.keys.size()));
        ASSERT_EQ(now.keys[i], original.keys[from]) << "place " << i;
        ++seen[from];
    }
    // Together with the equal sizes, a count of one everywhere rules out lost and duplicated
    // entries, even among equal keys.
    for (int count : seen) ASSERT_EQ(count, 1);
}

std::vector<double> sortedRange(const Keyed& k, int start, int last, bool descending = false) {
    // The end is last + 1 because last is inclusive; last = start - 1 gives an empty range.
    std::vector<double> v(k.keys.begin() + start, k.keys.begin() + last + 1);
    std::sort(v.begin(), v.end());
    if (descending) std::reverse(v.begin(), v.end());
    return v;
}

void expectOutsideUntouched(const Keyed& original, const Keyed& now, int start, int last) {
    for (int i = 0; i < static_cast<int>(now.keys.size()); ++i) {
        if (i < start || i > last) {
            ASSERT_EQ(now.keys[i], original.keys[i]) << "place " << i;
            ASSERT_EQ(now.index[i], original.index[i]) << "place " << i;
        }
    }
}

// Equal keys keep their order: the keys 1.0 came with 1 and 3, the keys 2.0 with 0, 2 and 5, and
// they leave in that sequence.
TEST(InsertionSortWithIndex, IsStable) {
    Keyed k{{2.0, 1.0, 2.0, 1.0, 0.5, 2.0}, {0, 1, 2, 3, 4, 5}};
    insertionSortWithIndex(6, k.keys.data(), k.index.data());
    EXPECT_EQ(k.keys, (std::vector<double>{0.5, 1.0, 1.0, 2.0, 2.0, 2.0}));
    EXPECT_EQ(k.index, (std::vector<int>{4, 1, 3, 0, 2, 5}));

    Keyed same{{7.0, 7.0, 7.0}, {2, 0, 1}};
    insertionSortWithIndex(3, same.keys.data(), same.index.data());
    EXPECT_EQ(same.index, (std::vector<int>{2, 0, 1}));

    Keyed one{{3.0}, {9}};
    insertionSortWithIndex(1, one.keys.data(), one.index.data());
    // With no keys, the null arrays must not be read.
    insertionSortWithIndex(0, nullptr, nullptr);
    EXPECT_EQ(one.index, std::vector<int>{9});
}

// The last key, 2, is the pivot. One key is smaller, so the pivot lands at place 1, which is the
// returned value. Keys equal to the pivot belong to the right part.
TEST(PartitionWithIndex, PlacesThePivotBetweenSmallerAndNotSmallerKeys) {
    Keyed k{{3, 1, 3, 2}, {0, 1, 2, 3}};
    EXPECT_EQ(partitionWithIndex(k.keys.data(), 0, 3, k.index.data()), 1);
    EXPECT_EQ(k.keys, (std::vector<double>{1, 2, 3, 3}));
    EXPECT_EQ(k.index, (std::vector<int>{1, 3, 2, 0}));

    std::mt19937 rng(5);
    for (int trial = 0; trial < 200; ++trial) {
        // Odd trials have at most four distinct keys and so many ties, even trials have few.
        const Keyed original = randomKeys(rng, 30, trial % 2 ? 4 : 1000);
        Keyed k2 = original;
        // Starts at 0 to 6 and ends at 25 to 29, so at least 20 keys take part and the margins
        // vary.
        const int start = trial % 7;
        const int last = 29 - trial % 5;
        // Read from the original, because the partition moves this key.
        const double pivot = original.keys[last];
        const int p = partitionWithIndex(k2.keys.data(), start, last, k2.index.data());
        expectCarriedAlong(original, k2);
        expectOutsideUntouched(original, k2, start, last);
        ASSERT_EQ(k2.keys[p], pivot);
        for (int i = start; i < p; ++i) ASSERT_LT(k2.keys[i], pivot);
        for (int i = p + 1; i <= last; ++i) ASSERT_GE(k2.keys[i], pivot);
    }
}

// Fixes the size below which no random number is used. Changing it would shift the global sequence
// and with it all later draws of a run.
TEST(QuickSortWithIndex, DrawsAPivotOnlyFromTwelveKeysOn) {
    std::mt19937 rng(1);
    seedGlobalGenerator(1234);
    std::mt19937 shadow = globalGenerator;
    Keyed eleven = randomKeys(rng, 11, 100);
    quickSortWithIndex(eleven.keys.data(), 0, 10, eleven.index.data());
    EXPECT_EQ(globalGenerator, shadow);
    EXPECT_TRUE(std::is_sorted(eleven.keys.begin(), eleven.keys.end()));

    // 12 distinct keys: one pivot, then two parts of at most 11 keys.
    Keyed twelve{{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {}};
    for (int i = 0; i < 12; ++i) twelve.index.push_back(i);
    quickSortWithIndex(twelve.keys.data(), 0, 11, twelve.index.data());
    // Advances the shadow by the one expected pivot draw over the 12 places; its value is not
    // needed.
    boost::random::uniform_int_distribution<int>(0, 11)(shadow);
    EXPECT_EQ(globalGenerator, shadow);
    // The keys are distinct, so the order is fully reversed whichever pivot was drawn.
    EXPECT_EQ(twelve.index, (std::vector<int>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
}

TEST(QuickSortWithIndex, SortsRandomRangesLikeASortedOracle) {
    const unsigned seed = 4242;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    seedGlobalGenerator(static_cast<int>(seed));
    // The sizes 11, 12 and 13 lie around the point where pivots begin, and 0 to 2 are the smallest
    // ranges.
    for (int n : {0, 1, 2, 11, 12, 13, 40, 257, 2000}) {
        for (int distinct : {1, 3, 1000000}) {
            const Keyed original = randomKeys(rng, n + 6, distinct);
            Keyed k = original;
            // Three keys stay outside on each side. For n = 0, last is 2 and lies before start, so
            // the whole array must remain as it was.
            const int start = 3, last = 3 + n - 1;
            quickSortWithIndex(k.keys.data(), start, last, k.index.data());
            expectCarriedAlong(original, k);
            expectOutsideUntouched(original, k, start, last);
            if (n > 0) {
                ASSERT_EQ(std::vector<double>(k.keys.begin() + start, k.keys.begin() + last + 1),
                          sortedRange(original, start, last))
                    << "n " << n << " distinct " << distinct;
            }
        }
    }
}

// The sort is not required to be stable, so the order of equal keys may depend on the pivots. The
// same seed must then repeat it exactly.
TEST(QuickSortWithIndex, SameSeedSameOrderOfEqualKeys) {
    std::mt19937 rng(8);
    const Keyed original = randomKeys(rng, 500, 5);
    Keyed first = original, second = original;
    seedGlobalGenerator(99);
    quickSortWithIndex(first.keys.data(), 0, 499, first.index.data());
    seedGlobalGenerator(99);
    quickSortWithIndex(second.keys.data(), 0, 499, second.index.data());
    EXPECT_EQ(first.index, second.index);
}

// Partial sorts: places start..k-1 hold the extreme keys in order; the rest of
// the range holds the other keys.
struct PartialCase {
    // k is a place in the array, exclusive, and not a count: start 5 and k = 30 ask for the 25
    // places 5 to 29.
    int n, start, last, k, distinct;
};

class PartialSortTest : public ::testing::TestWithParam<PartialCase> {};

TEST_P(PartialSortTest, SmallestAndLargestKeysMatchASortedOracle) {
    const PartialCase c = GetParam();
    // The seed follows from the case: n = 50 and k = 3 give 1000 + 1550 + 3 = 2553.
    const unsigned seed = 1000u + static_cast<unsigned>(c.n * 31 + c.k);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    seedGlobalGenerator(static_cast<int>(seed));
    for (int trial = 0; trial < 20; ++trial) {
        const Keyed original = randomKeys(rng, c.n, c.distinct);
        // The number of places to compare, cut off at the end of the range: start 4, last 14 and k
        // = 15 give 11, while start 0 and k = 0 give none.
        const int filled = std::min(c.k, c.last + 1) - c.start;

        Keyed low = original;
        partialSortWithIndex(low.keys.data(), c.start, c.last, low.index.data(), c.k);
        expectCarriedAlong(original, low);
        expectOutsideUntouched(original, low, c.start, c.last);
        const std::vector<double> ascending = sortedRange(original, c.start, c.last);
        for (int i = 0; i < filled; ++i) ASSERT_EQ(low.keys[c.start + i], ascending[i]) << "place " << c.start + i;

        // Starts again from the original, since the first sort has reordered its copy. This
        // function puts the largest keys first.
        Keyed high = original;
        selectWithIndex(high.keys.data(), c.start, c.last, high.index.data(), c.k);
        expectCarriedAlong(original, high);
        expectOutsideUntouched(original, high, c.start, c.last);
        const std::vector<double> descending = sortedRange(original, c.start, c.last, true);
        for (int i = 0; i < filled; ++i) ASSERT_EQ(high.keys[c.start + i], descending[i]) << "place " << c.start + i;
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, PartialSortTest,
                         ::testing::Values(PartialCase{50, 0, 49, 3, 1000000},  // selection step
                                           PartialCase{50, 0, 49, 9, 4},
                                           PartialCase{50, 0, 49, 10, 1000000},  // partition step
                                           PartialCase{50, 0, 49, 25, 3},
                                           PartialCase{50, 0, 49, 50, 1000000},  // whole range
                                           PartialCase{60, 5, 54, 30, 7},        // inner range
                                           PartialCase{20, 4, 14, 15, 1000000},  // insertion step
                                           PartialCase{20, 4, 14, 6, 2},
                                           PartialCase{8, 2, 2, 3, 5},          // one key
                                           PartialCase{12, 0, 11, 0, 5},        // nothing wanted
                                           PartialCase{3000, 0, 2999, 700, 50}));

TEST(PartialSortWithIndex, ThreeSmallestOfFiftyKeepTheirIndexEntries) {
    std::vector<double> keys;
    std::vector<int> index;
    for (int i = 0; i < 50; ++i) {
        // 37 and 50 have no common factor, so each key from 0 to 49 occurs once and the expected
        // index entries are unique.
        keys.push_back(static_cast<double>((i * 37) % 50));
        index.push_back(i);
    }
    // keys 0, 1, 2 are at i = 0, 23, 46 ((i*37) mod 50)
    partialSortWithIndex(keys.data(), 0, 49, index.data(), 3);
    EXPECT_EQ(std::vector<double>(keys.begin(), keys.begin() + 3), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(std::vector<int>(index.begin(), index.begin() + 3), (std::vector<int>{0, 23, 46}));
}

// Only the first two places are checked; the order of the remaining keys is left open. The two
// nines came with 1 and 2 and keep that order.
TEST(SelectWithIndex, LargestKeysComeFirstEarliestOnTies) {
    Keyed k{{5, 9, 9, 1}, {0, 1, 2, 3}};
    selectWithIndex(k.keys.data(), 0, 3, k.index.data(), 2);
    EXPECT_EQ(k.keys[0], 9);
    EXPECT_EQ(k.keys[1], 9);
    EXPECT_EQ(k.index[0], 1);
    EXPECT_EQ(k.index[1], 2);
}

// Equal negative keys come out in reverse: the two keys -1 stood at places 1 and 4 and leave as 4,
// 1. Callers that rely on the order of ties need to know this.
TEST(SortLongsWithIndex, SignedOrderWithTheOrderOfEqualKeys) {
    std::vector<long> keys{3, -1, 0, -5, -1};
    std::vector<int> index(5, -7);
    // With true the function fills the index itself with 0 to n - 1, replacing the -7 entries;
    // with false, as below, it carries the given entries along.
    sortLongsWithIndex(5, keys.data(), index.data(), true);
    EXPECT_EQ(keys, (std::vector<long>{-5, -1, -1, 0, 3}));
    EXPECT_EQ(index, (std::vector<int>{3, 4, 1, 2, 0}));

    // Includes both ends of the type, so an order by raw bits, or by differences that overflow,
    // would show up.
    std::vector<long> extremes{LONG_MAX, 0, LONG_MIN, -1, 1, LONG_MIN + 1, 256, -256};
    std::vector<int> given{10, 11, 12, 13, 14, 15, 16, 17};
    sortLongsWithIndex(8, extremes.data(), given.data(), false);
    EXPECT_EQ(extremes, (std::vector<long>{LONG_MIN, LONG_MIN + 1, -256, -1, 0, 1, 256, LONG_MAX}));
    EXPECT_EQ(given, (std::vector<int>{12, 15, 17, 13, 11, 14, 16, 10}));

    sortLongsWithIndex(0, nullptr, nullptr, true);
}

TEST(SortLongsWithIndex, RandomKeysMatchAStableOracle) {
    const unsigned seed = 606;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    for (int trial = 0; trial < 50; ++trial) {
        const int n = static_cast<int>(rng() % 300);
        // The three spreads give many ties, few ties, and the full width of the type.
        const long spread = trial % 3 == 0 ? 5 : trial % 3 == 1 ? 70000 : LONG_MAX;
        std::vector<long> keys(n);
        for (long& key : keys) {
            const long magnitude = spread == LONG_MAX ? static_cast<long>(rng() >> 1) : static_cast<long>(rng() % spread);
            // Negative keys run from -1 downwards. For the magnitude LONG_MAX the result is
            // exactly LONG_MIN, so nothing overflows.
            key = rng() % 2 ? magnitude : -magnitude - 1;
        }
        // Oracle: stable by key, then equal negative keys reversed.
        std::vector<std::pair<long, int>> expected;
        for (int i = 0; i < n; ++i) expected.push_back({keys[i], i});
        // Compares keys only, so that equal keys keep their ascending index until the next step.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        // Goes from one run of equal keys to the next and reverses the negative ones. For keys
        // {-1, 4, -1} the pairs with -1 have the indices 0, 2 and become 2, 0.
        for (auto run = expected.begin(); run != expected.end();) {
            auto end = std::find_if(run, expected.end(), [&](const auto& e) { return e.first != run->first; });
            if (run->first < 0) std::reverse(run, end);
            run = end;
        }
        std::vector<int> index(n);
        sortLongsWithIndex(n, keys.data(), index.data(), true);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(keys[i], expected[i].first) << "trial " << trial << " place " << i;
            ASSERT_EQ(index[i], expected[i].second) << "trial " << trial << " place " << i;
        }
    }
}

TEST(Powers, IntegerPowersWrapModulo2To64) {
    EXPECT_EQ(powInt(3, 0), 1);
    EXPECT_EQ(powInt(0, 0), 1);
    EXPECT_EQ(powInt(2, 10), 1024);
    EXPECT_EQ(powInt(-2, 3), -8);
    EXPECT_EQ(powInt(-1, 63), -1);
    // 2^63 does not fit a long and wraps to the smallest value; 2^64 leaves only zero bits.
    EXPECT_EQ(powInt(2, 63), LONG_MIN);
    EXPECT_EQ(powInt(2, 64), 0);
    const struct {
        long base, e;
    } overflowing[] = {{3, 41}, {-7, 29}, {10, 25}, {123456789, 7}};
    for (const auto& c : overflowing) {
        // The reference multiplies as unsigned, where wrapping is defined, while signed overflow
        // would not be.
        std::uint64_t wrapped = 1;
        for (long i = 0; i < c.e; ++i) wrapped *= static_cast<std::uint64_t>(c.base);
        EXPECT_EQ(powInt(c.base, c.e), static_cast<long>(wrapped)) << c.base << "^" << c.e;
    }
}

// powReal takes the exponent first and the base second, the reverse of powInt: powReal(3, 0.5) is
// 0.5^3 = 0.125.
TEST(Powers, RealPowersRoundAsRepeatedSquaring) {
    EXPECT_EQ(powReal(0, 2.5), 1.0);
    EXPECT_EQ(powReal(3, 0.5), 0.125);
    EXPECT_EQ(powReal(10, 2.0), 1024.0);
    EXPECT_EQ(powReal(3, -1.5), -3.375);
    const double x = 1.1;
    const double x2 = x * x;
    // Each product is rounded, so the grouping can change the last bits. Exact equality fixes it:
    // the fifth power is the fourth times x, the sixth is the cube squared.
    EXPECT_EQ(powReal(5, x), (x2 * x2) * x);
    const double x3 = x2 * x;
    EXPECT_EQ(powReal(6, x), x3 * x3);
    // std::pow rounds differently over so many steps, hence a relative tolerance here.
    EXPECT_NEAR(powReal(2000, 1.001), std::pow(1.001, 2000.0), 1e-12 * std::pow(1.001, 2000.0));
}

TEST(IndexPermutation, InitFillsBothArrays) {
    IndexPermutation p;
    p.init(4);
    EXPECT_EQ(p.size, 4);
    EXPECT_EQ(p.identity, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(p.order, (std::vector<int>{0, 1, 2, 3}));
    p.release();
    EXPECT_TRUE(p.order.empty());
}

// The last place has only one candidate left, so n places take n - 1 draws: none for one element,
// one for two. A drawn 1 exchanges the two elements, a drawn 0 leaves them.
TEST(IndexPermutation, ShuffleDrawsOncePerPlaceButTheLast) {
    seedGlobalGenerator(21);
    std::mt19937 shadow = globalGenerator;
    IndexPermutation one;
    one.init(1);
    one.shuffle();
    EXPECT_EQ(globalGenerator, shadow);
    EXPECT_EQ(one.order, std::vector<int>{0});

    IndexPermutation two;
    two.init(2);
    two.shuffle();
    const int j = boost::random::uniform_int_distribution<int>(0, 1)(shadow);
    EXPECT_EQ(globalGenerator, shadow);
    EXPECT_EQ(two.order, j == 1 ? (std::vector<int>{1, 0}) : (std::vector<int>{0, 1}));
}

TEST(IndexPermutation, ShuffleIsAPermutationReproducibleFromTheSeed) {
    IndexPermutation first, second;
    first.init(100);
    second.init(100);
    seedGlobalGenerator(12177);
    // Shuffling twice also covers a shuffle that starts after an earlier one.
    first.shuffle();
    first.shuffle();
    seedGlobalGenerator(12177);
    second.shuffle();
    second.shuffle();
    EXPECT_EQ(first.order, second.order);
    std::vector<int> sorted = first.order;
    std::sort(sorted.begin(), sorted.end());
    // The sorted order must equal identity, which proves that no element was lost or doubled; the
    // last check shows that identity itself was not shuffled.
    EXPECT_EQ(sorted, first.identity);
    EXPECT_NE(first.order, first.identity);
    std::vector<int> identity(100);
    for (int i = 0; i < 100; ++i) identity[i] = i;
    EXPECT_EQ(first.identity, identity);
}

// When everything is chosen the result is known, so the test can fix the number of draws: ranges
// 0..4, 1..4, 2..4 and 3..4, with none for the last place.
TEST(RandomSubset, WholePopulationAfterFourDraws) {
    seedGlobalGenerator(3);
    std::mt19937 shadow = globalGenerator;
    RandomSubset s;
    s.init(5, 5);
    s.draw();
    EXPECT_EQ(s.chosen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(s.work, (std::vector<int>{1, 1, 1, 1, 1}));
    for (int i = 0; i < 4; ++i) boost::random::uniform_int_distribution<int>(i, 4)(shadow);
    EXPECT_EQ(globalGenerator, shadow);
}

TEST(RandomSubset, MembersAscendWithAMatchingMaskAndRepeatWithTheSeed) {
    // Covers an empty subset, a population of one, and a subset that leaves out a single item.
    for (const auto& [total, size] : std::vector<std::pair<int, int>>{{10, 3}, {10, 0}, {1, 1}, {200, 199}, {64, 32}}) {
        SCOPED_TRACE("total " + std::to_string(total) + " size " + std::to_string(size));
        RandomSubset s;
        s.init(total, size);
        seedGlobalGenerator(total * 1000 + size);
        s.draw();
        const std::vector<int> drawn = s.chosen;
        ASSERT_EQ(static_cast<int>(drawn.size()), size);
        EXPECT_TRUE(std::is_sorted(drawn.begin(), drawn.end()));
        // In a sorted list duplicates are neighbours, so finding no equal pair means that the
        // members are distinct.
        EXPECT_EQ(std::adjacent_find(drawn.begin(), drawn.end()), drawn.end());
        int members = 0;
        for (int x = 0; x < total; ++x) {
            ASSERT_TRUE(s.work[x] == 0 || s.work[x] == 1);
            members += s.work[x];
            // The mask and the list must describe the same set; binary_search is valid because the
            // list was found to be ascending.
            EXPECT_EQ(s.work[x] == 1, std::binary_search(drawn.begin(), drawn.end(), x)) << "item " << x;
        }
        EXPECT_EQ(members, size);
        seedGlobalGenerator(total * 1000 + size);
        // Draws again on the same object without a new init, so marks left from the first draw
        // must not influence the second.
        s.draw();
        EXPECT_EQ(s.chosen, drawn);
    }
}

}  // namespace
