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

// Rounding errors matter when they exceed this fraction of what they are
// errors of (2^-32): a recount then restores the digits.
inline constexpr double roundingTolerance = 1.0 / 4294967296.0;

// The exact rounding error of the double sum s = a + b (s - (a + b) taken
// with the opposite sign): the two-sum of Knuth.
inline double roundingError(double a, double b, double s) {
    const double bVirtual = s - a;
    return (a - (s - bVirtual)) + (b - bVirtual);
}

// What a long loses on its way to a double: x - double(x), exact (0 within
// 2^53 in magnitude, at most 2^10 at the ends of the long range).
inline double conversionError(const DataStructures::Value& x) {
    if (!x.isLong()) return 0.0;
    const long n = x.toLong();
    constexpr long exactRange = 1L << 53;
    if (n >= -exactRange && n <= exactRange) return 0.0;
    return static_cast<double>(static_cast<__int128>(n) - static_cast<__int128>(static_cast<double>(n)));
}

// The rounding errors in a running total, its recount included, summed
// exactly enough to tell when they matter: the recount 1e30 + 1 + 2 records an
// error of 3, and when the 1e30 leaves, the total 0 is 3 away from a recount.
// Integral arithmetic, and doubles whose sums are exact (integers, halves),
// record nothing, so totals that lose no digits are never recounted and keep
// their bits. Errors matter when they exceed 2^-32 of the total.
//
// A recount clears the ledger, adds its elements through it, then calls
// settle (which may carry the recount's own errors into the total); an update
// replaces changed elements, and adds or subtracts switched ones through a
// pending field, which it then adds.
class RoundingLedger {
public:
    // An integral 0, defined (an empty pending field): adding it is exact.
    static bool isExactZero(const DataStructures::Value& x) {
        return x.isLong() && x.toDouble() == 0.0 && x.undefined != 1;
    }

    // r = a + b was computed (in double when r is a double); a long operand
    // beyond 2^53 loses digits on its way there too.
    void noteSum(const DataStructures::Value& a, const DataStructures::Value& b, const DataStructures::Value& r) {
        if (!r.isDouble()) return;
        noteLost(roundingError(a.toDouble(), b.toDouble(), r.toDouble()));
        noteLost(conversionError(a));
        noteLost(conversionError(b));
    }
    // r = a - b was computed.
    void noteDifference(const DataStructures::Value& a, const DataStructures::Value& b,
                        const DataStructures::Value& r) {
        if (!r.isDouble()) return;
        noteLost(roundingError(a.toDouble(), -b.toDouble(), r.toDouble()));
        noteLost(conversionError(a));
        noteLost(-conversionError(b));
    }

    // The Value operations, noted: acc += x (for a pending field, or an
    // element that enters), acc -= x (an element that leaves), and
    // acc += now - before (an element that changed).
    void add(DataStructures::Value& acc, const DataStructures::Value& x) {
        if (isExactZero(x)) {
            acc += x;
            return;
        }
        if (acc.isDouble() && x.isDouble()) {
            // The common case, with the result of the Value operation.
            const double t = acc.toDouble();
            const double v = x.toDouble();
            const double sum = t + v;
            noteLost(roundingError(t, v, sum));
            acc.setDouble(sum);
            if (x.undefined == 1) acc.undefined = 1;
            return;
        }
        const DataStructures::Value before = acc;
        acc += x;
        noteSum(before, x, acc);
    }
    void subtract(DataStructures::Value& acc, const DataStructures::Value& x) {
        const DataStructures::Value before = acc;
        acc -= x;
        noteDifference(before, x, acc);
    }
    void replace(DataStructures::Value& acc, const DataStructures::Value& now, const DataStructures::Value& before) {
        if (replaceDoubles(acc, now, before)) return;
        const DataStructures::Value d = now - before;
        noteDifference(now, before, d);
        add(acc, d);
    }
    // The common case of replace in double arithmetic, with the same result
    // as the Value operations; false, doing nothing, for other kinds.
    bool replaceDoubles(DataStructures::Value& acc, const DataStructures::Value& now,
                        const DataStructures::Value& before) {
        if (!acc.isDouble() || !now.isDouble() || !before.isDouble()) return false;
        const double a = now.toDouble();
        const double b = before.toDouble();
        const double t = acc.toDouble();
        const double d = a - b;
        const double sum = t + d;
        noteLost(roundingError(a, -b, d));
        noteLost(roundingError(t, d, sum));
        acc.setDouble(sum);
        if (now.undefined == 1 || before.undefined == 1) acc.undefined = 1;
        return true;
    }

