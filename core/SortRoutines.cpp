#include "core/SortRoutines.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core/Random.hpp"
#include "core/Sorting.hpp"

namespace Nevora_Impl {

void radixSortWithIndex(int n, std::uint64_t keys[], int order[]) {
    if (n <= 0) return;
    // digits[i] >> (8 * pass) of each key, kept alongside so that the test for
    // remaining high bytes costs nothing extra.
    std::vector<std::uint64_t> digits(keys, keys + n);
    std::vector<std::uint64_t> scratchKeys(n), scratchDigits(n);
    std::vector<int> scratchOrder(n);
    bool bytesLeft = true;
    while (bytesLeft) {
        std::array<int, 256> counter{};
        for (int i = 0; i < n; ++i) ++counter[digits[i] & 0xFF];
        for (int b = 1; b < 256; ++b) counter[b] += counter[b - 1];
        std::copy(keys, keys + n, scratchKeys.begin());
        std::copy(order, order + n, scratchOrder.begin());
        scratchDigits.swap(digits);
        bytesLeft = false;
        // Filling each bucket from its end while scanning backwards keeps
        // equal digits in input order.
        for (int i = n - 1; i >= 0; --i) {
            const std::uint64_t digit = scratchDigits[i];
            const int p = --counter[digit & 0xFF];
            const std::uint64_t shifted = digit >> 8;
            digits[p] = shifted;
            keys[p] = scratchKeys[i];
            order[p] = scratchOrder[i];
            if (shifted != 0) bytesLeft = true;
        }
    }
}

double quickSelectWithIndex(double values[], int last, int k, int order[], int& selected) {
    int lo = 0;
    int hi = last;
    // A floor of the range: no entry of lo..hi is smaller than it. Once a partition has sent the search to
    // the right of its pivot, that pivot is one. A later pivot equal to the floor (or NaN, which nothing is
    // smaller than) finds no smaller entry, so its partition only moves the pivot to the front: that round
    // is done in constant time, with the same draw and the same swaps as the full scan. Without this, a
    // range of tied values shrinks by one entry per full scan, quadratic time over ties.
    bool floorKnown = false;
    double floor = 0.0;
    for (;;) {
        const int p = lo < hi ? randomIntBetween(lo, hi) : lo;
        std::swap(values[p], values[hi]);
        std::swap(order[p], order[hi]);
        const double pivot = values[hi];
        int m;
        if (pivot != pivot || (floorKnown && pivot == floor)) {
            std::swap(values[lo], values[hi]);
            std::swap(order[lo], order[hi]);
            m = lo;
        } else {
            m = partitionWithIndex(values, lo, hi, order);
        }
        if (m == k) {
            selected = order[k];
            return values[k];
        }
        if (m < k) {
            lo = m + 1;
            if (pivot == pivot) {
                floorKnown = true;
                floor = pivot;
            }
        } else {
            hi = m - 1;
        }
    }
}

}  // namespace Nevora_Impl
