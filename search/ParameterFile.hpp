#pragma once

#include <string>
#include <vector>

namespace Nevora_Impl {

// Appends the pieces of text between delimiters: adjacent delimiters or a
// leading one give an empty piece; nothing follows a final delimiter; an empty
// text appends nothing. The list is not cleared first.
void splitString(const std::string& text, char delimiter, std::vector<std::string>& pieces);

// One value of a parameter file: an optional sign and decimal digits, nothing
// else (no blanks, no fraction, no exponent), within the 32-bit range. False
// for any other piece.
bool parseParameterValue(const std::string& piece, int& value);

// The longest parameter file read: 191 values of at most 11 characters with
// their separators fit many times over.
inline constexpr std::size_t parameterFileLimit = 64 * 1024;

// Loads a parameter file into table (180 doubles): lines of comma-separated
// integers forming exactly 191 values: 15 models of 11 weights and a
// likelihood from 0 to 1000, then 11 weight factors in tenths. A line may end
// in a carriage return. Anything else (a file that is not a regular file or
// cannot be read, a piece that is not an integer, another number of values)
// raises std::runtime_error with a message that names the file and the fault,
// and leaves the table untouched.
void readParameterFile(const std::string& path, double* table);

}  // namespace Nevora_Impl
