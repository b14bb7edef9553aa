#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace Nevora_Impl {

// The 32-bit Mersenne Twister (the stream of std::mt19937, word for word),
// generated a block of 624 words at a time: one pass advances the whole
// state and one tempers it into a buffer of outputs, both loops that the
// compiler vectorises, so that a draw is one load. Callers that consume long
// runs of words read the buffer directly (pending / consume).
//
// The state is held as std::mt19937 holds it (624 state words and the
// position of the next one), so the two convert into each other exactly and
// compare equal when they would produce the same continuation in the same
// representation.
class MersenneTwister {
public:
    using result_type = std::uint32_t;
    static constexpr std::size_t stateSize = 624;

    // Seeding is a constant expression, so that a generator with a fixed
    // seed is ready before any code runs, also one per thread.
    constexpr explicit MersenneTwister(result_type seed = 5489u) { seedState(seed); }
    explicit MersenneTwister(const std::mt19937& other) { *this = other; }

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xFFFFFFFFu; }

    void seed(result_type seed) { seedState(seed); }

    result_type operator()() {
        if (position_ >= stateSize) regenerate();
        return output_[position_++];
    }

    // Skips z words.
    void discard(unsigned long long z);

    // The words of the current block not drawn yet, in draw order; a used-up
    // block is regenerated first, so there is always at least one.
    const result_type* pending() {
        if (position_ >= stateSize) regenerate();
        return output_ + position_;
    }
    std::size_t pendingCount() const { return position_ >= stateSize ? stateSize : stateSize - position_; }
    // Marks the first k pending words as drawn (k at most pendingCount()
    // after a call of pending()).
    void consume(std::size_t k) { position_ += k; }

    // Exact conversions to and from the standard engine.
    operator std::mt19937() const;
    MersenneTwister& operator=(const std::mt19937& other);

    friend bool operator==(const MersenneTwister& a, const MersenneTwister& b);
    friend bool operator==(const MersenneTwister& a, const std::mt19937& b);
    friend bool operator==(const std::mt19937& a, const MersenneTwister& b) { return b == a; }

private:
    constexpr void seedState(result_type seed) {
        state_[0] = seed;
        for (std::size_t i = 1; i < stateSize; ++i) {
            const result_type previous = state_[i - 1];
            state_[i] = 1812433253u * (previous ^ (previous >> 30)) + static_cast<result_type>(i);
        }
        position_ = stateSize;
    }
    // Advances the state by one block and tempers it into output_.
    void regenerate();
    // output_ from state_ (after an assignment with a block in use).
    void temperAll();

    alignas(64) result_type state_[stateSize] = {};
    alignas(64) result_type output_[stateSize] = {};
    std::size_t position_ = stateSize;
};

}  // namespace Nevora_Impl
