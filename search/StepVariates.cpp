#include "search/StepVariates.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include <boost/random/normal_distribution.hpp>

namespace Nevora_Impl {

namespace {

constexpr int largestSeed = 100000;

// The variate of a fresh generator seeded with `seed`: what the table keeps.
double computeVariate(int seed) {
    SeededStream stream(static_cast<std::uint32_t>(seed));
    boost::random::normal_distribution<double> normal;
    return normal(stream);
}

}  // namespace

double stepNormalVariate(int seed) {
    if (seed < 1 || seed > largestSeed) return computeVariate(seed);
    // NaN marks a seed not computed yet (a variate is never NaN). Threads
    // call into the module one at a time, each holding the interpreter lock,
    // and an entry once made never changes, so every thread shares the table.
    static const std::unique_ptr<double[]> table = [] {
        std::unique_ptr<double[]> entries(new double[largestSeed + 1]);
        for (int k = 0; k <= largestSeed; ++k) entries[k] = std::numeric_limits<double>::quiet_NaN();
        return entries;
    }();
    double& entry = table[seed];
    if (std::isnan(entry)) entry = computeVariate(seed);
    return entry;
}

}  // namespace Nevora_Impl
