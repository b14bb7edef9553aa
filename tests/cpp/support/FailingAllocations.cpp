#include "tests/cpp/support/FailingAllocations.hpp"

#include <cstdlib>
#include <new>

namespace {

// Allocations still to succeed before one fails; -1 while none is to fail.
thread_local long allocationsBeforeFailure = -1;

// Null when the allocation is the one to fail or the heap has no room.
void* tryAllocate(std::size_t size) noexcept {
    if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* allocate(std::size_t size) {
    if (void* p = tryAllocate(size)) return p;
    throw std::bad_alloc();
}

}  // namespace

namespace failing_allocations {

void failAfter(long count) { allocationsBeforeFailure = count; }

void disarm() { allocationsBeforeFailure = -1; }

}  // namespace failing_allocations

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The forms that answer a failure with null (temporary buffers of the sorts use them) go the same way, so
// that every block is given back to the allocator it came from.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return tryAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return tryAllocate(size); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
