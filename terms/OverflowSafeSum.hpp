#pragma once

#include "core/Cancellation.hpp"
#include "core/Value.hpp"

// Running sums of the aggregates that must not wrap: a sum or difference of
// two integral values whose exact result has no long continues as a double,
// like the squares of terms/OverflowSafe.hpp. Flags are ORed as in the Value
// operations; a bool operand counts as 0 or 1 and gives a long.
namespace Nevora_Impl {

// acc += x.
void addOrDouble(DataStructures::Value& acc, const DataStructures::Value& x);

// a - b.
inline DataStructures::Value differenceOrDouble(const DataStructures::Value& a, const DataStructures::Value& b) {
    DataStructures::Value d;
    long exact;
    if (!a.isDouble() && !b.isDouble() && !__builtin_sub_overflow(a.toLong(), b.toLong(), &exact))
        d = DataStructures::Value(exact);
    else
        d = DataStructures::Value(a.toDouble() - b.toDouble());
    d.undefined = (a.undefined == 1 || b.undefined == 1) ? 1 : 0;
    return d;
}

// addOrDouble with a ledger where acc or x is not a double.
void addMixedOrDouble(DataStructures::Value& acc, const DataStructures::Value& x, RoundingLedger& ledger);

// acc += x for two longs whose sum stays a long: exact, so nothing to note.
// False, doing nothing, otherwise.
inline bool addLongs(DataStructures::Value& acc, const DataStructures::Value& x) {
    long sum;
    if (!acc.isLong() || !x.isLong() || __builtin_add_overflow(acc.heldLong(), x.heldLong(), &sum)) return false;
    acc.setLong(sum);
    if (x.undefined == 1) acc.undefined = 1;
    return true;
}

// The operations of RoundingLedger in this arithmetic, noted in `ledger`:
// acc += x, acc -= x and acc += now - before. Recounts add thousands of
// elements through addOrDouble: between two doubles, where both arithmetics
// agree, it is the ledger's own step, inline.
inline void addOrDouble(DataStructures::Value& acc, const DataStructures::Value& x, RoundingLedger& ledger) {
    if (acc.isDouble() && x.isDouble())
        ledger.add(acc, x);
    else if (!addLongs(acc, x))
        addMixedOrDouble(acc, x, ledger);
}
void subtractOrDouble(DataStructures::Value& acc, const DataStructures::Value& x, RoundingLedger& ledger);
void replaceMixedOrDouble(DataStructures::Value& acc, const DataStructures::Value& now,
                          const DataStructures::Value& before, RoundingLedger& ledger);
// The common cases inline: three longs whose difference and sum stay longs
// (exact), and three doubles (the ledger's own step).
inline void replaceOrDouble(DataStructures::Value& acc, const DataStructures::Value& now,
                            const DataStructures::Value& before, RoundingLedger& ledger) {
    long d;
    long sum;
    if (acc.isLong() && now.isLong() && before.isLong() &&
        !__builtin_sub_overflow(now.heldLong(), before.heldLong(), &d) &&
        !__builtin_add_overflow(acc.heldLong(), d, &sum)) {
        acc.setLong(sum);
        if (now.undefined == 1 || before.undefined == 1) acc.undefined = 1;
        return;
    }
    if (!ledger.replaceDoubles(acc, now, before)) replaceMixedOrDouble(acc, now, before, ledger);
}

// The exact sum of integral values, whatever their order: a long when it fits,
// else the nearest double. A running sum of longs that left the long range
// on the way is a double, though its value may be back within the range and
// a fresh sum in another order would be a long: it is recounted with this.
class WideSum {
public:
    void add(const DataStructures::Value& x) {
        sum_ += x.toLong();
        if (x.undefined == 1) flag_ = 1;
    }
    DataStructures::Value value() const;

private:
    __int128 sum_ = 0;
    int flag_ = 0;
};

// 1 when a contribution is a double, else 0: what a running sum counts to
// tell that all its contributions are integral.
inline int doubleCount(const DataStructures::Value& x) { return x.isDouble() ? 1 : 0; }

// acc := max(acc, 0) in acc's own kind (a negative long becomes long 0, a
// negative double 0.0); the flag stays. Removes the negative drift that
// rounding leaves in incremental sums of non-negative contributions.
void clampAtZero(DataStructures::Value& acc);

}  // namespace Nevora_Impl
