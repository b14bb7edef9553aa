/*
 * Turns a text of comma-separated integers into the table of move-model coefficients. Each line is
 * cut into pieces by splitString, each piece must pass parseParameterValue, and the numbers gather
 * in one list regardless of how the lines divide them. Only a list of the right length reaches the
 * table, where the weights are scaled and the likelihoods become log-odds. Faults that are found
 * here leave through refuse, which throws.
 */
#include "search/ParameterFile.hpp"

#include <cctype>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "core/Value.hpp"
#include "search/FileAccess.hpp"
#include "search/SearchParameters.hpp"

namespace Nevora_Impl {

void splitString(const std::string& text, char delimiter, std::vector<std::string>& pieces) {
    std::string::size_type start = 0;
    // A final delimiter puts start at text.size() and ends the loop, so "4,,7," gives "4", an
    // empty piece and "7".
    while (start < text.size()) {
        const auto end = text.find(delimiter, start);
        if (end == std::string::npos) {
            pieces.push_back(text.substr(start));
            return;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

bool parseParameterValue(const std::string& piece, int& value) {
    std::string::size_type k = 0;
    const bool negative = !piece.empty() && piece[0] == '-';
    if (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) k = 1;
    // Turns away both an empty piece and a lone sign, since neither has a digit to read.
    if (k == piece.size()) return false;
    long long magnitude = 0;
    for (; k < piece.size(); ++k) {
        if (!std::isdigit(static_cast<unsigned char>(piece[k]))) return false;
        magnitude = magnitude * 10 + (piece[k] - '0');
        // Stopping here keeps a long run of digits from overflowing magnitude. The limit is one
        // above INT_MAX so that "-2147483648" gets through; the range check after the loop refuses
        // the same digits without the minus.
        if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
    }
    const long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT_MAX || signedValue < INT_MIN) return false;
    value = static_cast<int>(signedValue);
    return true;
}

namespace {

// A piece as a message shows it: at most 20 characters, anything but printable
// ASCII as '?', so that any file content makes a readable message.
std::string shown(const std::string& piece) {
    std::string text;
    for (std::size_t k = 0; k < piece.size() && k < 20; ++k)
        text += piece[k] >= 0x20 && piece[k] < 0x7f ? piece[k] : '?';
    return piece.size() > 20 ? text + "..." : text;
}

// Being noreturn, it lets the failing cases of the switch in readParameterFile do without a break.
[[noreturn]] void refuse(const std::string& path, const std::string& fault) {
    throw std::runtime_error("Cannot read the parameter file " + path + ": " + fault +
                             "!\nA parameter file holds 191 integers separated by commas and line breaks\n");
}

}  // namespace

void readParameterFile(const std::string& path, double* table) {
    std::string text;
    switch (readRegularFile(path, parameterFileLimit, true, text)) {
        case ReadOutcome::ok:
            break;
        case ReadOutcome::missing:
            refuse(path, "there is no such file");
        case ReadOutcome::notRegular:
            refuse(path, "it is not a regular file");
        case ReadOutcome::tooLarge:
            refuse(path, "it is longer than " + std::to_string(parameterFileLimit) + " bytes");
        case ReadOutcome::failed:
            refuse(path, "it cannot be opened or read");
    }

    std::vector<double> values;
    std::string::size_type start = 0;
    for (int line = 1; start < text.size(); ++line) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string content = text.substr(start, end - start);
        if (!content.empty() && content.back() == '\r') content.pop_back();
        start = end + 1;
        std::vector<std::string> pieces;
        // A blank line yields no pieces and is skipped, though it still counts in the line number
        // of a message. A leading or doubled comma yields an empty piece, which is refused.
        splitString(content, ',', pieces);
        for (const std::string& piece : pieces) {
            int value = 0;
            if (!parseParameterValue(piece, value))
                refuse(path, "value " + std::to_string(values.size() + 1) + " (line " + std::to_string(line) +
                                 ") is not a whole number in the 32-bit range: \"" + shown(piece) + "\"");
            values.push_back(value);
        }
    }
    if (static_cast<int>(values.size()) != userParameterCount)
        refuse(path, "it holds " + std::to_string(values.size()) + " values instead of 191");

    // Nothing is written to table before this point, so a refused file cannot leave it half
    // filled.
    for (int k = 0; k < parameterTableSize; ++k) table[k] = values[k];
    for (int model = 0; model < moveModelCount; ++model) {
        double* coefficients = table + coefficientsPerModel * model;
        // The 11 factors at the end of the list are shared by all models: a weight of 30 with a
        // factor of 15 becomes 30 * 1.5 = 45.
        for (int i = 0; i < 11; ++i) coefficients[i] *= values[parameterTableSize + i] * 0.1;
        const double likelihood = coefficients[11];
        // The likelihood in thousandths is stored as ln((1 - p) / p): 500 gives 0 and 200 gives ln
        // 4, about 1.39, so a likelier move has a smaller coefficient. The ends, where the formula
        // would divide by zero or take the logarithm of zero, get 100 and -100 instead.
        const double p = 0.001 * likelihood;
        if (p < globalTolerance)
            coefficients[11] = 100.0;
        else if (1.0 - p < globalTolerance)
            coefficients[11] = -100.0;
        else
            coefficients[11] = std::log(1000.0 / likelihood - 1.0);
    }
}

}  // namespace Nevora_Impl
