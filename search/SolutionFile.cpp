/*
 * Moves arrays of doubles to and from files as plain bytes, leaving the file handling to the
 * FileAccess functions.
 */
#include "search/SolutionFile.hpp"

#include <algorithm>

namespace Nevora_Impl {

bool writeRawDoubles(const double* values, std::size_t n, const std::string& path) {
    return replaceFileAtomically(path, values, n * sizeof(double));
}

ReadOutcome readRawDoubles(double* values, std::size_t n, const std::string& path, std::size_t& count) {
    count = 0;
    std::string bytes;
    // What lies beyond the n doubles is not read.
    const ReadOutcome outcome = readRegularFile(path, n * sizeof(double), true, bytes);
    // A longer file still supplies its first n doubles, so tooLarge counts as success.
    if (outcome != ReadOutcome::ok && outcome != ReadOutcome::tooLarge) return outcome;
    // Whole doubles only: 20 bytes give 2, and the last 4 are dropped.
    count = bytes.size() / sizeof(double);
    std::copy_n(bytes.data(), count * sizeof(double), reinterpret_cast<char*>(values));
    return ReadOutcome::ok;
}

}  // namespace Nevora_Impl
