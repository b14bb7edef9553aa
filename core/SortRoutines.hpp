#pragma once

#include <cstdint>

namespace Nevora_Impl {

// Sorting and selection over a key array with a parallel int array (slots or
// indices of the elements) that is permuted alongside.

// Stable ascending sort of unsigned 64-bit keys, least significant byte first.
// Stops after the first pass that leaves no non-zero byte above the current
// one, so small keys cost a single pass. n <= 0 does nothing.
void radixSortWithIndex(int n, std::uint64_t keys[], int order[]);

// The k-th smallest (0-based) of values[0..last], 0 <= k <= last; selected
// receives the order entry that travelled with it. Both arrays are permuted
// so that nothing in front of place k is larger and nothing behind it is
// smaller. Draws one pivot from globalGenerator per partition of more than
// one element.
double quickSelectWithIndex(double values[], int last, int k, int order[], int& selected);

}  // namespace Nevora_Impl
