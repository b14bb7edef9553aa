/*
 * Maintains sums that move from long to double on overflow, and reports to a ledger the steps that
 * may cost precision. Removing or replacing an element is reduced to adding a negation or a
 * difference. WideSum instead accumulates in 128 bits and picks the kind only when read.
 */
#include "terms/OverflowSafeSum.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

void addOrDouble(Value& acc, const Value& x) {
    // Set before the early return, so an undefined operand marks the sum on both paths.
    if (x.undefined == 1) acc.undefined = 1;
    if (!acc.isDouble() && !x.isDouble()) {
        long sum;
        if (!__builtin_add_overflow(acc.toLong(), x.toLong(), &sum)) {
            acc.setLong(sum);
            return;
        }
    }
    // Also reached when two longs overflow: LONG_MAX plus 1 becomes 2^63.
    acc.setDouble(acc.toDouble() + x.toDouble());
}

void addMixedOrDouble(Value& acc, const Value& x, RoundingLedger& ledger) {
    // An exact zero needs no ledger entry, but its undefined flag must still reach the sum.
    if (RoundingLedger::isExactZero(x)) {
        addOrDouble(acc, x);
        return;
    }
    // The ledger needs the old sum, which the addition overwrites.
    const Value before = acc;
    addOrDouble(acc, x);
    ledger.noteSum(before, x, acc);
    // Two integral operands with a double result can only mean that the long addition overflowed.
    if (acc.isDouble() && !before.isDouble() && !x.isDouble()) ledger.noteLeftLongRange();
}

void subtractOrDouble(Value& acc, const Value& x, RoundingLedger& ledger) {
    const Value negated = differenceOrDouble(Value(0L), x);
    if (negated.isDouble() && !x.isDouble()) ledger.noteLeftLongRange();
    addOrDouble(acc, negated, ledger);
}

void replaceMixedOrDouble(Value& acc, const Value& now, const Value& before, RoundingLedger& ledger) {
    // One addition replaces an element: with sum 10 and a change from 3 to 5, the difference 2
    // gives 12.
    const Value d = differenceOrDouble(now, before);
    ledger.noteDifference(now, before, d);
    if (d.isDouble() && !now.isDouble() && !before.isDouble()) ledger.noteLeftLongRange();
    addOrDouble(acc, d, ledger);
}

Value WideSum::value() const {
    constexpr __int128 low = -(static_cast<__int128>(1) << 63);
    constexpr __int128 high = (static_cast<__int128>(1) << 63) - 1;
    // A sum that passed LONG_MAX and came back is delivered as an exact long again.
    const Value v = sum_ >= low && sum_ <= high ? Value(static_cast<long>(sum_)) : Value(static_cast<double>(sum_));
    return DataStructures::withFlag(v, flag_);
}

void clampAtZero(Value& acc) {
    if (acc.isDouble()) {
        if (acc.doubleRef() < 0.0) acc.setDouble(0.0);
    } else if (acc.toLong() < 0) {
        acc.setLong(0);
    }
}

}  // namespace Nevora_Impl
