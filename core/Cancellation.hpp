#pragma once

#include <cmath>

#include "core/Value.hpp"

// Guards of running sums against cancellation. A sum kept up to date from
// differences loses the digits of its small items when a large value leaves
// it, and a spread taken as the mean square minus the squared mean loses the
// digits of a small spread under a large mean. Both give values that a fresh
// computation does not; these guards say when to recount, and compute spreads
// from sums around a shift taken from the data, the same way for the
// aggregates over terms and for those over scenario samples.
namespace Nevora_Impl {

// A recount is due when a result is this many times smaller than what
// cancelled in it: the result then carries an error of up to about 2^-32 of
// itself.
inline constexpr double digitLossRatio = 1048576.0;  // 2^20

// The largest magnitude that entered or left a running sum since its last
// update: 1e30 + 1 + 2, then the 1e30 leaving, gives 0 where a recount gives
// 3. An integral total is exact and never needs a recount.
class MovedMagnitude {
public:
    void note(const DataStructures::Value& x) {
        const double m = std::fabs(x.toDouble());
        if (m > largest_) largest_ = m;
    }
    // Whether `total`, after taking in the noted values, may have lost digits
    // that a recount keeps (at a total of 0, any digit at all).
    bool lostDigits(const DataStructures::Value& total) const {
        return total.isDouble() && largest_ > digitLossRatio * std::fabs(total.doubleRef());
    }
    void clear() { largest_ = 0.0; }

private:
    double largest_ = 0.0;
};

// Spreads of n data from their deviations from a shift K that is one of the
// data (the first finite one): S1 = sum of (x - K), S2 = sum of (x - K)^2.
// Around a datum both sums stay of the order of the spread, so a constant has
// spread exactly 0 and a small spread keeps its digits under a large mean.
// Results are doubles carrying the flags of S1 and S2, never below 0.

// Whether x can be the shift: a NaN or infinite shift would turn every
// deviation into one.
inline bool canShift(const DataStructures::Value& x) { return x.isFinite(); }
// x as a shift: kind and number, defined.
inline DataStructures::Value asShift(const DataStructures::Value& x) { return DataStructures::withFlag(x, 0); }

// (1/n) S2 - (S1/n)^2; n >= 1.
DataStructures::Value populationVariance(const DataStructures::Value& s1, const DataStructures::Value& s2, long n);
// (S2 - S1^2/n) / (n - 1); n >= 2.
DataStructures::Value sampleVariance(const DataStructures::Value& s1, const DataStructures::Value& s2, long n);
// Whether sums kept up to date from differences may have lost the digits of
// the spread: the mean square deviation from the shift is more than
// digitLossRatio times the variance, because the data left the shift far
// behind against their spread (or the spread is 0 and the data are not at
// the shift). A recount around a new shift restores them.
bool spreadLostDigits(const DataStructures::Value& s1, const DataStructures::Value& s2, long n);

}  // namespace Nevora_Impl
