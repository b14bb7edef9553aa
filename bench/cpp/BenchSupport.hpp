#pragma once

// What the search benchmarks share: the processor clock, the profiler's
// instrumentation switches, and a checksum of a search's result printed
// beside every figure: a change to the search's hot path must keep every draw
// and every result bit for bit, and equal checksums before and after show
// that it did.

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

namespace bench {

// Processor seconds of the whole process.
inline double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// 64-bit FNV-1a over the bit patterns of the values fed to it.
class Checksum {
public:
    void add(double x) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &x, sizeof bits);
        for (int k = 0; k < 8; ++k) {
            state_ ^= (bits >> (8 * k)) & 0xFFu;
            state_ *= 0x100000001B3ull;
        }
    }
    std::string hex() const {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(state_));
        return text;
    }

private:
    std::uint64_t state_ = 0xCBF29CE484222325ull;
};

}  // namespace bench
