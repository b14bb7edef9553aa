#pragma once

#include <cstdint>
#include <random>

#include "core/MersenneTwister.hpp"

namespace Nevora_Impl {

// The one source of randomness of a thread: the search moves, the random
// pivots of the sorts, shuffles and subsets, and the seeds of the local
// generators of the samplers all draw from it, so that a seed reproduces a
// whole run. Every environment used on the thread shares it. One raw draw is
// globalGenerator(); its stream is that of std::mt19937, word for word.
//
// One per thread: Python threads that each build and search their own
// environment take turns inside the module (a search waits in a callback of
// a user term while another thread runs), and each thread's draws must
// follow only from its own seeds, as if it ran alone. Every thread's
// generator starts seeded with 5489; the seed is a constant expression, so
// nothing runs to make one.
inline thread_local MersenneTwister globalGenerator{5489u};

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
