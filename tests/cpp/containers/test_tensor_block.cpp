// Dense blocks: shapes and strides from nested lists, the orthotope rule, and slicing.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/TensorBlock.hpp"

using Nevora_Impl::TensorBlock;

namespace {

// Runs an action and returns the text of its refusal, or a fixed text when nothing was thrown, so
// a missing refusal shows up as a plain mismatch. Exceptions that are not runtime errors pass
// through to the test framework.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

using V1 = std::vector<long>;
using V2 = std::vector<V1>;
using V3 = std::vector<V2>;

}  // namespace

TEST(TensorBlockFromNested, ShapesStridesAndRowMajorElements) {
    const auto flat = TensorBlock<long>::fromNested(V1{1, 2, 3, 4, 5});
    EXPECT_EQ(flat.dims, (std::vector<int>{5}));
    EXPECT_EQ(flat.strides, (std::vector<std::int64_t>{1}));

    const auto matrix = TensorBlock<long>::fromNested(V2{{1, 2, 3}, {4, 5, 6}});
    EXPECT_EQ(matrix.dims, (std::vector<int>{2, 3}));
    EXPECT_EQ(matrix.strides, (std::vector<std::int64_t>{3, 1}));
    EXPECT_EQ(matrix.elements, (V1{1, 2, 3, 4, 5, 6}));
    // Position 1 * 3 + 2 * 1 = 5 is the last element, 6.
    EXPECT_EQ(matrix.elements[Nevora_Impl::flatPosition(matrix, {1, 2})], 6);

    V3 cube(2, V2(3, V1(4, 0)));
    const auto block = TensorBlock<long>::fromNested(cube);
    // A stride is the product of the extents after it: 3 * 4 = 12, then 4, then 1.
    EXPECT_EQ(block.strides, (std::vector<std::int64_t>{12, 4, 1}));
    EXPECT_EQ(block.elementCount(), 24);

    const auto bits = TensorBlock<bool>::fromNested(std::vector<std::vector<bool>>{{true, false}, {false, true}});
    // A vector of bool hands out proxies instead of references to bool, so this element type is
    // checked on its own.
    EXPECT_EQ(bits.elements, (std::vector<bool>{true, false, false, true}));
}

TEST(TensorBlockFromNested, EmptyInnerListsGiveABlockWithoutElements) {
    const auto block = TensorBlock<long>::fromNested(V2{{}, {}});
    EXPECT_EQ(block.dims, (std::vector<int>{2, 0}));
    // The last stride is 1 whatever the extent, and the first is 1 * 0 = 0.
    EXPECT_EQ(block.strides, (std::vector<std::int64_t>{0, 1}));
    EXPECT_TRUE(block.elements.empty());
}

TEST(TensorBlockFromNested, RaggedListsAreRefusedWhereverTheMismatchLies) {
    const std::string orthotope = Nevora_Impl::orthotopeMessage;
    // The first list sets the extents, so a later list is refused both when it is shorter, as
    // here, and when it is longer, as in the next case.
    EXPECT_EQ(errorOf([] { TensorBlock<long>::fromNested(V2{{1, 2}, {3}}); }), orthotope);
    EXPECT_EQ(errorOf([] { TensorBlock<long>::fromNested(V2{{1}, {2, 3}}); }), orthotope);
    EXPECT_EQ(errorOf([] { TensorBlock<long>::fromNested(V2{{}, {1}}); }), orthotope);
    // Below an empty first list the extents are 0, so a fuller list elsewhere is ragged.
    EXPECT_EQ(errorOf([] { TensorBlock<long>::fromNested(V3{{}, {{1}}}); }), orthotope);
    // Here the outer extents agree and the mismatch lies in the innermost lists, 2 against 1.
    EXPECT_EQ(errorOf([] { TensorBlock<long>::fromNested(V3{{{1, 2}}, {{3}}}); }), orthotope);
}

namespace {

// [[a, b], [c, d], [e, f]] as the letters' codes.
TensorBlock<char> letters() { return TensorBlock<char>::fromNested(std::vector<std::vector<char>>{{'a', 'b'}, {'c', 'd'}, {'e', 'f'}}); }

// One slicing and its result. Dimensions and positions are read in pairs: entry k fixes
// dimensions[k] at positions[k].
struct SliceCase {
    std::vector<int> dimensions;
    std::vector<int> positions;
    std::vector<int> dims;
    // The kept letters in row-major order, as a string so that a failure prints readably.
    std::string elements;
};

class SliceOfLetters : public ::testing::TestWithParam<SliceCase> {};

}  // namespace

