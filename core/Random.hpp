#pragma once

#include <cstdint>
#include <random>

// The one source of randomness of the process: the search moves, the random
// pivots of the sorts, shuffles and subsets, and the seeds of the local
// generators of the samplers all draw from it, so that a seed reproduces a
// whole run. It is shared by every environment and not locked: only the thread
// that calls into the module draws from it. One raw draw is globalGenerator().
//
// Defined inline so that it is constructed (seeded with 5489) before the
// static initialisers of every file that includes this header.
inline std::mt19937 globalGenerator{5489u};

// Restarts the sequence from the seed's 32-bit pattern.
void seedGlobalGenerator(int seed);

// Uniform integer in [0, n]; n = 0 gives 0 without a draw.
std::uint32_t randomInt(std::uint32_t n);

// Uniform integer in [a, b] (callers keep a <= b); a = b gives a without a draw.
int randomIntBetween(int a, int b);

// Uniform integer in [1, n].
int randomIntFromOne(int n);

// Uniform double in [a, b); an empty interval (b <= a) gives a without a draw.
double uniformReal(double a, double b);
