#pragma once

#include <string>
#include <vector>

// Appends the pieces of text between delimiters: adjacent delimiters or a
// leading one give an empty piece; nothing follows a final delimiter; an empty
// text appends nothing. The list is not cleared first.
void splitString(const std::string& text, char delimiter, std::vector<std::string>& pieces);

// Reads one integer piece of a parameter file the way the file format defines
// it: leading blanks and a sign allowed, reading stops at the first character
// that cannot continue the number, no digits count as 0. Held as a 32-bit
// signed integer (out-of-range numbers saturate).
int parseParameterValue(const std::string& piece);

// Loads a parameter file into table (180 doubles): lines of comma-separated
// integers forming 191 values: 15 models of 11 weights and a likelihood from
// 0 to 1000, then 11 weight factors in tenths. Returns false, leaving the
// table untouched, when the file cannot be opened or holds fewer than 191
// values; values beyond the 191st are ignored.
bool readParameterFile(const std::string& path, double* table);
