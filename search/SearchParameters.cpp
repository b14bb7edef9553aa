#include "search/SearchParameters.hpp"

#include <algorithm>
#include <cmath>

#include "core/Value.hpp"

namespace Nevora_Impl {

double probabilityToBias(double p) {
    if (p < globalTolerance) return 100.0;
    if (1.0 - p < globalTolerance) return -100.0;
    return std::log(1.0 / p - 1.0);
}

void setParameterTable(double* table, int count, const double* values) {
    if (count != userParameterCount) {
        std::fill(table, table + parameterTableSize, 0.0);
        for (int k = 0; k < moveModelCount; ++k) table[biasIndex(k)] = probabilityToBias(defaultMoveProbabilities[k]);
        return;
    }
    std::copy(values, values + parameterTableSize, table);
    for (int k = 0; k < moveModelCount; ++k) {
        double* model = table + coefficientsPerModel * k;
        for (int i = 0; i < 11; ++i) model[i] = (values[parameterTableSize + i] * 0.001) * model[i];
        // A bias of 0 or below on the reporting scale has no finite logit (the
        // logarithm of zero or of a negative number); its limit is "always",
        // so it takes the clamped bias of p = 1.
        const double v = model[11];
        const double expOfV = std::exp(0.004 * v * std::log(10.0)) - 1.0;
        model[11] = expOfV > 0.0 ? std::log(expOfV) : -100.0;
    }
}

int reportedBias(double bias) {
    const double scaled = -108.57362047581294 * std::log(1.0 / (std::exp(bias) + 1.0));
    const double rounded = std::round(scaled);
    return static_cast<int>(std::clamp(rounded, 0.0, 1000.0));
}

}  // namespace Nevora_Impl