    // Whether the errors noted are more than 2^-32 of `total` (at a total of
    // 0, any error at all): a recount then restores the digits. What the
    // ledger could not keep (dropped) counts at its full size, since the
    // errors are known only to within it.
    bool lostDigits(const DataStructures::Value& total) const {
        const double lost = lost_ + lostLow_;
        if (lost == 0.0 && dropped_ == 0.0) return false;
        return std::fabs(lost) + dropped_ > roundingTolerance * std::fabs(total.toDouble());
    }
    // After a recount: its own rounding is kept while it does not matter (a
    // total that shrinks later needs a recount for it), and carried into the
    // total when it does: 1e30 + 2.5 - 1e30 recounts to 0 in that order, and
    // becomes 2.5. The total is then the sum of its elements as exactly as
    // the errors were kept, and an incremental total that kept what a plain
    // recount loses agrees with it.
    void settle(DataStructures::Value& total) {
        if (!total.isDouble() || !lostDigits(total)) return;
        const double t = total.toDouble();
        const double carried = t + lost_;
        const double residual = roundingError(t, lost_, carried) + lostLow_;
        const double corrected = carried + residual;
        lost_ = roundingError(carried, residual, corrected);
        lostLow_ = 0.0;
        total.setDouble(corrected);
    }
    void clear() {
        lost_ = lostLow_ = dropped_ = 0.0;
        leftLongRange_ = false;
    }
    // An integral sum continued as a double because its exact value left the
    // long range (terms/OverflowSafeSum.hpp); cleared with the errors.
    void noteLeftLongRange() { leftLongRange_ = true; }
    bool leftLongRange() const { return leftLongRange_; }
    // The errors noted since the last clear.
    double noted() const { return lost_ + lostLow_; }
    // How far noted() may be from the errors noted: what the ledger itself
    // rounded away (0 while they span less than about 2^106).
    double dropped() const { return dropped_; }

private:
    void noteLost(double e) {
        if (e == 0.0) return;
        const double sum = lost_ + e;
        const double low = roundingError(lost_, e, sum);
        const double lowSum = lostLow_ + low;
        dropped_ += std::fabs(roundingError(lostLow_, low, lowSum));
        lostLow_ = lowSum;
        lost_ = sum;
    }

    // The errors as the unevaluated sum lost_ + lostLow_: a double alone
    // would lose them in turn (the error 1e30 of one step, then -1e30 of the
    // next, would leave nothing of an error 3 noted between).
    double lost_ = 0.0;
    double lostLow_ = 0.0;
    // The pair holds errors that span about 2^106 at most: the error 243 of
    // 1e16 + 243 beside the error of about 1e112 of a square 1e128 entering
    // falls out of lostLow_, and when the square leaves, the pair reads 0
    // where 243 was lost. What falls out is summed here, so that a total
    // that shrinks below it is recounted.
    double dropped_ = 0.0;
    bool leftLongRange_ = false;
};

// A spread is recounted when the data lie this many times farther from the
// shift than their spread (see spreadLostDigits).
inline constexpr double digitLossRatio = 1048576.0;  // 2^20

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
// Whether rounding errors lost1 in S1 and lost2 in S2 (noted since their
// recount) matter against the spread: a spread takes S1^2 / n from S2, so
// n times the variance moves by about lost2 + 2 |S1 / n| lost1, which may be
// large against it though small against S2 (x^4 of 78709 coming and going
// among values of about 30).
bool spreadRoundingMatters(const DataStructures::Value& s1, const DataStructures::Value& s2, long n, double lost1,
                           double lost2);

}  // namespace Nevora_Impl
