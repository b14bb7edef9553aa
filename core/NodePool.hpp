#pragma once

#include <cstddef>

namespace Nevora_Impl {

// The memory of the model objects (every EnvObject: terms, wrappers, search
// variables, handle objects). A model is made of millions of small objects
// that live until their environment ends, so they are cut from large blocks,
// one run of blocks per size (rounded up to 8 bytes), instead of each asking
// the heap; an object given back is reused by the next of its size. When the
// last pooled object is given back (the last environment ended), the blocks go
// back to the heap. Objects larger than the pool serves come from the heap.
//
// Single-threaded, as the environments are. A block is asked of the heap with
// operator new, so running out of memory throws std::bad_alloc there as it
// would for a single object.
namespace node_pool {

void* allocate(std::size_t size);
// p came from allocate(size) and is not used any more.
void release(void* p, std::size_t size) noexcept;
// Pooled objects alive, and the blocks the pool holds (for tests).
std::size_t liveObjects();
std::size_t heldBlocks();

}  // namespace node_pool

// An allocator over the node pool, for the per-term entries of the
// environment's maps.
template <typename T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <typename U>
    PoolAllocator(const PoolAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(node_pool::allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { node_pool::release(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const PoolAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace Nevora_Impl
