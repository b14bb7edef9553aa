#pragma once

#include <vector>

// The stratified arrangement of a drawn sample. The sorted sample is cut into
// `scenarioCount` strata of (nearly) equal count, and the output is laid out
// block by block so that every block of `scenarioCount` consecutive values
// holds one value of each stratum, in random order. The first block is the set
// of live scenarios, and any later block can replace it (scenario resampling)
// while staying a stratified sample of the distribution.
//
// All randomness comes from globalGenerator: one shuffled permutation per
// stratum (in stratum order), then one per complete block (in block order),
// then one for the tail, so that a seed reproduces the arrangement exactly.
namespace Nevora_Impl {

// For each of the `count` output positions, the position in the ascending
// order of the `sampleCount` drawn values whose value it shows, or -1 when no
// drawn value fills it (only when fewer values were drawn than are wanted, or
// when there are more strata than values). count <= 0 means sampleCount;
// scenarioCount below 1 counts as 1.
//
// With more values drawn than wanted, each stratum gives its picks from its
// top down; where a stratum has fewer values than the output wants from it,
// the lowest picks reach into the stratum below.
std::vector<int> stratifiedPositions(int sampleCount, int count, int scenarioCount);

// Sorts `samples` ascending (in place) and returns the `count` arranged
// values; positions that no drawn value fills hold 0 (0.0, false). NaNs sort
// after every number.
std::vector<double> stratifyDoubleSamples(std::vector<double>& samples, int count, int scenarioCount);
std::vector<long> stratifyLongSamples(std::vector<long>& samples, int count, int scenarioCount);
// false sorts before true.
std::vector<bool> stratifyBoolSamples(std::vector<bool>& samples, int count, int scenarioCount);

}  // namespace Nevora_Impl
