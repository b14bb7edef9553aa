/*
 * Cuts small slots from 64 KiB blocks and keeps a free list for each size. allocate tries that
 * list, then the rest of the newest block, then a new block; release pushes the slot back and
 * frees all blocks once the live count reaches zero.
 */
#include "core/NodePool.hpp"

#include <array>
#include <new>
#include <vector>

namespace Nevora_Impl::node_pool {
namespace {

constexpr std::size_t granularity = 8;
constexpr std::size_t largestPooled = 512;
constexpr std::size_t classCount = largestPooled / granularity;
constexpr std::size_t blockBytes = std::size_t{1} << 16;

// The link lies in the freed slot itself, so the list needs no memory of its own.
struct FreeSlot {
    FreeSlot* next;
};

// One size: slots given back, and the untouched rest of its newest block.
struct SizeClass {
    FreeSlot* freeSlots = nullptr;
    char* fresh = nullptr;
    char* freshEnd = nullptr;
};

struct Pool {
    std::array<SizeClass, classCount> classes{};
    std::vector<void*> blocks;
    std::size_t live = 0;

    void releaseBlocks() noexcept {
        for (void* block : blocks) ::operator delete(block);
        blocks.clear();
        blocks.shrink_to_fit();
        // The old lists and fresh ranges point into the deleted blocks.
        classes.fill(SizeClass{});
    }
};

// Never destroyed: objects may still be given back while the program ends.
Pool& pool() {
    static Pool* const instance = new Pool;
    return *instance;
}

// Rounds up to a multiple of 8: 13 gives 16, which is class 16 / 8 - 1 = 1. Zero gives 8, as the
// class index would otherwise wrap.
std::size_t roundedSize(std::size_t size) {
    return size == 0 ? granularity : (size + granularity - 1) / granularity * granularity;
}

}  // namespace

void* allocate(std::size_t size) {
    const std::size_t rounded = roundedSize(size);
    if (rounded > largestPooled) return ::operator new(size);
    Pool& p = pool();
    SizeClass& c = p.classes[rounded / granularity - 1];
    if (FreeSlot* slot = c.freeSlots) {
        c.freeSlots = slot->next;
        ++p.live;
        return slot;
    }
    // A tail too short for another slot is left unused: 2730 slots of 24 bytes leave 16 bytes.
    if (c.fresh == nullptr || static_cast<std::size_t>(c.freshEnd - c.fresh) < rounded) {
        // Room in the list of blocks first: a failure then leaves nothing behind.
        if (p.blocks.size() == p.blocks.capacity()) p.blocks.reserve(p.blocks.empty() ? 16 : 2 * p.blocks.size());
        void* block = ::operator new(blockBytes);
        p.blocks.push_back(block);
        c.fresh = static_cast<char*>(block);
        c.freshEnd = c.fresh + blockBytes;
    }
    void* slot = c.fresh;
    c.fresh += rounded;
    ++p.live;
    return slot;
}

// size must match the one given to allocate, as it alone selects the heap or the size class.
void release(void* ptr, std::size_t size) noexcept {
    if (ptr == nullptr) return;
    const std::size_t rounded = roundedSize(size);
    if (rounded > largestPooled) {
        ::operator delete(ptr);
        return;
    }
    Pool& p = pool();
    SizeClass& c = p.classes[rounded / granularity - 1];
    auto* slot = static_cast<FreeSlot*>(ptr);
    slot->next = c.freeSlots;
    c.freeSlots = slot;
    if (--p.live == 0) p.releaseBlocks();
}

std::size_t liveObjects() { return pool().live; }

std::size_t heldBlocks() { return pool().blocks.size(); }

}  // namespace Nevora_Impl::node_pool
