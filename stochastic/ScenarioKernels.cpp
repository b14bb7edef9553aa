/*
 * Computes the aggregates over the samples of one store. The plain kernels fold the samples in a
 * single pass, except the spread kernels, which first build shifted sums and then take a variance
 * from them. Quantile and conditional value at risk work on a copy of the samples as doubles,
 * because the selection reorders its input and the store must keep its order. scenarioKernel maps
 * an aggregate code to a plain kernel through a table checked at compile time; the ranked and
 * threshold kernels are not in it, as their signatures differ.
 */
#include "stochastic/ScenarioKernels.hpp"

#include <cmath>
#include <numeric>
#include <vector>

#include "core/AggregateKinds.hpp"
#include "core/Cancellation.hpp"
#include "core/SortRoutines.hpp"
#include "stochastic/ThresholdIndex.hpp"

using DataStructures::Value;

namespace Nevora_Impl {
namespace {

Value undefinedValue(Value v) {
    v.undefined = 1;
    return v;
}

// The sample that wins under `better`, starting from `start`; the start
// marked undefined when no sample wins over it.
template <typename Better>
Value extreme(const StochasticStore& store, double start, Better better) {
    // The start is only a bound to beat. With samples 3, 7, 7 under "greater", best goes from
    // -1e20 to 3 to the first 7, and the second 7 does not replace it. The separate flag records
    // that a sample won, so best need not be compared with the start afterwards.
    Value best(start);
    bool replaced = false;
    for (const Value& x : store.samples)
        if (better(x, best)) {
            best = x;
            replaced = true;
        }
    return replaced ? best : undefinedValue(best);
}

Value sumOf(const StochasticStore& store) {
    // The sum starts from the integer 0, not 0.0, so that integer samples are added exactly; the
    // mean becomes a double only through its divisor.
    Value sum(0L);
    for (const Value& x : store.samples) sum = sum + x;
    return sum;
}

Value countAsDouble(const StochasticStore& store) { return Value(static_cast<double>(store.samples.size())); }

// The sums of the deviations of the samples from the first finite one, and
// of their squares, from which the spreads are taken (core/Cancellation.hpp),
// summed as the dispersion aggregates over the scenario terms sum them.
struct ShiftedSums {
    DataStructures::Value s1{0L};
    DataStructures::Value s2{0L};
    long n;

