// Model objects come from the node pool: a slot given back serves the next
// object of its size, a constructor that throws gives its slot back, and the
// blocks go back to the heap with the last object.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/NodePool.hpp"
#include "core/VariableTerm.hpp"

namespace {

namespace node_pool = Nevora_Impl::node_pool;

TEST(NodePool, ASlotGivenBackServesTheNextObjectOfItsRoundedSize) {
    void* keep = node_pool::allocate(24);  // keeps the blocks while the slots come and go
    void* a = node_pool::allocate(41);
    void* b = node_pool::allocate(48);
    EXPECT_NE(a, b);
    node_pool::release(a, 41);
    EXPECT_EQ(node_pool::allocate(48), a);  // 41 and 48 are one size
    node_pool::release(b, 48);
    node_pool::release(a, 48);
    void* small = node_pool::allocate(40);
    EXPECT_NE(small, a);
    EXPECT_NE(small, b);
    node_pool::release(small, 40);
    node_pool::release(keep, 24);
}

TEST(NodePool, LargeObjectsComeFromTheHeap) {
    const std::size_t live = node_pool::liveObjects();
    void* large = node_pool::allocate(4096);
    EXPECT_EQ(node_pool::liveObjects(), live);
    node_pool::release(large, 4096);
}

TEST(NodePool, AnEnvironmentGivesBackEverySlotAndAThrowingConstructorItsOwn) {
    const std::size_t live = node_pool::liveObjects();
    {
        Nevora_Impl::Env env;
        for (int i = 0; i < 20000; ++i) new Nevora_Impl::ConstantData(&env, DataStructures::Value(1.0 * i));
        EXPECT_EQ(node_pool::liveObjects(), live + 20000);
        EXPECT_GT(node_pool::heldBlocks(), 1u);
        // An empty range is refused before the variable is registered.
        EXPECT_THROW(new Nevora_Impl::VariableTerm(&env, 0, 2.0, 1.0), std::exception);
        EXPECT_EQ(node_pool::liveObjects(), live + 20000);
    }
    EXPECT_EQ(node_pool::liveObjects(), live);
    if (live == 0) {
        EXPECT_EQ(node_pool::heldBlocks(), 0u);
    }
}

}  // namespace
