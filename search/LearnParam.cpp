#include "search/LearnParam.hpp"

#include <cmath>

namespace Dialectic {

LP::LP(const double* source) {
    for (int k = 0; k < coefficientCount; ++k) coefficients[k] = source[k];
}

void LP::setFeatures(const double* const* addresses) {
    for (int k = 0; k < count; ++k) features[k] = addresses[k];
}

double LP::predict() {
    double a = coefficients[featureCount];
    for (int i = featureCount - 1; i >= 0; --i) a += *features[i] * coefficients[i];
    // Two forms so that neither overflows towards a NaN: a large positive
    // exponent gives 1 / (inf + 1) = 0.
    if (a >= 0) {
        const double e = std::exp(a);
        return 100.0 * (1.0 / (e + 1.0));
    }
    const double e = std::exp(-a);
    // Beyond about -709.78 exp(-a) is infinite and inf / inf would be NaN;
    // the limit there is 100.
    if (std::isinf(e)) return 100.0;
    return 100.0 * e / (1.0 + e);
}

}  // namespace Dialectic