    // Subtracting a common shift keeps large, close samples from losing their differences when
    // squared. For 1000001 and 1000003 the shift is 1000001, the deviations are 0 and 2, and the
    // sums are 2 and 4, giving a population variance of 4/2 - (2/2)^2 = 1. When no sample can
    // serve as shift it stays 0 and the plain sums are formed.
    explicit ShiftedSums(const StochasticStore& store) : n(static_cast<long>(store.samples.size())) {
        Value shift(0L);
        for (const Value& x : store.samples)
            if (canShift(x)) {
                shift = asShift(x);
                break;
            }
        RoundingLedger s1Ledger;
        RoundingLedger s2Ledger;
        for (const Value& x : store.samples) {
            const Value d = x - shift;
            s1Ledger.add(s1, d);
            s2Ledger.add(s2, d.squared());
        }
        s1Ledger.settle(s1);
        s2Ledger.settle(s2);
    }
};

// The samples as doubles, negated for `largest`, so that the k smallest of
// the copy are the k extreme samples asked for.
std::vector<double> rankedCopy(const StochasticStore& store, bool largest) {
    std::vector<double> values;
    values.reserve(store.samples.size());
    for (const Value& x : store.samples) values.push_back(largest ? -x.toDouble() : x.toDouble());
    return values;
}

}  // namespace

Value scenarioMaxKernel(const StochasticStore& store) {
    return extreme(store, -1e20, [](const Value& x, const Value& best) { return x > best; });
}

Value scenarioMinKernel(const StochasticStore& store) {
    return extreme(store, 1e20, [](const Value& x, const Value& best) { return x < best; });
}

Value scenarioMeanKernel(const StochasticStore& store) {
    // Without this return the division by a zero count would give an undefined value instead of
    // the integer 0.
    if (store.samples.empty()) return Value(0L);
    return sumOf(store) / countAsDouble(store);
}

Value scenarioAverageAbsoluteKernel(const StochasticStore& store) {
    Value sum(0.0);
    for (const Value& x : store.samples) sum = sum + x.absolute();
    // An empty store divides by 0.0 here, which Value answers with an undefined result.
    return sum / countAsDouble(store);
}

Value scenarioRmsvKernel(const StochasticStore& store) {
    Value sum(0.0);
    for (const Value& x : store.samples) sum = sum + x.squared();
    return (sum / countAsDouble(store)).squareRoot();
}

Value scenarioGeometricMeanKernel(const StochasticStore& store) {
    Value sum(0.0);
    for (const Value& x : store.samples) {
        const double d = x.toDouble();
        // A sample below 1e-7 has no usable logarithm, so it contributes the finite -1e8 with the
        // undefined flag set, and the flag travels through the sum. For samples 2 and 8 the terms
        // are about 0.693 and 2.079, their mean is 1.386, and its exponential is 4.
        Value term(d < 1e-7 ? -1 / 1e-8 : std::log(d));
        if (d < 1e-7 || x.isUndefined()) term.undefined = 1;
        sum = sum + term;
    }
    const Value m = sum / countAsDouble(store);
    // Going through a double drops the flag, so it is copied over from the mean on the next step.
    Value result(std::exp(m.toDouble()));
    result.undefined = m.undefined;
    return result;
}

Value scenarioOrKernel(const StochasticStore& store) {
    for (const Value& x : store.samples)
        if (x.toBool()) return Value(true);
    return Value(false);
}

Value scenarioStdevKernel(const StochasticStore& store) {
    if (store.samples.size() < 2) return Value(0L);
    const ShiftedSums sums(store);
    return populationVariance(sums.s1, sums.s2, sums.n).squareRoot();
}

Value scenarioVarianceKernel(const StochasticStore& store) {
    if (store.samples.size() < 2) return Value(0L);
    const ShiftedSums sums(store);
    return populationVariance(sums.s1, sums.s2, sums.n);
}

Value scenarioSampleVarianceKernel(const StochasticStore& store) {
    if (store.samples.size() < 2) return Value(0L);
    const ShiftedSums sums(store);
    return sampleVariance(sums.s1, sums.s2, sums.n);
}

namespace {

struct KernelEntry {
    Nevora::AggregatorType code;
    ScenarioKernel kernel;
};

// The kernel of each kind over scenarios, in the order of core/AggregateKinds.hpp.
constexpr KernelEntry kernels[] = {
    {Nevora::Max, scenarioMaxKernel},
    {Nevora::Mean, scenarioMeanKernel},
    {Nevora::Min, scenarioMinKernel},
    {Nevora::Average_Absolute_Value, scenarioAverageAbsoluteKernel},
    {Nevora::RMSV, scenarioRmsvKernel},
    {Nevora::Or, scenarioOrKernel},
    {Nevora::Sample_Variance, scenarioSampleVarianceKernel},
    {Nevora::Geometric_Mean, scenarioGeometricMeanKernel},
    {Nevora::STDEV, scenarioStdevKernel},
    {Nevora::Variance, scenarioVarianceKernel},
};
// Adding or reordering a kind without the matching table entry stops the build here.
static_assert(Nevora::followsScenarioKinds(kernels),
              "one kernel per kind over scenarios, in the order of the kinds");

}  // namespace

ScenarioKernel scenarioKernel(unsigned code) {
    for (const KernelEntry& entry : kernels)
        if (static_cast<unsigned>(entry.code) == code) return entry.kernel;
    return nullptr;
}

// An empty store cannot occur when the stochastic evaluation runs a ranked
// kernel (its stage's samples are complete); the selection would read before
// the first element, so it answers an undefined 0 instead.
Value scenarioQuantileKernel(int rank, const StochasticStore& store, bool largest) {
    const int n = static_cast<int>(store.samples.size());
    if (n == 0) return undefinedValue(Value(0L));
    // With 5 samples, rank 7 becomes 4 and rank -2 becomes 0, so the selection stays inside the
    // array.
    const int k = rank < 0 ? 0 : (rank > n - 1 ? n - 1 : rank);
    std::vector<double> values = rankedCopy(store, largest);
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    int selected = 0;
    // The negation made in the copy is undone on return. For samples 4, 9, 1 with `largest` and
    // rank 0, the copy holds -4, -9, -1, the smallest is -9, and the answer is 9.
    const double x = quickSelectWithIndex(values.data(), n - 1, k, order.data(), selected);
    return Value(largest ? -x : x);
}

Value scenarioCvarKernel(int rank, const StochasticStore& store, bool largest) {
    const int n = static_cast<int>(store.samples.size());
    if (n == 0) return undefinedValue(Value(0L));
    // The order of the two bounds matters: raising to 1 comes first, so a single sample ends with
    // k = 0 and the mean is that sample. Lowering first would leave k = 1 and read past the end.
    int k = rank < 1 ? 1 : rank;
    if (k >= n) k = n - 1;
    std::vector<double> values = rankedCopy(store, largest);
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    int selected = 0;
    // Called for its rearrangement, not its return value: afterwards positions 0 to k hold the k +
    // 1 smallest values, in no particular order, which is enough for a sum. For samples 5, 1, 3, 2
    // and rank 1 these are 1 and 2, mean 1.5; with `largest` they are -5 and -3, and the answer is
    // 4.
    quickSelectWithIndex(values.data(), n - 1, k, order.data(), selected);
    double sum = 0;
    for (int i = 0; i <= k; ++i) sum += values[i];
    const double mean = sum / (k + 1);
    return Value(largest ? -mean : mean);
}

Value scenarioThresholdKernel(const Value& threshold, const StochasticStore& store, int comparison) {
    long count = 0;
    for (const Value& x : store.samples)
        if (thresholdMatches(x, threshold, comparison)) ++count;
    // Both operands are integral, so the division decides between an integer and a double: 4 of 4
    // gives 1, while 1 of 4 gives 0.25.
    return Value(count) / Value(static_cast<long>(store.samples.size()));
}

}  // namespace Nevora_Impl
