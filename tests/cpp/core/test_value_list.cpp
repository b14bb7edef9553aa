// Value lists are shared by their copies until one is changed; the members of
// a permutation share one list, and removing a value from one variable's
// list leaves every other list as it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/DialecticVariable.hpp"
#include "core/Env.hpp"
#include "core/HandleObjects.hpp"
#include "core/VadrinVariable.hpp"
#include "core/ValueList.hpp"

namespace {

using Dialectic::ValueList;
using Values = std::vector<std::int64_t>;

// Each change starts from a fresh copy that still shares with the original, so the cases don't
// build on one another. Afterwards the original must be unchanged and no longer shared.
TEST(ValueList, CopiesShareUntilOneIsChanged) {
    const ValueList original = Values{1, 2, 3};
    ValueList copy = original;
    EXPECT_TRUE(copy.sharesWith(original));

    struct Change {
        const char* name;
        void (*apply)(ValueList&);
        Values expected;
    };
    // Lambdas without captures convert to the plain function pointer in apply, so a new case must
    // not capture anything.
    const Change changes[] = {
        {"push_back", [](ValueList& l) { l.push_back(4); }, {1, 2, 3, 4}},
        {"edit", [](ValueList& l) { l.edit().erase(l.edit().begin()); }, {2, 3}},
        {"clear", [](ValueList& l) { l.clear(); }, {}},
        {"assign", [](ValueList& l) { l = {9}; }, {9}},
    };
    for (const Change& change : changes) {
        ValueList changed = original;
        change.apply(changed);
        EXPECT_EQ(changed, change.expected) << change.name;
        EXPECT_EQ(original, (Values{1, 2, 3})) << change.name;
        EXPECT_FALSE(changed.sharesWith(original)) << change.name;
    }
}

TEST(ValueList, AnEmptyListReadsAsEmptyEverywhere) {
    ValueList none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.begin(), none.end());
    EXPECT_EQ(none, Values{});
    // Binding a plain vector reference must work before any element was stored, and the first
    // push_back must then start from an empty list.
    const Values& plain = none;
    EXPECT_TRUE(plain.empty());
    none.push_back(5);
    EXPECT_EQ(none, Values{5});
}

TEST(ValueList, PermutationMembersShareOneListOfElements) {
    Nevora_Impl::Env env;
    env.createPermutation(6, {}, 0.7);
    env.createPermutation(3, {}, 0.7);
    // Variables 0 to 5 belong to the first permutation and 6 to 8 to the second.
    ASSERT_EQ(env.searchVariables.size(), 9u);
    const auto& first = *env.searchVariables[0];
    for (std::size_t j = 0; j < 6; ++j) {
        const auto& v = *env.searchVariables[j];
        EXPECT_TRUE(v.allValues.sharesWith(first.allValues)) << j;
        // Compared with the first member's allValues on purpose: both lists of all six members,
        // twelve in total, stand on one shared list.
        EXPECT_TRUE(v.availableValues.sharesWith(first.allValues)) << j;
    }
    EXPECT_FALSE(env.searchVariables[6]->allValues.sharesWith(first.allValues));
    EXPECT_EQ(env.searchVariables[8]->allValues, (Values{0, 1, 2}));

    // A change to one member's available values reaches that member alone.
    env.searchVariables[2]->availableValues.edit().pop_back();
    // Popping drops the 5 from variable 2's available values. Its own allValues and its
    // neighbour's list shared the same elements until then, so both are checked for the full 0 to
    // 5.
    EXPECT_EQ(env.searchVariables[2]->availableValues, (Values{0, 1, 2, 3, 4}));
    EXPECT_EQ(env.searchVariables[2]->allValues, (Values{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(env.searchVariables[3]->availableValues, (Values{0, 1, 2, 3, 4, 5}));
}

}  // namespace
