#pragma once

#include <exception>

namespace Nevora_Impl {

// How a host program asks a running search to stop (for example Ctrl-C in the
// interpreter that called it), without the search knowing the host.
//
// The host installs a check for the duration of one call with an
// InterruptCheckScope; the search calls throwIfInterruptRequested where it
// already reads its clock and after every progress line. When the check
// answers true the search throws SearchInterrupted, the optimisation driver
// leaves the model at the best solution found and lets the exception go on to
// the host, which keeps whatever it needs to report (its own pending error)
// on its side of the seam. Without an installed check nothing is ever
// interrupted.

// Thrown by a search that was asked to stop. Deliberately not a
// std::runtime_error: it is no error of the model and must not be reported
// as one.
class SearchInterrupted : public std::exception {
public:
    const char* what() const noexcept override;
};

// The host's question "should the call stop now?". It must not throw.
using InterruptCheck = bool (*)(void* context);

// Installs a check for its lifetime and restores the one it replaced, so that
// nested calls stack.
class InterruptCheckScope {
public:
    InterruptCheckScope(InterruptCheck check, void* context);
    ~InterruptCheckScope();
    InterruptCheckScope(const InterruptCheckScope&) = delete;
    InterruptCheckScope& operator=(const InterruptCheckScope&) = delete;

private:
    InterruptCheck previousCheck_;
    void* previousContext_;
};

// True when an installed check asks the call to stop.
bool interruptRequested();

// Throws SearchInterrupted when an installed check asks the call to stop.
inline void throwIfInterruptRequested() {
    if (interruptRequested()) throw SearchInterrupted();
}

}  // namespace Nevora_Impl
