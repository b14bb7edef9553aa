#pragma once

#include <cstdint>
#include <random>

#include "core/MersenneTwister.hpp"

namespace Nevora_Impl {

// The one source of randomness of the process: the search moves, the random
// pivots of the sorts, shuffles and subsets, and the seeds of the local
// generators of the samplers all draw from it, so that a seed reproduces a
// whole run. It is shared by every environment and not locked: only the thread
// that calls into the module draws from it. One raw draw is globalGenerator();
// its stream is that of std::mt19937, word for word.
//
// Defined inline so that it is constructed (seeded with 5489) before the
// static initialisers of every file that includes this header.
inline MersenneTwister globalGenerator{5489u};

// Restarts the sequence from the seed's 32-bit pattern.
void seedGlobalGenerator(int seed);

// Uniform integer in [0, n]; n = 0 gives 0 without a draw.
std::uint32_t randomInt(std::uint32_t n);

// Consumes exactly the words that randomInt(m) would for every m from high
// down to low, in this order (1 <= low; nothing when high < low), without the
// results: the draws of a shuffle's steps whose outcome is not needed.
void skipRandomInts(std::uint32_t high, std::uint32_t low);

// Uniform integer in [a, b] (callers keep a <= b); a = b gives a without a draw.
int randomIntBetween(int a, int b);

// Uniform integer in [1, n].
int randomIntFromOne(int n);

// Uniform double in [a, b); an empty interval (b <= a) gives a without a draw.
double uniformReal(double a, double b);

}  // namespace Nevora_Impl
