/*
 * Checks the aggregates that build on running sums: means, norms, variances and the geometric
 * mean. A table fixes the value and type each gives when first built, including empty lists and
 * sums beyond the long range. The other tests change leaves, switch elements off or remove them,
 * and check after drain that the incrementally kept value is still right. Most of these use nine
 * elements, since a single change in a short list may be answered by a recount and would not
 * exercise the running sums.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "terms/AggregateFactory.hpp"
#include "terms/GeoMean.hpp"
#include "terms/Mean.hpp"
#include "terms/Norm1.hpp"
#include "terms/RMSV.hpp"
#include "terms/Variance.hpp"
#include "tests/cpp/terms/TermTestSupport.hpp"

// Averages, norms and dispersion: the values of the plain forms, and how they
// follow changes and switched elements.
namespace {

using DataStructures::Value;
using Nevora_Impl::DynamicObject;
using Nevora_Impl::Env;
using Nevora_Impl::MutableData;
using Nevora_Impl::Term;
using term_tests::describe;
using term_tests::drain;
using term_tests::makeLeaves;
using term_tests::undefinedValue;

// The numeric type the value must have, which is checked as well as the number, since a long 0 and
// a double 0.0 are different results here.
enum class Kind { Long, Double };

struct PlainCase {
    std::string name;
    unsigned code;
    std::vector<Value> elements;
    Kind kind;
    // Held as a double for both kinds; the long results in the table are small enough to be
    // converted without loss.
    double expected;
    bool exact;  // compared bit for bit, else within 1e-12 relative
};

class PlainValues : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainValues, FirstValueIsExactAndRecordsNoChange) {
    const PlainCase& c = GetParam();
    Env env;
    std::vector<MutableData*> e;
    Term* term = Nevora_Impl::makeAggregate(c.code, &env, makeLeaves(env, e, c.elements));
    ASSERT_NE(term, nullptr);
    const Value& v = term->value;
    SCOPED_TRACE(describe(v));
    EXPECT_EQ(v.undefined, 0);
    if (c.kind == Kind::Long) {
        ASSERT_TRUE(v.isLong());
        EXPECT_EQ(v.longRef(), static_cast<long>(c.expected));
    } else {
        ASSERT_TRUE(v.isDouble());
        // The tolerance is relative only for expected values above 1 in size; below that it is
        // 1e-12 absolute.
        if (c.exact)
            EXPECT_EQ(v.doubleRef(), c.expected);
        else
            EXPECT_NEAR(v.doubleRef(), c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected)));
    }
    // Building a term sets its first value without counting as a change: the previous value
    // already equals it and nothing waits in the update queue.
    EXPECT_EQ(term->previousValue.toDouble(), v.toDouble());
    EXPECT_TRUE(env.updateQueue.empty());
}

// The codes by which makeAggregate and makeSwitchAggregate choose the class to build.
constexpr unsigned kMean = 2, kNorm1 = 4, kAveAbs = 5, kNorm2 = 6, kRmsv = 7, kSampleVariance = 10, kGeoMean = 11,
                   kStdev = 12, kVariance = 14;

// The mean is 2.5 and the squared deviations add up to 5, so the variance is 5 / 4 = 1.25 and the
// sample variance 5 / 3. The expected 1.6666666666666665 is one step of a double below 5.0 / 3, so
// even a reordering of the arithmetic can show in the exact comparison.
const std::vector<Value> oneToFour{Value(1L), Value(2L), Value(3L), Value(4L)};

// Without enough elements to divide by, the result is the long 0, while an empty Norm2 is the
// double 0.0. The geometric mean gives the long 0 for a zero, negative or tiny product such as
// 1e-8, yet two negative factors give sqrt(16) = 4. For the overflow cases, 3e9 squared is 9e18
// and still fits a 64-bit long, but twice that does not; 4e9 squared is already too large; and the
// absolute value of LONG_MIN is 2^63, one more than a long can hold.
INSTANTIATE_TEST_SUITE_P(
    Aggregates, PlainValues,
    ::testing::Values(
        PlainCase{"MeanOfLongsIsADouble", kMean, {Value(1L), Value(2L)}, Kind::Double, 1.5, true},
        PlainCase{"MeanOfTwoAndFour", kMean, {Value(2L), Value(4L)}, Kind::Double, 3.0, true},
        PlainCase{"MeanOfNothing", kMean, {}, Kind::Long, 0, true},
        PlainCase{"AveAbsValue", kAveAbs, {Value(-2L), Value(2L)}, Kind::Double, 2.0, true},
        PlainCase{"AveAbsValueOfNothing", kAveAbs, {}, Kind::Long, 0, true},
        PlainCase{"RMSV", kRmsv, {Value(3L), Value(4L)}, Kind::Double, std::sqrt(12.5), true},
        PlainCase{"RMSVOfNothing", kRmsv, {}, Kind::Long, 0, true},
        PlainCase{"GeoMean", kGeoMean, {Value(2L), Value(8L)}, Kind::Double, 4.0, false},
        PlainCase{"GeoMeanOfAZero", kGeoMean, {Value(2L), Value(0L), Value(8L)}, Kind::Long, 0, true},
        PlainCase{"GeoMeanOfANegativeProduct", kGeoMean, {Value(-2L), Value(8L)}, Kind::Long, 0, true},
        PlainCase{"GeoMeanOfAPositiveProduct", kGeoMean, {Value(-2L), Value(-8L)}, Kind::Double, 4.0, false},
        PlainCase{"GeoMeanOfATinyProduct", kGeoMean, {Value(1e-4), Value(1e-4)}, Kind::Long, 0, true},
        PlainCase{"Norm1OfLongs", kNorm1, {Value(-3L), Value(4L)}, Kind::Long, 7, true},
        PlainCase{"Norm1OfDoubles", kNorm1, {Value(1.5), Value(-2L)}, Kind::Double, 3.5, true},
        PlainCase{"Norm2", kNorm2, {Value(3L), Value(4L)}, Kind::Double, 5.0, true},
        PlainCase{"Norm2OfNothing", kNorm2, {}, Kind::Double, 0.0, true},
        PlainCase{"Variance", kVariance, oneToFour, Kind::Double, 1.25, true},
        PlainCase{"SampleVariance", kSampleVariance, oneToFour, Kind::Double, 1.6666666666666665, true},
        PlainCase{"StandardDeviation", kStdev, oneToFour, Kind::Double, 1.118033988749895, true},
        PlainCase{"VarianceOfOne", kVariance, {Value(5L)}, Kind::Double, 0.0, true},
        PlainCase{"StandardDeviationOfOne", kStdev, {Value(5L)}, Kind::Double, 0.0, true},
        PlainCase{"SampleVarianceOfOne", kSampleVariance, {Value(5L)}, Kind::Long, 0, true},
        PlainCase{"VarianceOfNothing", kVariance, {}, Kind::Long, 0, true},
        PlainCase{"StandardDeviationOfNothing", kStdev, {}, Kind::Long, 0, true},
        // Squares and sums beyond the long range continue in double instead
        // of wrapping.
        PlainCase{"RMSVBeyondTheLongRange", kRmsv, {Value(3000000000L), Value(3000000000L)}, Kind::Double, 3e9,
                  true},
        PlainCase{"Norm2BeyondTheLongRange", kNorm2, {Value(4000000000L), Value(-4000000000L)}, Kind::Double,
                  std::sqrt(3.2e19), true},
        PlainCase{"Norm1BeyondTheLongRange", kNorm1, {Value(5000000000000000000L), Value(-5000000000000000000L)},
                  Kind::Double, 1e19, true},
        PlainCase{"Norm1OfTheSmallestLong", kNorm1, {Value(LONG_MIN)}, Kind::Double, 9223372036854775808.0, true},
        PlainCase{"SampleVarianceBeyondTheLongRange", kSampleVariance,
                  {Value(2000000000L), Value(2000000000L), Value(2000000000L)}, Kind::Double, 0.0, true},
        PlainCase{"VarianceBeyondTheLongRange", kVariance,
                  {Value(2000000000L), Value(2000000000L), Value(2000000000L)}, Kind::Double, 0.0, true}),
    [](const ::testing::TestParamInfo<PlainCase>& info) { return info.param.name; });

// 1.5 to the power 20000 has more than 3500 digits, far beyond a double, so the mean cannot come
// from the plain product. The changed element must enter as a factor of 3.0 / 1.5, one 20000th of
// whose logarithm is added to that of the mean.
TEST(StatisticAggregates, GeometricMeanOfALongListWhoseProductOverflows) {
    Env env;
    std::vector<MutableData*> e;
    Term* term = Nevora_Impl::makeAggregate(kGeoMean, &env, makeLeaves(env, e, std::vector<Value>(20000, Value(1.5))));
    EXPECT_NEAR(term->value.toDouble(), 1.5, 1e-9);
    e[7]->setValue(Value(3.0));
    drain(env);
    EXPECT_NEAR(term->value.toDouble(), std::exp((19999 * std::log(1.5) + std::log(3.0)) / 20000), 1e-9);
}

// Spreads are taken around one of the data, so equal elements have spread
// exactly 0, built afresh and after changes that bring them level one by one
// (incremental updates, where a large mean used to leave a rounding residue:
// a negative variance or a deviation of 1e-8), and no spread is negative.
TEST(StatisticAggregates, EqualElementsHaveSpreadExactlyZero) {
    struct Level {
        double start;
        double end;
        int count;
    };
    // The levels cover values without an exact binary form, a change of sign and magnitudes near
    // 1e10, where squares around 1e20 leave rounding errors far larger than the spread.
    for (const Level level : {Level{0.1, 0.7, 3}, Level{-22.033, 17.3, 20}, Level{1e10 + 0.3, -4.1e9, 9}}) {
        for (unsigned code : {kVariance, kSampleVariance, kStdev}) {
            SCOPED_TRACE(std::to_string(code) + " at " + std::to_string(level.start));
            Env env;
            std::vector<MutableData*> e;
            Term* term = Nevora_Impl::makeAggregate(
                code, &env, makeLeaves(env, e, std::vector<Value>(level.count, Value(level.start))));
            // The text pins the type as double; the numeric check that follows catches a residue
            // too small to show in six decimals.
            EXPECT_EQ(describe(term->value), "double 0.000000");
            EXPECT_EQ(term->value.doubleRef(), 0.0);
            // Draining after each element passes through every mixture of old and new values. In
            // between the spread only has to be non-negative, which a NaN from the root of a
            // negative number would fail too; after the last element it must be exactly 0 again.
            for (MutableData* element : e) {
                element->setValue(Value(level.end));
                drain(env);
                ASSERT_GE(term->value.doubleRef(), 0.0);
            }
            EXPECT_EQ(term->value.doubleRef(), 0.0);
        }
    }
}

// A small spread under a large mean keeps its digits through incremental
// updates: the variance of {m + 1, m + 2, m + 3} is 2/3 whatever m.
TEST(StatisticAggregates, ASmallSpreadUnderALargeMeanKeepsItsDigits) {
    Env env;
    std::vector<MutableData*> e;
    auto* variance = new Nevora_Impl::Variance(&env, makeLeaves(env, e, {Value(1.0), Value(2.0), Value(3.0)}));
    // The first change to 1e8 gives {1e8 + 1, 2, 3}, whose variance is about 2.2e15. Doubles of
    // that size are 0.25 apart, so a total simply carried on from there could not come back to 2/3
    // within 1e-9.
    for (double m : {1e8, -3e9, 7.5e11}) {
        for (int i = 0; i < 3; ++i) {
            e[i]->setValue(Value(m + i + 1));
            drain(env);
        }
        EXPECT_NEAR(variance->value.doubleRef(), 2.0 / 3.0, 1e-9) << m;
    }
}

// An undefined element makes every class with running sums undefined only
// while it is undefined and active: defined again, or switched off, it leaves
// no flag behind. Nine elements keep single changes incremental.
TEST(StatisticAggregates, AnUndefinedElementMarksTheValueOnlyWhileItCounts) {
    for (unsigned code :
         {kMean, kAveAbs, kRmsv, kNorm1, kNorm2, kSampleVariance, kStdev, kVariance, kGeoMean}) {
        SCOPED_TRACE(code);
        Env env;
        std::vector<MutableData*> e;
        Term* term = Nevora_Impl::makeAggregate(code, &env, makeLeaves(env, e, std::vector<Value>(9, Value(2L))));
        // Kept for an exact comparison: going from 2 to an undefined 3 and back must restore the
        // very same number, not only clear the flag.
        const double clean = term->value.toDouble();
        e[0]->setValue(undefinedValue(Value(3L)));
        drain(env);
        EXPECT_EQ(term->value.undefined, 1);
        e[0]->setValue(Value(2L));
        drain(env);
        EXPECT_EQ(term->value.undefined, 0);
        EXPECT_EQ(term->value.toDouble(), clean);
        // The number stays 2 and only the flag changes, so the flag alone has to count as a
        // change.
        e[4]->setValue(undefinedValue(Value(2L)));
        drain(env);
        EXPECT_EQ(term->value.undefined, 1);
        // Element 4 is still undefined when it is removed, so the removal itself has to take its
        // flag out of the count.
        static_cast<DynamicObject*>(dynamic_cast<Nevora_Impl::DynamicCompositeTerm*>(term))->removeElement(4);
        drain(env);
        EXPECT_EQ(term->value.undefined, 0);
    }
}

TEST(StatisticAggregates, SwitchedElementsChangeTheDivisor) {
    Env env;
    std::vector<MutableData*> e;
    const auto terms = makeLeaves(env, e, {Value(1L), Value(2L), Value(3L), Value(6L)});
    auto* selector = term_tests::data(env, Value(0L));
    auto* condition = new term_tests::TestSwitch(&env, selector, 2);
    // A null entry means that the element has no switch and stays in. The same condition serves
    // both aggregates, so one change of the selector takes the 6 out of each.
    const std::vector<Nevora_Impl::SwitchConditional*> conditions{nullptr, nullptr, nullptr, condition};
    Term* mean = Nevora_Impl::makeSwitchAggregate(kMean, &env, terms, conditions, 0);
    Term* sample = Nevora_Impl::makeSwitchAggregate(kSampleVariance, &env, {terms[0], terms[3]},
                                                    {nullptr, condition}, 0);
    // (1 + 2 + 3 + 6) / 4 = 3, and for {1, 6} the squared deviations from 3.5 add up to 12.5,
    // divided by 2 - 1.
    EXPECT_EQ(mean->value.doubleRef(), 3.0);
    EXPECT_EQ(sample->value.doubleRef(), 12.5);
    selector->setValue(Value(1L));
    drain(env);
    // The divisor drops along with the sum, 6 / 3 = 2. The sample variance has one element left,
    // which would mean dividing by 0, and becomes the long 0.
    EXPECT_EQ(mean->value.doubleRef(), 2.0);
    ASSERT_TRUE(sample->value.isLong());
    EXPECT_EQ(sample->value.longRef(), 0);
}

// The removal takes the element out at its current value and its recorded
// change brings that back to the value counted before: together exactly the
// old value leaves.
TEST(StatisticAggregates, AnElementChangedAndSwitchedOffInOneRoundLeavesByItsOldValue) {
    Env env;
    std::vector<MutableData*> e;
    const auto terms =
        makeLeaves(env, e, {Value(5L), Value(1L), Value(2L), Value(1L), Value(2L), Value(1L), Value(2L), Value(1L),
                            Value(2L)});
    auto* variance = new Nevora_Impl::Variance(&env, terms);
    auto* norm = new Nevora_Impl::Norm1(&env, terms);
    // The value is set before the removal, with no drain between, so both wait for the same round.
    // For the norm, 17 loses the current 7 and gains the recorded change 7 - 5 = 2, which leaves
    // 12.
    e[0]->setValue(Value(-7L));
    static_cast<DynamicObject*>(variance)->removeElement(0);
    static_cast<DynamicObject*>(norm)->removeElement(0);
    drain(env);
    // Deviations from the shift 5, the first element when the sums were made:
    // four of -4 and four of -3.
    EXPECT_EQ(variance->shift.longRef(), 5);
    // The removed 5 deviated from the shift by 0, so the sums are those of the other eight: 4 * -4
    // + 4 * -3 = -28 and 4 * 16 + 4 * 9 = 100. The variance is 100 / 8 - (28 / 8)^2 = 0.25. The
    // shift stays 5 although the element it came from is gone.
    EXPECT_EQ(variance->sum.longRef(), -28);
    EXPECT_EQ(variance->sumOfSquares.longRef(), 100);
    EXPECT_EQ(variance->value.doubleRef(), 0.25);
    EXPECT_EQ(norm->value.longRef(), 12);
}

// Changes whose squares cancel must not leave a negative sum that the root
// would report as undefined.
TEST(StatisticAggregates, IncrementalSumsOfSquaresNeverDriftBelowZero) {
    // The fixed seed makes every run draw the same values, so a failing round can be repeated.
    std::mt19937 rng(12345);
    Env env;
    std::vector<MutableData*> e;
    const auto terms = makeLeaves(env, e, std::vector<Value>(9, Value(0.0)));
    auto* rmsv = new Nevora_Impl::RMSV(&env, terms);
    auto* norm2 = Nevora_Impl::makeAggregate(kNorm2, &env, terms);
    std::uniform_real_distribution<double> x(-1.0, 1.0);
    for (int round = 0; round < 2000; ++round) {
        // Each round adds a square of at most 1e-6 and takes it out again, which brings every
        // element back to 0; a rounding error in that subtraction is what could push the sum below
        // 0.
        e[round % 9]->setValue(Value(x(rng) * 1e-3));
        drain(env);
        e[round % 9]->setValue(Value(0.0));
        drain(env);
        ASSERT_EQ(rmsv->value.undefined, 0) << round;
        // The sum itself is checked for RMSV, whose class is known here; the norm is held as a
        // plain Term and is judged by its flag.
        ASSERT_GE(rmsv->total.doubleRef(), 0.0) << round;
        ASSERT_EQ(norm2->value.undefined, 0) << round;
    }
}

TEST(StatisticAggregates, GeoMeanRebuildsAfterAZeroAndFollowsRatios) {
    Env env;
    std::vector<MutableData*> e;
    std::vector<Value> values(9, Value(1L));
    values[0] = Value(0L);
    values[1] = Value(4L);
    auto* geo = new Nevora_Impl::GeoMean(&env, makeLeaves(env, e, values));
    EXPECT_EQ(geo->value.longRef(), 0);
    // No ratio leads from 0 to 16, so the mean has to be rebuilt from the elements. The product is
    // then 16 * 4 = 64 over nine elements.
    e[0]->setValue(Value(16L));
    drain(env);
    EXPECT_NEAR(geo->value.doubleRef(), std::pow(64.0, 1.0 / 9), 1e-12);
    // The sign has to be followed apart from the size: the product is now -64 and the value the
    // long 0. A second negative element turns it back to 64, and the earlier mean must return
    // although the value in between was 0.
    e[1]->setValue(Value(-4L));
    drain(env);
    EXPECT_EQ(geo->value.longRef(), 0);
    e[2]->setValue(Value(-1L));
    drain(env);
    EXPECT_NEAR(geo->value.doubleRef(), std::pow(64.0, 1.0 / 9), 1e-12);
}

}  // namespace
