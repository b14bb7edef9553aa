/*
 * Reads the system's per-process CPU clock as fractional seconds.
 */
#include "search/MovePrimitives.hpp"

#include <ctime>

namespace Nevora_Impl {

double cpuClockSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // For example, 2 s and 500000000 ns give 2.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace Nevora_Impl
