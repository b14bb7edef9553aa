#include "core/MersenneTwister.hpp"

#include <algorithm>
#include <sstream>

namespace Nevora_Impl {

namespace {

constexpr std::size_t n = MersenneTwister::stateSize;
constexpr std::size_t m = 397;
constexpr std::uint32_t matrix = 0x9908B0DFu;
constexpr std::uint32_t upperMask = 0x80000000u;
constexpr std::uint32_t lowerMask = 0x7FFFFFFFu;

inline std::uint32_t twist(std::uint32_t current, std::uint32_t next, std::uint32_t far) {
    const std::uint32_t y = (current & upperMask) | (next & lowerMask);
    return far ^ (y >> 1) ^ ((0u - (y & 1u)) & matrix);
}

inline std::uint32_t temper(std::uint32_t z) {
    z ^= z >> 11;
    z ^= (z << 7) & 0x9D2C5680u;
    z ^= (z << 15) & 0xEFC60000u;
    z ^= z >> 18;
    return z;
}

// One block: the recurrence over the whole state, then the tempered outputs.
// Each loop reads only entries that are either not yet rewritten in this
// pass or rewritten at least 227 places earlier, so every loop vectorises.
// The AVX2 clone is chosen at load time where the processor has it; both
// give the same words.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void nextBlock(std::uint32_t* __restrict x, std::uint32_t* __restrict out) {
    for (std::size_t k = 0; k < n - m; ++k) x[k] = twist(x[k], x[k + 1], x[k + m]);
    for (std::size_t k = n - m; k < 2 * (n - m); ++k) x[k] = twist(x[k], x[k + 1], x[k - (n - m)]);
    for (std::size_t k = 2 * (n - m); k < n - 1; ++k) x[k] = twist(x[k], x[k + 1], x[k - (n - m)]);
    x[n - 1] = twist(x[n - 1], x[0], x[m - 1]);
    for (std::size_t k = 0; k < n; ++k) out[k] = temper(x[k]);
}

}  // namespace

void MersenneTwister::regenerate() {
    nextBlock(state_, output_);
    position_ = 0;
}

void MersenneTwister::temperAll() {
    for (std::size_t k = 0; k < n; ++k) output_[k] = temper(state_[k]);
}

void MersenneTwister::discard(unsigned long long z) {
    while (z > n - position_) {
        z -= n - position_;
        regenerate();
    }
    position_ += static_cast<std::size_t>(z);
}

MersenneTwister::operator std::mt19937() const {
    std::stringstream text;
    for (std::size_t i = 0; i < n; ++i) text << state_[i] << ' ';
    text << position_;
    std::mt19937 engine;
    text >> engine;
    return engine;
}

MersenneTwister& MersenneTwister::operator=(const std::mt19937& other) {
    std::stringstream text;
    text << other;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned long word = 0;
        text >> word;
        state_[i] = static_cast<std::uint32_t>(word);
    }
    text >> position_;
    if (position_ < n) temperAll();
    return *this;
}

bool operator==(const MersenneTwister& a, const MersenneTwister& b) {
    return a.position_ == b.position_ && std::equal(a.state_, a.state_ + n, b.state_);
}

bool operator==(const MersenneTwister& a, const std::mt19937& b) { return a == MersenneTwister(b); }

}  // namespace Nevora_Impl
