/*
 * Sorts a drawn sample and deals it out so that each complete block of scenarios holds one value
 * per stratum. stratifiedPositions does this on sorted positions alone: it fills a work array
 * stratum by stratum, then shuffles within each block and within the tail. The typed functions
 * sort their samples first and then look the positions up in arrangeSorted. The order of the
 * shuffles is part of the result, since each one advances the shared generator.
 */
#include "stochastic/StratifiedArrangement.hpp"

#include <algorithm>
#include <cmath>

#include "core/Sorting.hpp"

namespace Nevora_Impl {
namespace {

// 0 = b[0] < ... < b[parts] = total (up to rounding): b[i] is i * total / parts
// rounded to the nearest integer, halves away from zero.
std::vector<int> boundaries(int total, int parts) {
    // For total 10 and 4 parts the width is 2.5 and the boundaries are 0, 3, 5, 8, 10, so the
    // strata hold 3, 2, 3 and 2 values.
    const double width = static_cast<double>(total) / parts;
    std::vector<int> b(parts + 1, 0);
    for (int i = 1; i <= parts; ++i) b[i] = static_cast<int>(std::lround(i * width));
    return b;
}

// A fresh random permutation of 0..m-1 from globalGenerator.
const std::vector<int>& shuffled(IndexPermutation& p, int m) {
    // The returned reference points into p, so the next call with the same p overwrites it; a
    // permutation must be used up before another is drawn.
    p.init(m);
    p.shuffle();
    return p.order;
}

template <typename T>
std::vector<T> arrangeSorted(const std::vector<T>& sorted, int count, int scenarioCount) {
    const std::vector<int> positions =
        stratifiedPositions(static_cast<int>(sorted.size()), count, scenarioCount);
    std::vector<T> out(positions.size(), T{});
    for (std::size_t i = 0; i < positions.size(); ++i)
        if (positions[i] >= 0) out[i] = sorted[positions[i]];
    return out;
}

}  // namespace

std::vector<int> stratifiedPositions(int n, int a, int scenarioCount) {
    if (n < 0) n = 0;
    if (a <= 0) a = n;
    const int A = std::max(scenarioCount, 1);
    std::vector<int> work(a, -1);
    std::vector<int> out(a, -1);

    const std::vector<int> B = boundaries(n, A);
    int blocks = static_cast<int>(std::floor(static_cast<double>(n) / A));
    IndexPermutation p;

    if (n <= a) {
        // With n = a = 10 and A = 4 there are 2 complete blocks and the tail starts at 8. Strata 0
        // and 2 have a third value each, which go to positions 8 and 9. When a exceeds n, the
        // positions left over keep -1.
        int tail = blocks * A;
        for (int j = 0; j < A; ++j) {
            const int size = B[j + 1] - B[j];
            const std::vector<int>& P = shuffled(p, size);
            for (int k = 0; k < blocks; ++k) work[j + k * A] = B[j] + P[k];
            if (size > blocks) work[tail++] = B[j] + P[blocks];
        }
    } else {
        const std::vector<int> C = boundaries(a, A);
        blocks = static_cast<int>(std::floor(static_cast<double>(a) / A));
        int tail = blocks * A;
        for (int j = 0; j < A; ++j) {
            const int size = B[j + 1] - B[j];
            const int wanted = C[j + 1] - C[j];
            const std::vector<int>& P = shuffled(p, std::max(size, wanted));
            // Picks count down from the stratum's last position. They cannot fall below 0: since n
            // > a, B[j + 1] is at least C[j + 1], which is at least the number wanted.
            const int top = B[j + 1] - 1;
            for (int k = 0; k < blocks; ++k) work[j + k * A] = top - P[k];
            if (wanted > blocks) work[tail++] = top - P[blocks];
        }
    }

    // Until here column i of a block belongs to stratum i. Shuffling each block separately breaks
    // that link and keeps one value per stratum in the block.
    for (int b = 0; b < blocks; ++b) {
        const std::vector<int>& P = shuffled(p, A);
        for (int i = 0; i < A; ++i) out[b * A + i] = work[b * A + P[i]];
    }
    // The tail is shorter than a block unless fewer values were drawn than wanted; any -1 entries
    // are mixed in with its values.
    const int filled = blocks * A;
    if (filled < a) {
        const std::vector<int>& P = shuffled(p, a - filled);
        for (int i = 0; i < a - filled; ++i) out[filled + i] = work[filled + P[i]];
    }
    return out;
}

std::vector<double> stratifyDoubleSamples(std::vector<double>& samples, int count, int scenarioCount) {
    // NaN is unordered under <, and a sort given an inconsistent order may
    // run past the end of the range; NaNs (from a user's sampler) go last.
    const auto numbers = std::partition(samples.begin(), samples.end(), [](double x) { return !std::isnan(x); });
    // Only the numbers are sorted; the NaNs stay behind them and so fall into the highest strata.
    std::sort(samples.begin(), numbers);
    return arrangeSorted(samples, count, scenarioCount);
}

std::vector<long> stratifyLongSamples(std::vector<long>& samples, int count, int scenarioCount) {
    std::sort(samples.begin(), samples.end());
    return arrangeSorted(samples, count, scenarioCount);
}

std::vector<bool> stratifyBoolSamples(std::vector<bool>& samples, int count, int scenarioCount) {
    // A bit vector sorts by counting: the falses, then the trues.
    const auto trues = std::count(samples.begin(), samples.end(), true);
    const auto falses = static_cast<std::ptrdiff_t>(samples.size()) - trues;
    std::fill(samples.begin(), samples.begin() + falses, false);
    std::fill(samples.begin() + falses, samples.end(), true);
    return arrangeSorted(samples, count, scenarioCount);
}

}  // namespace Nevora_Impl
