/*
 * Orders arrays of keys while moving a parallel index array in step, and adds integer powers and
 * random draws of permutations and subsets. The sorts of double keys share templates that differ
 * only in the comparison passed in: small ranges end in insertion or selection sort, larger ones
 * are split around a random pivot. Signed integer keys are divided by sign and handed to the radix
 * sort. Pivots, shuffles and subsets all draw through randomIntBetween, so the number of draws
 * made here affects what later callers get.
 */
#include "core/Sorting.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/Random.hpp"
#include "core/SortRoutines.hpp"

namespace Nevora_Impl {

namespace {

// Ascending sorts use Before = "strictly smaller", descending ones
// "strictly greater"; everything else is shared.
struct Smaller {
    bool operator()(double x, double y) const { return x < y; }
};
struct Greater {
    bool operator()(double x, double y) const { return x > y; }
};

void swapEntries(double keys[], int index[], int i, int j) {
    std::swap(keys[i], keys[j]);
    std::swap(index[i], index[j]);
}

template <class Before>
void insertionSortBy(int n, double keys[], int index[], Before before) {
    for (int i = 1; i < n; ++i) {
        const double key = keys[i];
        const int entry = index[i];
        int j = i;
        // The strict comparison stops at an equal key, which keeps the sort stable; testing j
        // first keeps keys[j - 1] inside the array.
        while (j > 0 && before(key, keys[j - 1])) {
            keys[j] = keys[j - 1];
            index[j] = index[j - 1];
            --j;
        }
        keys[j] = key;
        index[j] = entry;
    }
}

// During the scan, start..i-1 hold keys that come before the pivot and i..j-1 those that do not.
// With Smaller, 5 2 8 3 has pivot 3: the 2 moves to the front, giving 2 5 8 3, and the last swap
// gives 2 3 8 5 and returns 1.
template <class Before>
int partitionBy(double keys[], int start, int last, int index[], Before before) {
    const double pivot = keys[last];
    int i = start;
    for (int j = start; j < last; ++j) {
        if (before(keys[j], pivot)) {
            swapEntries(keys, index, i, j);
            ++i;
        }
    }
    swapEntries(keys, index, i, last);
    return i;
}

template <class Before>
int randomPivotPartition(double keys[], int start, int last, int index[], Before before) {
    const int r = randomIntBetween(start, last);
    // partitionBy takes its pivot from the last place, so the drawn entry has to be moved there
    // first.
    swapEntries(keys, index, r, last);
    return partitionBy(keys, start, last, index, before);
}

// Fills places start..k-1 with the first k - start keys of [start, last] in
// the order of Before. Recurses on the left part, loops on the right part.
template <class Before>
void partialSortBy(double keys[], int start, int last, int index[], int k, Before before) {
    int wanted = k - start;
    while (wanted > 0) {
        // For few wanted places, a selection sort scans the range once per place and leaves the
        // rest unsorted.
        if (wanted <= 9) {
            // The last place of the range needs no selection of its own.
            const int m = std::min(wanted, last - start);
            for (int i = 0; i < m; ++i) {
                int best = start + i;
                for (int j = best + 1; j <= last; ++j) {
                    if (before(keys[j], keys[best])) best = j;
                }
                swapEntries(keys, index, start + i, best);
            }
            return;
        }
        if (last - start <= 10) {
            insertionSortBy(last - start + 1, keys + start, index + start, before);
            return;
        }
        const int p = randomPivotPartition(keys, start, last, index, before);
        // k stays an absolute place and may lie beyond p - 1; wanted then exceeds the length of
        // the left part, which is simply sorted whole.
        partialSortBy(keys, start, p - 1, index, k, before);
        // The pivot stands at or behind place k, so the left part already covered every wanted
        // place. With p == k - 1 the loop ends instead because wanted becomes 0.
        if (p >= k) return;
        start = p + 1;
        wanted = k - start;
    }
}

}  // namespace

void insertionSortWithIndex(int n, double keys[], int index[]) {
    insertionSortBy(n, keys, index, Smaller{});
}

int partitionWithIndex(double keys[], int start, int last, int index[]) {
    return partitionBy(keys, start, last, index, Smaller{});
}

void quickSortWithIndex(double keys[], int start, int last, int index[]) {
    // Only the left part recurses; the right part is handled by moving start. Ranges of at most 11
    // entries, including an empty one, fall through to the insertion sort.
    while (last - start > 10) {
        const int p = randomPivotPartition(keys, start, last, index, Smaller{});
        quickSortWithIndex(keys, start, p - 1, index);
        start = p + 1;
    }
    insertionSortWithIndex(last - start + 1, keys + start, index + start);
}

void partialSortWithIndex(double keys[], int start, int last, int index[], int k) {
    partialSortBy(keys, start, last, index, k, Smaller{});
}

void selectWithIndex(double keys[], int start, int last, int index[], int k) {
    partialSortBy(keys, start, last, index, k, Greater{});
}

void sortLongsWithIndex(int n, long keys[], int index[], bool fillIndex) {
    if (fillIndex) {
        for (int i = 0; i < n; ++i) index[i] = i;
    }
    if (n <= 0) return;
    // The radix sort orders unsigned keys, so the negative keys are sorted
    // by magnitude apart from the others and written back reversed.
    std::vector<std::uint64_t> nonNegative, magnitudes;
    std::vector<int> nonNegativeIndex, negativeIndex;
    nonNegative.reserve(n);
    nonNegativeIndex.reserve(n);
    magnitudes.reserve(n);
    negativeIndex.reserve(n);
    for (int i = 0; i < n; ++i) {
        const std::uint64_t bits = static_cast<std::uint64_t>(keys[i]);
        if (keys[i] >= 0) {
            nonNegative.push_back(bits);
            nonNegativeIndex.push_back(index[i]);
        } else {
            // Subtracting in unsigned arithmetic gives the magnitude even for the lowest long,
            // whose negation does not fit in a long.
            magnitudes.push_back(std::uint64_t{0} - bits);
            negativeIndex.push_back(index[i]);
        }
    }
    radixSortWithIndex(static_cast<int>(magnitudes.size()), magnitudes.data(), negativeIndex.data());
    radixSortWithIndex(static_cast<int>(nonNegative.size()), nonNegative.data(), nonNegativeIndex.data());
    int place = 0;
    // The largest magnitude is the smallest key, so this part is read backwards: 4 -1 -3 gives
    // sorted magnitudes 1 3, written as -3 -1, and the 4 follows. The test before the decrement
    // lets the unsigned i stop at zero.
    for (std::size_t i = magnitudes.size(); i-- > 0; ++place) {
        keys[place] = static_cast<long>(std::uint64_t{0} - magnitudes[i]);
        index[place] = negativeIndex[i];
    }
    for (std::size_t i = 0; i < nonNegative.size(); ++i, ++place) {
        keys[place] = static_cast<long>(nonNegative[i]);
        index[place] = nonNegativeIndex[i];
    }
}

namespace {

// Unsigned arithmetic, so that overflow wraps instead of being undefined.
std::uint64_t powWrapping(std::uint64_t base, long e) {
    if (e == 0) return 1;
    // Halving the exponent needs about log2(e) levels. For e = 5 the results on the way back are
    // base, base^2 and base^4 * base, the odd exponents adding the extra factor.
    std::uint64_t r = powWrapping(base, e / 2);
    r = r * r;
    if (e % 2 != 0) r = r * base;
    return r;
}

}  // namespace

long powInt(long base, long e) {
    return static_cast<long>(powWrapping(static_cast<std::uint64_t>(base), e));
}

double powReal(long e, double x) {
    if (e == 0) return 1.0;
    double r = powReal(e / 2, x);
    r = r * r;
    if (e % 2 != 0) r = r * x;
    return r;
}

void IndexPermutation::init(int n) {
    size = n;
    identity.resize(n);
    order.resize(n);
    for (int i = 0; i < n; ++i) {
        identity[i] = i;
        order[i] = i;
    }
}

void IndexPermutation::release() {
    size = 0;
    identity = {};
    order = {};
}

void IndexPermutation::shuffle() {
    // The last place has nothing left to swap with. The shuffle starts from the current order, not
    // from identity, so its result also depends on earlier shuffles.
    for (int i = 0; i + 1 < size; ++i) {
        const int j = randomIntBetween(i, size - 1);
        std::swap(order[i], order[j]);
    }
}

void RandomSubset::init(int totalItems, int subsetSize) {
    total = totalItems;
    size = subsetSize;
    chosen.clear();
    if (size > 0) {
        chosen.resize(size);
        for (int i = 0; i < size; ++i) chosen[i] = i;
    }
    // A negative total gives an empty work list instead of a huge size after conversion to
    // unsigned.
    work.assign(std::max(total, 0), 0);
}

void RandomSubset::release() {
    total = 0;
    size = 0;
    chosen = {};
    work = {};
}

void RandomSubset::draw() {
    // work still holds the mask of the previous draw, so the items are listed afresh.
    for (int x = 0; x < total; ++x) work[x] = x;
    for (int i = 0; i < size; ++i) {
        // Each draw picks among the items not yet taken, so no item comes twice; the last
        // remaining item needs no draw. With total 4 and size 2, draws 2 and 1 choose items 2 and
        // 1, giving the mask 0 1 1 0 and the members 1 2.
        const int j = i < total - 1 ? randomIntBetween(i, total - 1) : i;
        std::swap(work[i], work[j]);
        chosen[i] = work[i];
    }
    // Turn work into the membership mask and list the members in increasing
    // order, so that the subset does not depend on the order of the draws.
    std::fill(work.begin(), work.end(), 0);
    for (int k = 0; k < size; ++k) work[chosen[k]] = 1;
    int k = 0;
    for (int x = 0; x < total; ++x) {
        if (work[x] == 1) chosen[k++] = x;
    }
}

}  // namespace Nevora_Impl
