/*
 * Exercises the growing array, the dense index set and the two indexed heaps through their public
 * fields as well as their calls, so the internal layout is held fixed along with the results. The
 * set and the heaps both pair a dense array with back-links, and the two helpers expectConsistent
 * and expectHeapInvariants walk those links after operations. Hand-traced cases pin exact orders
 * and slot numbers, while longer random runs apply the same operations to a standard container and
 * compare after each step. The random runs use fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/GrowArray.hpp"
#include "core/Heaps.hpp"
#include "core/IndexSet.hpp"

using Nevora_Impl::GrowArray;
using Nevora_Impl::IndexSet;
using Nevora_Impl::LevelHeap;
using Nevora_Impl::ValueHeap;

namespace {

// A record without member initialisers, so a new element reads as null and 0 only if the array
// zeroes its storage when it grows.
struct Link {
    void* parent;
    int childSlot;
};

// Growth is triggered by access: an index at or above the capacity doubles it until the index
// fits, and the elements already written must survive the move.
TEST(GrowArray, GrowsByDoublingPastTheIndexAndKeepsElements) {
    GrowArray<int> a;
    EXPECT_EQ(a.capacity, 1);
    EXPECT_EQ(a.base, 0);
    a.at(0) = 41;
    a.at(5) = 7;  // 1 -> 2 -> 4 -> 8
    EXPECT_EQ(a.capacity, 8);
    EXPECT_EQ(a.at(0), 41);
    EXPECT_EQ(a.at(5), 7);
    a.at(8) = 9;  // exactly the capacity: one more doubling
    EXPECT_EQ(a.capacity, 16);
    EXPECT_EQ(a.at(0), 41);
    EXPECT_EQ(a.at(5), 7);
    a.at(15) = 1;  // within capacity: no growth
    EXPECT_EQ(a.capacity, 16);
}

TEST(GrowArray, NewElementsOfPlainRecordsAreZeroed) {
    GrowArray<Link> links;
    links.at(0) = {&links, 3};
    // The access alone grows the array, from 1 to 128 elements, so the loop below looks at 127
    // records that nobody has written.
    links.at(100);
    for (long i = 1; i < links.capacity; ++i) {
        EXPECT_EQ(links.at(i).parent, nullptr);
        EXPECT_EQ(links.at(i).childSlot, 0);
    }
    EXPECT_EQ(links.at(0).childSlot, 3);
}

// The copy is made at capacity 4 and then grows to 64 on its own. Shared storage would show up as
// a changed element or capacity in the source.
TEST(GrowArray, CopiesAreIndependent) {
    GrowArray<int> a;
    a.at(3) = 5;
    GrowArray<int> b(a);
    b.at(3) = 6;
    b.at(40) = 1;
    EXPECT_EQ(a.at(3), 5);
    EXPECT_EQ(a.capacity, 4);
    a = b;
    EXPECT_EQ(a.at(40), 1);
}

// Keeps the stored order, so a test can check where an item sits and not just whether it is a
// member.
std::vector<int> itemsOf(const IndexSet& s) { return std::vector<int>(s.begin(), s.end()); }

// Checks that items and position are inverse to each other: the item at place k has position k,
// and an item outside the set has -1. A duplicate fails too, since one position entry cannot equal
// two places.
void expectConsistent(const IndexSet& s) {
    ASSERT_GE(s.size, 0);
    ASSERT_LE(s.size, s.capacity);
    std::vector<bool> present(s.capacity, false);
    for (int k = 0; k < s.size; ++k) {
        ASSERT_EQ(s.position[s.items[k]], k);
        present[s.items[k]] = true;
    }
    for (int x = 0; x < s.capacity; ++x) {
        if (!present[x]) {
            ASSERT_EQ(s.position[x], -1) << "item " << x;
        }
    }
}

// Erasing 1 from 0..4 moves the last item, 4, to place 1, so erasing costs one move but does not
// keep the order. Inserting 1 again puts it at the end, place 4, not back where it was.
TEST(IndexSet, EraseMovesTheLastItemIntoTheHoleAndInsertAppends) {
    IndexSet s;
    s.reset(5, true);
    EXPECT_EQ(itemsOf(s), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(s.erase(1));
    EXPECT_EQ(itemsOf(s), (std::vector<int>{0, 4, 2, 3}));
    EXPECT_EQ(s.position[4], 1);
    EXPECT_EQ(s.position[1], -1);
    EXPECT_FALSE(s.contains(1));
    EXPECT_TRUE(s.insert(1));
    EXPECT_EQ(s.position[1], 4);
    EXPECT_EQ(itemsOf(s), (std::vector<int>{0, 4, 2, 3, 1}));
    expectConsistent(s);
}

// The capacity is the size of the universe, 4 here, even while the set is empty. The return value
// tells whether the set changed, so a second insert of 2 gives false and leaves the order 2, 0
// alone.
TEST(IndexSet, RepeatedInsertAndAbsentEraseChangeNothing) {
    IndexSet s;
    s.reset(4, false);
    EXPECT_EQ(s.size, 0);
    EXPECT_EQ(s.capacity, 4);
    for (int x = 0; x < 4; ++x) EXPECT_FALSE(s.contains(x));
    s.clear();  // clearing an empty set is harmless
    EXPECT_EQ(s.size, 0);
    EXPECT_TRUE(s.insert(2));
    EXPECT_TRUE(s.insert(0));
    EXPECT_FALSE(s.insert(2));
    EXPECT_FALSE(s.erase(3));
    EXPECT_EQ(itemsOf(s), (std::vector<int>{2, 0}));
    expectConsistent(s);
    s.clear();
    EXPECT_EQ(s.size, 0);
    expectConsistent(s);
    EXPECT_TRUE(s.insert(3));
    EXPECT_EQ(itemsOf(s), (std::vector<int>{3}));
}

// Sets of one or two items live in the object, larger ones in a block; a
// copy, a move, an assignment and a reset to another size keep each set
// whole and apart from the others.
TEST(IndexSet, CopiesMovesAndResetsKeepEachSetWhole) {
    // Returns a value, so it has to use EXPECT: the ASSERT macros return without one and do not
    // compile here.
    auto members = [](const IndexSet& s) {
        std::vector<int> m(s.begin(), s.end());
        for (int k = 0; k < s.size; ++k) EXPECT_EQ(s.position[s.items[k]], k);
        return m;
    };
    for (const int n : {1, 2, 3, 9}) {
        IndexSet s;
        s.reset(n, true);
        // Leaves n - 1 items, none at all for n = 1. Putting 0 back into the copy then makes it
        // differ from the source in both size and content, which exposes shared storage.
        s.erase(0);
        const std::vector<int> before = members(s);
        IndexSet copy(s);
        copy.insert(0);
        EXPECT_EQ(members(s), before) << n;
        IndexSet moved(std::move(copy));
        EXPECT_EQ(moved.size, n) << n;
        EXPECT_TRUE(moved.contains(0)) << n;
        IndexSet assigned;
        assigned.reset(5, false);
        assigned = s;
        EXPECT_EQ(members(assigned), before) << n;
        assigned = std::move(moved);
        EXPECT_EQ(assigned.size, n) << n;
        // Resets to a size on the other side of the in-object limit where possible: 9 shrinks to
        // 2, while 1 and 2 grow to 9. For n = 3 both sizes need a block.
        assigned.reset(n == 9 ? 2 : 9, true);
        EXPECT_EQ(assigned.size, n == 9 ? 2 : 9) << n;
        // Called for its position checks; the returned items are not needed.
        members(assigned);
        EXPECT_EQ(members(s), before) << n;
    }
}

// A full set over no items is also an empty one, and its iterators must still compare equal.
TEST(IndexSet, EmptyUniverse) {
    IndexSet s;
    s.reset(0, true);
    EXPECT_EQ(s.size, 0);
    EXPECT_EQ(s.capacity, 0);
    EXPECT_EQ(s.begin(), s.end());
}

TEST(IndexSet, RandomOperationsMatchAnOrderedSet) {
    const unsigned seed = 20240611;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const int n = 37;
    IndexSet s;
    s.reset(n, false);
    std::set<int> oracle;
    for (int step = 0; step < 5000; ++step) {
        const int x = static_cast<int>(rng() % n);
        // Half of the steps insert and a quarter erase. The last quarter clears once in 50 times,
        // about one step in 200, so the set has time to fill up between clears.
        switch (rng() % 4) {
            case 0:
            case 1:
                ASSERT_EQ(s.insert(x), oracle.insert(x).second);
                // Both calls report whether the item was new, so one comparison performs the step
                // and checks its result.
                break;
            case 2:
                ASSERT_EQ(s.erase(x), oracle.erase(x) == 1);
                break;
            default:
                if (rng() % 50 == 0) {
                    s.clear();
                    oracle.clear();
                }
        }
        ASSERT_EQ(s.size, static_cast<int>(oracle.size()));
        ASSERT_EQ(s.contains(x), oracle.count(x) == 1);
        expectConsistent(s);
    }
    // Erasing shuffles the stored order, so the items are sorted before they are compared with the
    // ordered oracle.
    std::vector<int> items = itemsOf(s);
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, std::vector<int>(oracle.begin(), oracle.end()));
}

// Checks the heap order, the slot back-links and that every slot ever used is
// either in the heap or on the free chain, exactly once.
template <class Heap>
void expectHeapInvariants(Heap& h, long slotsEverUsed) {
    // The parent of place j is (j - 1) / 2, so places 3 and 4 hang below place 1. Equal keys may
    // stand in either order.
    for (long j = 1; j < h.size; ++j) {
        ASSERT_LE(h.slots.at(h.heap.at((j - 1) / 2)).key, h.slots.at(h.heap.at(j)).key) << "place " << j;
    }
    std::vector<int> seen(slotsEverUsed, 0);
    for (long j = 0; j < h.size; ++j) {
        const long slot = h.heap.at(j);
        ASSERT_GE(slot, 0);
        ASSERT_LT(slot, slotsEverUsed);
        ASSERT_EQ(h.slots.at(slot).position, j);
        ++seen[slot];
    }
    // A free slot has no place in the heap, so its position field holds the next free slot
    // instead, and -1 ends the chain.
    for (long slot = h.freeHead; slot != -1; slot = h.slots.at(slot).position) {
        ASSERT_GE(slot, 0);
        ASSERT_LT(slot, slotsEverUsed);
        ++seen[slot];
    }
    for (long slot = 0; slot < slotsEverUsed; ++slot) ASSERT_EQ(seen[slot], 1) << "slot " << slot;
}

// Runs each typed test on both heaps. The init overloads hide that one takes an initial capacity
// and the other does not; passing 10 gives both the capacity the tests expect.
template <class Heap>
class IndexedHeapTest : public ::testing::Test {
protected:
    Heap heap;
    void SetUp() override { init(heap); }
    static void init(LevelHeap& h) { h.init(); }
    static void init(ValueHeap& h) { h.init(10); }

    std::vector<int> popAll() {
        std::vector<int> payloads;
        while (!heap.empty()) {
            payloads.push_back(heap.top().payload);
            heap.pop();
        }
        return payloads;
    }
};

using HeapTypes = ::testing::Types<LevelHeap, ValueHeap>;
TYPED_TEST_SUITE(IndexedHeapTest, HeapTypes);

TYPED_TEST(IndexedHeapTest, InitLeavesAnEmptyHeapWithFreeMarkedSlots) {
    EXPECT_EQ(this->heap.size, 0);
    EXPECT_EQ(this->heap.freeHead, -1);
    EXPECT_EQ(this->heap.slots.capacity, 10);
    EXPECT_EQ(this->heap.heap.capacity, 10);
    for (long i = 0; i < 10; ++i) EXPECT_EQ(this->heap.slots.at(i).position, -1);
}

// Pop orders with ties are part of the contract: they fix the order in which
// composites of equal level are updated.
TYPED_TEST(IndexedHeapTest, PopOrderIncludingTies) {
    // Five equal keys pushed as 1 to 5 leave as 1, 3, 5, 2, 4, not in push order. Changing how
    // sifting treats equal keys would keep a valid heap and still fail here.
    const struct {
        std::vector<int> keys;
        std::vector<int> payloads;
        std::vector<int> popped;
    } cases[] = {
        {{3, 1, 2, 1, 1}, {1, 2, 3, 4, 5}, {2, 4, 5, 3, 1}},
        {{7, 7, 7, 7, 7}, {1, 2, 3, 4, 5}, {1, 3, 5, 2, 4}},
        {{4, 4, 4}, {10, 11, 12}, {10, 11, 12}},
        {{5, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        // Starts each case with an empty free chain, so its slots are numbered from 0 and their
        // count equals the number of keys, as the invariant check needs.
        this->SetUp();
        for (std::size_t i = 0; i < c.keys.size(); ++i) this->heap.push(c.payloads[i], c.keys[i]);
        expectHeapInvariants(this->heap, static_cast<long>(c.keys.size()));
        EXPECT_EQ(this->popAll(), c.popped);
    }
}

TYPED_TEST(IndexedHeapTest, TopShowsPayloadAndKey) {
    this->heap.push(8, 30);
    this->heap.push(9, 20);
    EXPECT_EQ(this->heap.top().payload, 9);
    EXPECT_EQ(this->heap.top().key, 20);
}

TYPED_TEST(IndexedHeapTest, PoppedSlotIsTheNextOneReused) {
    // Each key is smaller than those before it, so the newest slot rises to the top and the pops
    // free slot 3, then slot 2. The chain works last in, first out: the pushes below take 2, then
    // 3, then the new slot 4.
    for (int p = 0; p < 4; ++p) this->heap.push(p, 10 - p);  // slots 0..3, slot 3 on top
    const long topSlot = this->heap.heap.at(0);
    EXPECT_EQ(topSlot, 3);
    this->heap.pop();
    EXPECT_EQ(this->heap.freeHead, topSlot);
    this->heap.pop();  // frees slot 2; chain 2 -> 3
    this->heap.push(20, 1);
    EXPECT_EQ(this->heap.slots.at(2).payload, 20);
    this->heap.push(21, 1);
    EXPECT_EQ(this->heap.slots.at(3).payload, 21);
    EXPECT_EQ(this->heap.freeHead, -1);
    this->heap.push(22, 1);
    EXPECT_EQ(this->heap.slots.at(4).payload, 22);  // chain empty: slot number size
    expectHeapInvariants(this->heap, 5);
}

TYPED_TEST(IndexedHeapTest, PoppingAnEmptyHeapChangesNothing) {
    this->heap.pop();
    EXPECT_EQ(this->heap.size, 0);
    EXPECT_EQ(this->heap.freeHead, -1);
    this->heap.push(1, 1);
    this->heap.pop();
    // The second pop finds the heap empty and must not free slot 0 again, which would link the
    // slot to itself in the chain.
    this->heap.pop();
    EXPECT_EQ(this->heap.size, 0);
    EXPECT_EQ(this->heap.freeHead, 0);
    EXPECT_EQ(this->heap.slots.at(0).position, -1);
}

TYPED_TEST(IndexedHeapTest, GrowsPastItsInitialCapacityAndMatchesASortedOracle) {
    const unsigned seed = 777;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::multiset<std::pair<int, int>> oracle;  // (key, payload)
    long slotsEverUsed = 0;
    for (int step = 0; step < 3000; ++step) {
        if (rng() % 3 != 0 || oracle.empty()) {
            const int key = static_cast<int>(rng() % 20);
            const int payload = step;
            this->heap.push(payload, key);
            oracle.insert({key, payload});
            // A new slot is taken only when the free chain is empty, so the number of slots ever
            // used equals the largest size reached.
            slotsEverUsed = std::max(slotsEverUsed, this->heap.size);
        } else {
            const auto& top = this->heap.top();
            const int key = static_cast<int>(top.key);
            ASSERT_EQ(key, oracle.begin()->first);
            // Only the key is fixed by the oracle, since 20 key values give many ties. The payload
            // is the step number, so the pair is unique and must still be waiting in the oracle.
            auto found = oracle.find({key, top.payload});
            ASSERT_NE(found, oracle.end());
            oracle.erase(found);
            this->heap.pop();
        }
        ASSERT_EQ(this->heap.size, static_cast<long>(oracle.size()));
        expectHeapInvariants(this->heap, slotsEverUsed);
    }
    EXPECT_GT(this->heap.slots.capacity, 10);
}

TEST(ValueHeap, PushReturnsTheSlotNumber) {
    ValueHeap h;
    h.init(2);
    EXPECT_EQ(h.push(5, 0.5), 0);
    EXPECT_EQ(h.push(6, 0.25), 1);
    EXPECT_EQ(h.push(7, 0.75), 2);  // beyond the initial capacity
    EXPECT_EQ(h.slots.at(2).payload, 7);
    EXPECT_EQ(h.top().payload, 6);
}

TEST(ValueHeap, HeapifyRestoresOrderAfterKeysChangeInPlace) {
    const unsigned seed = 99;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> real(-1.0, 1.0);
    for (int n : {0, 1, 2, 3, 7, 64}) {
        ValueHeap h;
        h.init(4);
        std::vector<long> slots;
        for (int i = 0; i < n; ++i) slots.push_back(h.push(i, real(rng)));
        std::vector<std::pair<double, int>> expected;
        for (long slot : slots) {
            // Writes the key behind the heap's back, so order is lost until heapify runs. The
            // floor of a draw from [-1, 1) times 4 is a whole number from -4 to 3; 0.3 becomes 1.
            h.slots.at(slot).key = std::floor(real(rng) * 4);  // many ties
            expected.push_back({h.slots.at(slot).key, h.slots.at(slot).payload});
        }
        h.heapify();
        expectHeapInvariants(h, n);
        std::sort(expected.begin(), expected.end());
        std::vector<double> poppedKeys;
        while (!h.empty()) {
            poppedKeys.push_back(h.top().key);
            h.pop();
        }
        ASSERT_EQ(poppedKeys.size(), expected.size());
        // Compares keys alone, because the order among equal keys is left open here.
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(poppedKeys[i], expected[i].first);
    }
}

TEST(ValueHeap, HeapifyKeepsAValidHeapUnchanged) {
    ValueHeap h;
    h.init(8);
    for (int i = 0; i < 6; ++i) h.push(i, i);
    // Copies the slot numbers in place order. Keys pushed in rising order already form a heap, so
    // heapify has no reason to move a slot.
    std::vector<long> before(h.heap.data, h.heap.data + h.size);
    h.heapify();
    EXPECT_EQ(std::vector<long>(h.heap.data, h.heap.data + h.size), before);
}

}  // namespace
