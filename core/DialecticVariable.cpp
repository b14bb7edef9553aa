#include "core/DialecticVariable.hpp"

#include <cmath>
#include <utility>

#include "core/Value.hpp"

namespace Dialectic {

Variable::Variable(int kind_, double lower_, double upper_)
    : kind(kind_), lower(lower_), upper(upper_), range(upper_ - lower_) {
    if (kind == continuousKind) return;
    lower = std::ceil(lower - globalTolerance);
    upper = std::floor(upper + globalTolerance);
    range = upper - lower;
    if (kind == integerKind && range <= 2) kind = enumeratedKind;
    if (kind != enumeratedKind) return;
    // Bounds that cross after rounding leave an empty domain rather than a
    // negative count.
    if (range < 0) return;
    const auto count = static_cast<std::int64_t>(range) + 1;
    std::vector<std::int64_t> values;
    values.reserve(static_cast<std::size_t>(count));
    for (std::int64_t k = 0; k < count; ++k) values.push_back(static_cast<std::int64_t>(lower) + k);
    availableValues = ValueList(std::move(values));
    allValues = availableValues;
}

}  // namespace Dialectic
