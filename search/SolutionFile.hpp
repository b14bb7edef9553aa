#pragma once

#include <cstddef>
#include <string>

// Solution files hold raw doubles in the machine's byte order, nothing else:
// an assignment is 8n bytes, a coordination record 8(n + 3).

// Writes the n doubles to path + ".help" and renames that onto path, so a
// reader sees either the old file or the complete new one. A file that cannot
// be created is skipped silently.
void writeRawDoubles(const double* values, std::size_t n, const std::string& path);

// Reads up to n doubles from path into values; a shorter file fills only the
// bytes it has. True when the file could be opened.
bool readRawDoubles(double* values, std::size_t n, const std::string& path);
