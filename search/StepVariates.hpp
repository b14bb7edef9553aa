#pragma once

#include <cstdint>
#include <optional>

#include <boost/random/mersenne_twister.hpp>

namespace Nevora_Impl {

// The standard normal variate of a golden-section step: the first draw of
// Boost.Random's normal distribution from a Mersenne Twister seeded with
// `seed` (1 to 100,000). It depends on the seed alone, so each one is
// computed once, on its first use, and kept in a table of the process.
double stepNormalVariate(int seed);

// The output stream of boost::random::mt19937 seeded with `seed`, computing
// only what the first words need. Word k < 227 of a freshly seeded generator
// depends on state entries k, k + 1 and k + 397 alone, so the seeding runs
// only up to the entry the word needs and only that entry is twisted, not
// all 624; a word beyond those (a normal draw rarely needs more than a few)
// comes from a full generator.
class SeededStream {
public:
    using result_type = std::uint32_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xFFFFFFFFu; }

    explicit SeededStream(std::uint32_t seed) : seed_(seed) {
        state_[0] = seed;
        known_ = 1;
    }

    result_type operator()() {
        if (next_ >= lazyWords) {
            if (!full_) {
                full_.emplace(seed_);
                full_->discard(lazyWords);
            }
            ++next_;
            return (*full_)();
        }
        const int k = next_++;
        seedUpTo(k + farOffset + 1);
        const std::uint32_t y = (state_[k] & 0x80000000u) | (state_[k + 1] & 0x7FFFFFFFu);
        std::uint32_t z = state_[k + farOffset] ^ (y >> 1) ^ ((0u - (y & 1u)) & 0x9908B0DFu);
        z ^= z >> 11;
        z ^= (z << 7) & 0x9D2C5680u;
        z ^= (z << 15) & 0xEFC60000u;
        z ^= z >> 18;
        return z;
    }

private:
    static constexpr int stateSize = 624;
    static constexpr int farOffset = 397;
    static constexpr int lazyWords = stateSize - farOffset;

    void seedUpTo(int count) {
        for (; known_ < count; ++known_) {
            const std::uint32_t previous = state_[known_ - 1];
            state_[known_] = 1812433253u * (previous ^ (previous >> 30)) + static_cast<std::uint32_t>(known_);
        }
    }

    std::uint32_t seed_;
    std::uint32_t state_[stateSize];
    int known_ = 0;
    int next_ = 0;
    std::optional<boost::random::mt19937> full_;
};

}  // namespace Nevora_Impl
