#include "core/InterruptSeam.hpp"

namespace Nevora_Impl {

namespace {

// The check of the call in progress. Searches run on the calling thread only,
// and the host installs its check on that thread, so one slot per thread is
// the whole state.
thread_local InterruptCheck installedCheck = nullptr;
thread_local void* installedContext = nullptr;

}  // namespace

const char* SearchInterrupted::what() const noexcept { return "search interrupted"; }

InterruptCheckScope::InterruptCheckScope(InterruptCheck check, void* context)
    : previousCheck_(installedCheck), previousContext_(installedContext) {
    installedCheck = check;
    installedContext = context;
}

InterruptCheckScope::~InterruptCheckScope() {
    installedCheck = previousCheck_;
    installedContext = previousContext_;
}

bool interruptRequested() { return installedCheck != nullptr && installedCheck(installedContext); }

}  // namespace Nevora_Impl
