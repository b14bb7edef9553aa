#pragma once

#include <cstddef>
#include <string>

#include "search/FileAccess.hpp"

namespace Nevora_Impl {

// Solution files hold raw doubles in the machine's byte order, nothing else:
// an assignment is 8n bytes, a coordination record 8(n + 3).

// Writes the n doubles to path through a temporary file of its own in the
// same directory and a rename (replaceFileAtomically), so a reader sees either
// the old file or the complete new one. False when the file could not be
// written; nothing is left behind then.
bool writeRawDoubles(const double* values, std::size_t n, const std::string& path);

// Reads the first n doubles of the regular file at path into values; a
// shorter file fills only the doubles it has, and `count` tells how many.
// Anything but ReadOutcome::ok leaves values untouched.
ReadOutcome readRawDoubles(double* values, std::size_t n, const std::string& path, std::size_t& count);

}  // namespace Nevora_Impl
