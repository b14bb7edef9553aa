#pragma once

// The standard normal variate of a golden-section step: the first draw of
// Boost.Random's normal distribution from a Mersenne Twister seeded with
// `seed` (1 to 100,000). It depends on the seed alone, so each one is
// computed once, on its first use, and kept in a table of the process.
double stepNormalVariate(int seed);
