#pragma once

// A checksum of a search's result printed beside every benchmark figure: a
// change to the search's hot path must keep every draw and every result bit
// for bit, and equal checksums before and after show that it did.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace bench {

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
