#include <gtest/gtest.h>

#include <vector>

#include "core/Cancellation.hpp"
#include "core/Value.hpp"

// When a running total must be recounted, and the spreads around a shift.
namespace {

using DataStructures::Value;
using Nevora_Impl::RoundingLedger;

// A total recounted from `elements` through the ledger.
Value recounted(RoundingLedger& ledger, const std::vector<Value>& elements) {
    Value total(0L);
    ledger.clear();
    for (const Value& x : elements) ledger.add(total, x);
    ledger.settle(total);
    return total;
}

TEST(RoundingLedger, ExactArithmeticNeverAsksForARecount) {
    const std::vector<std::vector<Value>> cases{{Value(1L), Value(-1L), Value(0L)},
                                                {Value(0.5), Value(-0.5), Value(0.25)},
                                                {Value(3e15), Value(1.0), Value(-3e15)}};
    for (const std::vector<Value>& elements : cases) {
        RoundingLedger ledger;
        Value total = recounted(ledger, elements);
        for (const Value& x : elements) {
            ledger.replace(total, Value(0L), x);
            EXPECT_FALSE(ledger.lostDigits(total));
        }
        EXPECT_EQ(total.toDouble(), 0.0);
    }
}

TEST(RoundingLedger, ALargeValueLeavingTakesTheSmallDigitsWithIt) {
    RoundingLedger ledger;
    Value total = recounted(ledger, {Value(1e30), Value(1.0), Value(2.0)});
    EXPECT_FALSE(ledger.lostDigits(total));  // 3 is nothing against 1e30
    ledger.replace(total, Value(0.0), Value(1e30));
    EXPECT_EQ(total.toDouble(), 0.0);
    EXPECT_TRUE(ledger.lostDigits(total));

    // The same through a pending field, as a switched-off element leaves.
    Value pending(0L);
    total = recounted(ledger, {Value(1e30), Value(1.0), Value(2.0)});
    ledger.subtract(pending, Value(1e30));
    ledger.add(total, pending);
    EXPECT_TRUE(ledger.lostDigits(total));
}

// The error of one step can cancel the error of another in a plain double:
// the ledger keeps the small error between them.
TEST(RoundingLedger, ErrorsOfDifferentScalesDoNotCancelEachOther) {
    RoundingLedger ledger;
    Value total = recounted(ledger, {Value(1e12), Value(1e30), Value(1e60), Value(49.0)});
    EXPECT_FALSE(ledger.lostDigits(total));
    ledger.replace(total, Value(0.0), Value(1e30));
    ledger.replace(total, Value(0.0), Value(1e60));
    EXPECT_EQ(total.toDouble(), 0.0);
    EXPECT_TRUE(ledger.lostDigits(total));

    // One change whose difference and whose addition both round.
    total = recounted(ledger, {Value(1e24), Value(1e60)});
    ledger.replace(total, Value(0.01), Value(1e24));
    ledger.subtract(total, Value(1e60));
    EXPECT_EQ(total.toDouble(), 0.0);
    EXPECT_TRUE(ledger.lostDigits(total));
}

// Errors wider apart than the ledger's pair of doubles can hold: those of the
// small items fall out when a square of 1e128 enters, and the pair reads 0
// once it leaves, though the total has lost 243.
TEST(RoundingLedger, ErrorsBeyondThePairsRangeStillAskForARecount) {
    RoundingLedger ledger;
    Value total = recounted(ledger, {Value(81.0), Value(81.0), Value(81.0), Value(1e16), Value(1e64), Value(0.0)});
    ledger.replace(total, Value(1e32), Value(1e16));
    ledger.replace(total, Value(1e128), Value(1e64));
    EXPECT_FALSE(ledger.lostDigits(total));  // nothing against 1e128
    ledger.replace(total, Value(0.0625), Value(1e32));
    ledger.replace(total, Value(0.00390625 * 0.00390625), Value(1e128));
    EXPECT_NE(total.toDouble(), 243.0625 + 0.00390625 * 0.00390625);
    EXPECT_TRUE(ledger.lostDigits(total));

    // Errors within its range lose nothing to it.
    total = recounted(ledger, {Value(0.1), Value(1e16), Value(0.7)});
    ledger.replace(total, Value(3.3), Value(1e16));
    EXPECT_EQ(ledger.dropped(), 0.0);
    EXPECT_TRUE(ledger.lostDigits(total));
}

// A recount that itself cancels carries its errors into the total, so that
// it agrees with an incremental total that kept them.
TEST(RoundingLedger, ARecountThatCancelsCarriesItsErrors) {
    RoundingLedger ledger;
    Value total = recounted(ledger, {Value(1e30), Value(2.5), Value(-1e30)});
    EXPECT_EQ(total.toDouble(), 2.5);
    EXPECT_FALSE(ledger.lostDigits(total));
    ledger.replace(total, Value(4.0), Value(2.5));
    EXPECT_EQ(total.toDouble(), 4.0);
    EXPECT_FALSE(ledger.lostDigits(total));
    EXPECT_EQ(recounted(ledger, {Value(1e30), Value(4.0), Value(-1e30)}).toDouble(), 4.0);
    // 0.1 + 0.2 - 0.3 leaves 5.6e-17 in this order; the doubles sum to 2.8e-17.
    EXPECT_EQ(recounted(ledger, {Value(0.1), Value(0.2), Value(-0.3)}).toDouble(), 2.7755575615628914e-17);
}

TEST(Spreads, EqualDataHaveNoSpreadAndNoneIsNegative) {
    // Around the shift 0.1 (the first datum) three equal data give S1 = S2 = 0.
    EXPECT_EQ(Nevora_Impl::populationVariance(Value(0.0), Value(0.0), 3).doubleRef(), 0.0);
    // Sums that rounding left a little inconsistent give 0, not a negative
    // variance.
    EXPECT_EQ(Nevora_Impl::populationVariance(Value(3e-9), Value(2e-18), 3).doubleRef(), 0.0);
    EXPECT_EQ(Nevora_Impl::sampleVariance(Value(3e-9), Value(2e-18), 3).doubleRef(), 0.0);
    // The flags of both sums carry over.
    Value undefinedSum(1.0);
    undefinedSum.undefined = 1;
    EXPECT_EQ(Nevora_Impl::populationVariance(undefinedSum, Value(5.0), 4).undefined, 1);
    // {1, 2, 3, 4} around 1: S1 = 6, S2 = 14.
    EXPECT_EQ(Nevora_Impl::populationVariance(Value(6L), Value(14L), 4).doubleRef(), 1.25);
    EXPECT_EQ(Nevora_Impl::sampleVariance(Value(6L), Value(14L), 4).doubleRef(), 1.6666666666666665);
}

TEST(Spreads, DataFarFromTheShiftAgainstTheirSpreadAskForANewShift) {
    // Data 1e6 + {0, 1, 2} around the shift 0: mean square 1e12, spread 2/3.
    const double m = 1e6;
    const double s1 = 3 * m + 3;
    const double s2 = m * m + (m + 1) * (m + 1) + (m + 2) * (m + 2);
    EXPECT_TRUE(Nevora_Impl::spreadLostDigits(Value(s1), Value(s2), 3));
    // Around the shift 1e6 they are 0, 1, 2.
    EXPECT_FALSE(Nevora_Impl::spreadLostDigits(Value(3L), Value(5L), 3));
    // A spread of 0 with the data at the shift is exact.
    EXPECT_FALSE(Nevora_Impl::spreadLostDigits(Value(0L), Value(0L), 3));
}

}  // namespace
