#include "search/ParameterFile.hpp"

#include <cctype>
#include <climits>
#include <cmath>
#include <fstream>

#include "core/SearchParameters.hpp"
#include "core/Value.hpp"

void splitString(const std::string& text, char delimiter, std::vector<std::string>& pieces) {
    std::string::size_type start = 0;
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

int parseParameterValue(const std::string& piece) {
    std::string::size_type k = 0;
    while (k < piece.size() && std::isspace(static_cast<unsigned char>(piece[k]))) ++k;
    bool negative = false;
    if (k < piece.size() && (piece[k] == '+' || piece[k] == '-')) {
        negative = piece[k] == '-';
        ++k;
    }
    // Accumulated as a magnitude that stops growing past the int range, so a
    // long run of digits cannot overflow.
    long long magnitude = 0;
    for (; k < piece.size() && std::isdigit(static_cast<unsigned char>(piece[k])); ++k) {
        if (magnitude <= static_cast<long long>(INT_MAX) + 1) magnitude = magnitude * 10 + (piece[k] - '0');
    }
    const long long value = negative ? -magnitude : magnitude;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

bool readParameterFile(const std::string& path, double* table) {
    std::ifstream file(path);
    if (!file) return false;
    std::vector<double> values;
    std::string line;
    while (std::getline(file, line)) {
        std::vector<std::string> pieces;
        splitString(line, ',', pieces);
        for (const auto& piece : pieces) values.push_back(parseParameterValue(piece));
    }
    if (static_cast<int>(values.size()) < userParameterCount) return false;

    for (int k = 0; k < parameterTableSize; ++k) table[k] = values[k];
    for (int model = 0; model < moveModelCount; ++model) {
        double* coefficients = table + coefficientsPerModel * model;
        for (int i = 0; i < 11; ++i) coefficients[i] *= values[parameterTableSize + i] * 0.1;
        const double likelihood = coefficients[11];
        const double p = 0.001 * likelihood;
        if (p < globalTolerance)
            coefficients[11] = 100.0;
        else if (1.0 - p < globalTolerance)
            coefficients[11] = -100.0;
        else
            coefficients[11] = std::log(1000.0 / likelihood - 1.0);
    }
    return true;
}
