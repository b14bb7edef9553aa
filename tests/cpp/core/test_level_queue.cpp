// The update queue pops entries in exactly the order of the level heap it
// replaces, ties included: the order of composites of equal level decides
// the rounding of incremental sums, so it is part of every result.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "core/Heaps.hpp"

using Nevora_Impl::LevelHeap;
using Nevora_Impl::LevelQueue;

namespace {

struct QueueCase {
    unsigned seed;
    int levels;     // keys are drawn from 0 .. levels - 1 (few levels: many ties)
    int operations;
    int pushPercent;
};

class LevelQueueOrder : public testing::TestWithParam<QueueCase> {};

TEST_P(LevelQueueOrder, MatchesTheLevelHeapStepForStep) {
    const QueueCase c = GetParam();
    std::mt19937 rng(c.seed);
    LevelHeap heap;
    heap.init();
    LevelQueue queue;
    queue.init();
    int payload = 0;
    for (int step = 0; step < c.operations; ++step) {
        if (static_cast<int>(rng() % 100) < c.pushPercent) {
            const int key = static_cast<int>(rng() % static_cast<unsigned>(c.levels));
            heap.push(payload, key);
            queue.push(payload, key);
            ++payload;
        } else {
            ASSERT_EQ(queue.empty(), heap.empty());
            if (!heap.empty()) {
                ASSERT_EQ(queue.top().payload, heap.top().payload) << "step " << step;
                ASSERT_EQ(queue.top().key, heap.top().key);
            }
            heap.pop();
            queue.pop();
        }
        ASSERT_EQ(queue.size, heap.size);
    }
    // Drained: the rest leaves in the heap's order too.
    while (!heap.empty()) {
        ASSERT_EQ(queue.top().payload, heap.top().payload);
        heap.pop();
        queue.pop();
    }
    EXPECT_TRUE(queue.empty());
}

INSTANTIATE_TEST_SUITE_P(Sequences, LevelQueueOrder,
                         testing::Values(QueueCase{1, 1, 2000, 60},     // every key equal
                                         QueueCase{2, 3, 5000, 55},     // heavy ties
                                         QueueCase{3, 50, 5000, 70},    // growth past the first capacity
                                         QueueCase{4, 1000, 20000, 50}, QueueCase{5, 8, 20000, 52}));

TEST(LevelQueue, PopOfAnEmptyQueueDoesNothingAndInitEmptiesIt) {
    LevelQueue queue;
    queue.init();
    queue.pop();
    EXPECT_TRUE(queue.empty());
    for (int k = 0; k < 25; ++k) queue.push(k, 25 - k);
    EXPECT_EQ(queue.top().payload, 24);
    queue.init();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.size, 0);
}


// Taking back the entries of nodes that no longer exist leaves a queue of exactly the other entries that
// still pops lowest level first, and goes on working as a queue.
TEST(LevelQueue, RemovedEntriesLeaveAQueueOfTheOthersInLevelOrder) {
    for (const unsigned seed : {7u, 8u, 9u}) {
        std::mt19937 rng(seed);
        LevelQueue queue;
        queue.init();
        std::vector<std::pair<int, int>> kept;  // (key, payload)
        for (int payload = 0; payload < 300; ++payload) {
            const int key = static_cast<int>(rng() % 12);
            queue.push(payload, key);
            if (payload % 3 != 1) kept.emplace_back(key, payload);
        }
        queue.removeIf([](int payload) { return payload % 3 == 1; });
        ASSERT_EQ(queue.size, static_cast<long>(kept.size()));
        queue.push(1000, 5);
        kept.emplace_back(5, 1000);
        std::vector<std::pair<int, int>> popped;
        int lastKey = -1;
        while (!queue.empty()) {
            ASSERT_GE(queue.top().key, lastKey) << "seed " << seed;
            lastKey = queue.top().key;
            popped.emplace_back(queue.top().key, queue.top().payload);
            queue.pop();
        }
        std::sort(popped.begin(), popped.end());
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(popped, kept) << "seed " << seed;
    }
}

}  // namespace
