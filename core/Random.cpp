#include "core/Random.hpp"

#include <algorithm>

#include <pmmintrin.h>
#include <xmmintrin.h>

namespace Nevora_Impl {

namespace {

constexpr std::uint64_t wordCount = 0x100000000ULL;  // 2^32 outputs of one draw

// Denormal operands and results count as zero for the whole process, from
// load on: arithmetic near zero stays at full speed, and every evaluation of
// the model sees the same rounding.
struct FloatingPointModeAtLoad {
    FloatingPointModeAtLoad() {
        _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
        _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
    }
};

const FloatingPointModeAtLoad floatingPointModeAtLoad;

}  // namespace

void seedGlobalGenerator(int seed) {
    globalGenerator.seed(static_cast<std::uint32_t>(seed));
}

// The draws below find the thread's generator once per call (each lookup of a thread's variable in a
// loaded module is a call of its own), not once per word.

// The bucket method of Boost.Random's uniform integer distribution over a
// 32-bit engine: each output range [r*bucket, (r+1)*bucket) maps to r, and
// outputs beyond the last full bucket are drawn again. Runs depend on this
// exact mapping and on the number of draws it consumes.
std::uint32_t randomInt(std::uint32_t n) {
    if (n == 0) return 0;
    MersenneTwister& generator = globalGenerator;
    if (n == 0xFFFFFFFFu) return static_cast<std::uint32_t>(generator());
    const std::uint64_t brange = wordCount - 1;
    const std::uint64_t span = std::uint64_t{n} + 1;
    std::uint64_t bucket = brange / span;
    if (brange % span == n) ++bucket;
    for (;;) {
        const std::uint64_t r = std::uint64_t{generator()} / bucket;
        if (r <= n) return static_cast<std::uint32_t>(r);
    }
}

namespace {

// Whether randomInt(m) takes `word` (the bucket method above). Every word up
// to 2^32 - 1 - (m + 1) is taken whatever the bucket; only the rare words
// above need the division.
bool takesWord(std::uint64_t word, std::uint64_t m) {
    const std::uint64_t brange = wordCount - 1;
    const std::uint64_t span = m + 1;
    if (word <= brange - span) return true;
    std::uint64_t bucket = brange / span;
    if (brange % span == m) ++bucket;
    return word / bucket <= m;
}

}  // namespace

void skipRandomInts(std::uint32_t high, std::uint32_t low) {
    // The words are read from the generator's block in runs of up to 64.
    // A run whose words all lie at or below the sure limit of its largest m
    // is taken whole (one comparison per word, vectorised); otherwise the run
    // is walked word by word with the exact test, which may reject a word
    // and so keep the position.
    constexpr std::size_t run = 64;
    MersenneTwister& generator = globalGenerator;
    std::uint64_t m = high;
    while (m >= low) {
        const std::uint32_t* words = generator.pending();
        const std::size_t available = generator.pendingCount();
        const std::size_t c = static_cast<std::size_t>(std::min<std::uint64_t>({run, available, m - low + 1}));
        const std::uint32_t sureLimit = static_cast<std::uint32_t>(wordCount - 2 - m);
        std::uint32_t above = 0;
        for (std::size_t j = 0; j < c; ++j) above |= words[j] > sureLimit ? 1u : 0u;
        if (above == 0) {
            generator.consume(c);
            m -= c;
            continue;
        }
        std::size_t j = 0;
        for (; j < c && m >= low; ++j)
            if (takesWord(words[j], m)) --m;
        generator.consume(j);
    }
}

int randomIntBetween(int a, int b) {
    if (a == b) return a;
    const std::uint32_t range = static_cast<std::uint32_t>(b) - static_cast<std::uint32_t>(a);
    return static_cast<int>(static_cast<std::uint32_t>(a) + randomInt(range));
}

int randomIntFromOne(int n) { return randomIntBetween(1, n); }

double uniformReal(double a, double b) {
    // [a, a) is empty; drawing until r < b would never end.
    if (!(a < b)) return a;
    const double scale = (b - a) * (1.0 / static_cast<double>(wordCount));
    MersenneTwister& generator = globalGenerator;
    for (;;) {
        const double r = static_cast<double>(generator()) * scale + a;
        if (r < b) return r;
    }
}

}  // namespace Nevora_Impl