TEST_P(SliceOfLetters, KeepsTheUnfixedDimensionsInOrder) {
    const SliceCase& c = GetParam();
    // The source is a temporary that is gone after this statement, so the slice has to hold its
    // own elements.
    const auto block = TensorBlock<char>::slice(letters(), c.dimensions, c.positions);
    EXPECT_EQ(block.dims, c.dims);
    EXPECT_EQ(std::string(block.elements.begin(), block.elements.end()), c.elements);
    std::vector<std::int64_t> rowMajor(c.dims.size(), 1);
    // Strides are rebuilt from the result's extents, so {3, 2} gives {2, 1}. The size is made an
    // int before 2 is subtracted; with no dimensions left the loop starts at -2 and does not run,
    // where an unsigned size would wrap around.
    for (int k = static_cast<int>(c.dims.size()) - 2; k >= 0; --k) rowMajor[k] = rowMajor[k + 1] * c.dims[k + 1];
    EXPECT_EQ(block.strides, rowMajor);
}

// Fixing column 0 and then row 2 picks the same 'e' as naming them in the other order. With both
// dimensions fixed, no extents remain but one element does.
INSTANTIATE_TEST_SUITE_P(Cases, SliceOfLetters,
                         ::testing::Values(SliceCase{{0}, {1}, {2}, "cd"}, SliceCase{{1}, {0}, {3}, "ace"},
                                           SliceCase{{0, 1}, {2, 1}, {}, "f"}, SliceCase{{}, {}, {3, 2}, "abcdef"},
                                           SliceCase{{1, 0}, {0, 2}, {}, "e"}, SliceCase{{0, 1}, {2, 0}, {}, "e"}));

TEST(TensorBlockSlice, RefusalsComeInListOrderDimensionBeforePosition) {
    struct Case {
        std::vector<int> dimensions, positions;
        const char* message;
    };
    // Entries are checked one after the other: {0, 5} at {9, 0} fails on position 9 before
    // dimension 5 is looked at. Three entries for two dimensions count as too many, even when one
    // also repeats, and a repeat is refused even with equal positions.
    const Case cases[] = {
        {{0}, {3}, Nevora_Impl::slicePositionMessage},       {{2}, {0}, Nevora_Impl::sliceDimensionMessage},
        {{-1}, {0}, Nevora_Impl::sliceDimensionMessage},     {{0}, {-1}, Nevora_Impl::slicePositionMessage},
        {{0}, {}, Nevora_Impl::sliceSizesMessage},           {{0, 5}, {9, 0}, Nevora_Impl::slicePositionMessage},
        {{5, 0}, {0, 9}, Nevora_Impl::sliceDimensionMessage}, {{0, 1, 0}, {0, 0, 0}, Nevora_Impl::sliceTooManyMessage},
        {{1, 1}, {0, 1}, Nevora_Impl::sliceRepeatedMessage}, {{0, 0}, {1, 1}, Nevora_Impl::sliceRepeatedMessage},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { TensorBlock<char>::slice(letters(), c.dimensions, c.positions); }), c.message)
            << "dimensions " << c.dimensions.size() << " positions " << c.positions.size();
}

TEST(TensorBlockSlice, AMiddleDimensionOfThreeIsCutOut) {
    V3 cube(2, V2(3, V1(4, 0)));
    long n = 0;
    for (auto& plane : cube)
        for (auto& row : plane)
            for (long& x : row) x = n++;
    const auto source = TensorBlock<long>::fromNested(cube);
    const auto block = TensorBlock<long>::slice(source, {1}, {2});
    EXPECT_EQ(block.dims, (std::vector<int>{2, 4}));
    // The first stride shrinks from the source's 12 to 4, because the cut dimension no longer lies
    // between the two kept ones.
    EXPECT_EQ(block.strides, (std::vector<std::int64_t>{4, 1}));
    // Element (i, k) comes from source position 12 * i + 4 * 2 + k. For i = 1 and k = 3 that is
    // 23, which lands at 1 * 4 + 3 = 7.
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(block.elements[i * 4 + k], cube[i][2][k]);
}
