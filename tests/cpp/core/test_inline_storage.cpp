// Small arrays keep their first elements in the object and terms make their
// subscriber list on first use; copies, moves, growth and resets keep every
// element, and a term without parents notifies nobody.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/Env.hpp"
#include "core/GrowArray.hpp"
#include "core/Leaves.hpp"
#include "core/SmallList.hpp"
#include "core/Term.hpp"
#include "tests/cpp/core/TermGraphTestTerms.hpp"

using Nevora_Impl::GrowArray;
using Nevora_Impl::SmallList;

namespace {

// An array holding 0, 10, 20, ... at indices 0 .. count - 1.
GrowArray<int> filled(long count) {
    GrowArray<int> a;
    for (long i = 0; i < count; ++i) a.at(i) = static_cast<int>(10 * i);
    return a;
}

void expectFilled(const GrowArray<int>& a, long count, const std::string& what) {
    ASSERT_GE(a.capacity, count) << what;
    for (long i = 0; i < count; ++i) EXPECT_EQ(a.data[i], 10 * i) << what << " index " << i;
}

class InlineGrowArray : public testing::TestWithParam<long> {};

TEST_P(InlineGrowArray, CopiesMovesAndAssignmentsKeepTheElements) {
    const long count = GetParam();  // 1 and 2 stay in the object, larger ones do not
    GrowArray<int> source = filled(count);
    expectFilled(source, count, "filled");

    GrowArray<int> copy(source);
    copy.at(0) = -1;
    expectFilled(source, count, "source after its copy changed");

    GrowArray<int> moved(std::move(copy));
    EXPECT_EQ(moved.data[0], -1);
    for (long i = 1; i < count; ++i) EXPECT_EQ(moved.data[i], 10 * i);

    GrowArray<int> small;
    small = source;  // into an array that holds its elements in place
    expectFilled(small, count, "assigned");
    GrowArray<int> large = filled(40);
    large = std::move(small);
    expectFilled(large, count, "move-assigned over a grown array");
    large.at(100) = 7;
    expectFilled(large, count, "grown after the assignment");
    EXPECT_EQ(large.at(100), 7);
}

INSTANTIATE_TEST_SUITE_P(Counts, InlineGrowArray, testing::Values(1L, 2L, 3L, 17L));

TEST(InlineGrowArray, ResetGivesFreshElementsAtAnySize) {
    for (const long size : {1L, 2L, 5L}) {
        GrowArray<int> a = filled(9);
        a.reset(size);
        EXPECT_EQ(a.capacity, size);
        for (long i = 0; i < size; ++i) EXPECT_EQ(a.data[i], 0) << size;
        a.at(1) = 3;  // growth within the object's elements starts from zero too
        EXPECT_EQ(a.at(0), 0);
        EXPECT_EQ(a.at(1), 3);
    }
}

TEST(SubscriberSlot, ATermWithoutParentsHasNoListAndNotifiesNobody) {
    Nevora_Impl::Env env;
    auto* data = new Nevora_Impl::MutableData(&env, 0, DataStructures::Value(1.0));
    EXPECT_FALSE(data->subscribers.exists());
    data->setValue(DataStructures::Value(2.0));  // a change with nobody to tell
    data->unsubscribe(1);                        // nothing to remove
    EXPECT_FALSE(data->subscribers.exists());

    std::vector<std::string> log;
    auto* parent = new termgraph_test::Listener(&env, &log, "P");
    EXPECT_EQ(data->subscribe(parent, 4), 1);
    EXPECT_TRUE(data->subscribers.exists());
    data->setValue(DataStructures::Value(3.0));
    EXPECT_EQ(log, (std::vector<std::string>{"P:4"}));
}

// A list holding 0, 10, 20, ... for its first `count` elements.
SmallList<int, 2> smallFilled(int count) {
    SmallList<int, 2> list;
    for (int i = 0; i < count; ++i) list.push_back(10 * i);
    return list;
}

void expectSmallFilled(const SmallList<int, 2>& list, int count, const std::string& what) {
    ASSERT_EQ(list.size(), static_cast<std::size_t>(count)) << what;
    for (int i = 0; i < count; ++i) EXPECT_EQ(list[i], 10 * i) << what << " index " << i;
}

class InlineSmallList : public testing::TestWithParam<int> {};

TEST_P(InlineSmallList, CopiesMovesAndAssignmentsKeepTheElements) {
    const int count = GetParam();  // up to 2 in the object, more on the heap
    SmallList<int, 2> source = smallFilled(count);
    expectSmallFilled(source, count, "filled");
    EXPECT_EQ(source.isInline(), count <= 2);

    SmallList<int, 2> copy(source);
    copy[0] = -1;
    expectSmallFilled(source, count, "source after its copy changed");

    SmallList<int, 2> moved(std::move(copy));
    EXPECT_EQ(moved[0], -1);
    EXPECT_TRUE(copy.empty());
    copy.push_back(5);  // a moved-from list is usable
    EXPECT_EQ(copy[0], 5);

    SmallList<int, 2> large = smallFilled(40);
    large = source;
    expectSmallFilled(large, count, "assigned over a longer list");
    SmallList<int, 2> small;
    small = std::move(large);
    expectSmallFilled(small, count, "move-assigned");
    small.push_back(10 * count);
    expectSmallFilled(small, count + 1, "grown after the assignment");
}

INSTANTIATE_TEST_SUITE_P(Counts, InlineSmallList, testing::Values(1, 2, 3, 17));

TEST(InlineSmallList, PushingAnOwnElementWhileGrowingKeepsIt) {
    for (const int count : {2, 4}) {  // the first growth leaves the object, the next one a heap block
        SmallList<int, 2> list = smallFilled(count);
        list.push_back(list[count - 1]);
        EXPECT_EQ(list[count], 10 * (count - 1)) << count;
    }
}

TEST(InlineSmallList, AssignAndSpanSeeTheElements) {
    SmallList<int, 2> list = smallFilled(3);
    list.assign(2, 7);
    EXPECT_EQ(list, (std::vector<int>{7, 7}));
    list.assign(5, -1);
    const std::span<const int> view = list;
    EXPECT_EQ(std::vector<int>(view.begin(), view.end()), (std::vector<int>(5, -1)));
}

// A packed list takes one pointer's room and keeps its elements through
// growth, copies, moves and every form of assignment.
TEST(PackedList, KeepsItsElementsThroughGrowthCopiesAndAssignments) {
    int cells[40] = {};
    using List = Nevora_Impl::PackedList<int*>;
    static_assert(sizeof(List) == sizeof(int*));
    List list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
    std::vector<int*> expected;
    for (int& cell : cells) {
        list.push_back(&cell);
        expected.push_back(&cell);
    }
    EXPECT_EQ(list, expected);

    List copy(list);
    copy[0] = nullptr;
    EXPECT_EQ(list, expected);
    List moved(std::move(copy));
    EXPECT_EQ(moved[0], nullptr);
    EXPECT_TRUE(copy.empty());

    List assigned = {&cells[3], &cells[1]};
    assigned = list;
    EXPECT_EQ(assigned, expected);
    assigned = std::vector<int*>{&cells[2]};
    EXPECT_EQ(assigned, (std::vector<int*>{&cells[2]}));
    assigned.assign(expected.begin() + 5, expected.begin() + 8);
    EXPECT_EQ(assigned, (std::vector<int*>{&cells[5], &cells[6], &cells[7]}));
    assigned = std::move(list);
    EXPECT_EQ(assigned, expected);
    EXPECT_EQ(assigned.toVector(), expected);
}

}  // namespace
