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
#include "core/Term.hpp"
#include "tests/cpp/core/TermGraphTestTerms.hpp"

using Nevora_Impl::GrowArray;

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

}  // namespace
