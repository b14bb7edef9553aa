/*
 * Pins down the small array and clock helpers that the moves rely on, and the way a variable
 * settles its kind and bounds when it is built. The element moves are checked in both directions
 * on hand-made orderings, so that a move and its reverse must restore the start. The indexed form
 * also carries two index arrays that have to stay inverses of one another. The last test compares
 * finished variables with a table of expected fields.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/DialecticVariable.hpp"
#include "search/MovePrimitives.hpp"

using namespace Nevora_Impl;

TEST(MovePrimitives, MoveElementShiftsTheEntriesBetween) {
    std::vector<double> slice{0, 1, 2, 3, 4};
    moveElement(slice.data(), 0, 4);
    EXPECT_EQ(slice, (std::vector<double>{1, 2, 3, 4, 0}));
    moveElement(slice.data(), 4, 0);
    EXPECT_EQ(slice, (std::vector<double>{0, 1, 2, 3, 4}));
    moveElement(slice.data(), 2, 2);
    EXPECT_EQ(slice, (std::vector<double>{0, 1, 2, 3, 4}));
    std::vector<double> fractional{2.75, 1, 0};
    moveElement(fractional.data(), 0, 2);
    EXPECT_EQ(fractional, (std::vector<double>{1, 0, 2.75}));
}

// positionOf is the inverse of elementAt. Moving position 1 to 3 takes element 0 along, so
// positionOf[0] becomes 3, while elements 3 and 1 slide down to positions 1 and 2.
TEST(MovePrimitives, MoveElementIndexedKeepsBothIndexArraysConsistent) {
    std::vector<double> slice{4, 0, 3, 1, 2};
    std::vector<int> elementAt{4, 0, 3, 1, 2};
    std::vector<int> positionOf{1, 3, 4, 2, 0};
    moveElementIndexed(slice.data(), elementAt.data(), positionOf.data(), 1, 3);
    EXPECT_EQ(slice, (std::vector<double>{4, 3, 1, 0, 2}));
    EXPECT_EQ(elementAt, (std::vector<int>{4, 3, 1, 0, 2}));
    EXPECT_EQ(positionOf, (std::vector<int>{3, 2, 4, 1, 0}));
    moveElementIndexed(slice.data(), elementAt.data(), positionOf.data(), 3, 1);
    EXPECT_EQ(elementAt, (std::vector<int>{4, 0, 3, 1, 2}));
    EXPECT_EQ(positionOf, (std::vector<int>{1, 3, 4, 2, 0}));
}

// Unlike moveElement, which carries 2.75 along unchanged, the indexed form leaves the whole
// element number 3 at the target.
TEST(MovePrimitives, MoveElementIndexedStoresAWholeElement) {
    std::vector<double> slice{2.75, 0, 1, 2};
    std::vector<int> elementAt{3, 0, 1, 2};
    std::vector<int> positionOf{1, 2, 3, 0};
    moveElementIndexed(slice.data(), elementAt.data(), positionOf.data(), 0, 3);
    EXPECT_EQ(slice[3], 3.0);
    EXPECT_EQ(positionOf[3], 3);
}

TEST(MovePrimitives, SwapDoublesExchangesBitForBit) {
    std::vector<double> values{std::numeric_limits<double>::quiet_NaN(), -0.0, 1.0};
    swapDoubles(values.data(), 0, 1);
    // -0.0 equals 0.0 in a comparison, so the sign has to be checked separately.
    EXPECT_TRUE(std::signbit(values[0]));
    EXPECT_EQ(values[0], 0.0);
    EXPECT_TRUE(std::isnan(values[1]));
    swapDoubles(values.data(), 2, 2);
    EXPECT_EQ(values[2], 1.0);
}

TEST(MovePrimitives, CpuClockNeverRunsBackwards) {
    const double before = cpuClockSeconds();
    // The volatile sink keeps the loop from being optimised away, since the clock must have
    // advanced strictly.
    volatile double sink = 0;
    for (int k = 0; k < 2000000; ++k) sink = sink + std::sqrt(static_cast<double>(k));
    EXPECT_GT(cpuClockSeconds(), before);
}

TEST(SearchVariable, IntegralKindsRoundTheirBoundsInwards) {
    struct Case {
        int kind;
        double lower, upper;
        int expectedKind;
        double expectedLower, expectedUpper;
        std::vector<std::int64_t> values;
    };
    const Case cases[] = {
        {1, 0, 2, 2, 0, 2, {0, 1, 2}},
        {1, 0, 3, 1, 0, 3, {}},
        {1, 0.2, 3.9, 2, 1, 3, {1, 2, 3}},
        {1, 0, 3 - 5e-9, 1, 0, 3, {}},
        {0, 0, 3 - 5e-9, 0, 0, 3 - 5e-9, {}},
        {2, -2, 2, 2, -2, 2, {-2, -1, 0, 1, 2}},
        {3, 0, 3, 3, 0, 3, {}},
        {4, 0, 1, 4, 0, 1, {}},
        // Bounds that cross after rounding leave an empty domain.
        {1, 0.2, 0.8, 2, 1, 0, {}},
    };
    for (const auto& c : cases) {
        const Dialectic::Variable v(c.kind, c.lower, c.upper);
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " [" << c.lower << ", " << c.upper << "]");
        EXPECT_EQ(v.kind, c.expectedKind);
        EXPECT_EQ(v.lower, c.expectedLower);
        EXPECT_EQ(v.upper, c.expectedUpper);
        // The range follows the rounded bounds, so the crossed case [1, 0] has a range of -1.
        EXPECT_EQ(v.range, c.expectedUpper - c.expectedLower);
        EXPECT_EQ(v.availableValues, c.values);
        EXPECT_EQ(v.allValues, c.values);
        EXPECT_EQ(v.group, -1);
        EXPECT_EQ(v.member, -1);
        EXPECT_EQ(v.transitionLevel, 0.0);
    }
}
