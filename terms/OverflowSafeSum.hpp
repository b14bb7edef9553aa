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
DataStructures::Value differenceOrDouble(const DataStructures::Value& a, const DataStructures::Value& b);

// The operations of RoundingLedger in this arithmetic, noted in `ledger`:
// acc += x, acc -= x and acc += now - before.
void addOrDouble(DataStructures::Value& acc, const DataStructures::Value& x, RoundingLedger& ledger);
void subtractOrDouble(DataStructures::Value& acc, const DataStructures::Value& x, RoundingLedger& ledger);
void replaceOrDouble(DataStructures::Value& acc, const DataStructures::Value& now, const DataStructures::Value& before,
                     RoundingLedger& ledger);

// acc := max(acc, 0) in acc's own kind (a negative long becomes long 0, a
// negative double 0.0); the flag stays. Removes the negative drift that
// rounding leaves in incremental sums of non-negative contributions.
void clampAtZero(DataStructures::Value& acc);

}  // namespace Nevora_Impl
