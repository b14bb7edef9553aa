/*
 * Fixes a variable's domain once, at construction, and later tells whether a number belongs to it.
 * The constructor settles the bounds, kind and value list; fit tests against them, and inDomain is
 * fit with the global tolerance.
 */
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
    // Bounds 0.5 and 3.2 become 1 and 3, so range is 2 and 1, 2, 3 are listed; bounds 0 and 3 give
    // range 3 and stay an integer range.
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

Variable::Fit Variable::fit(double x, double margin) const {
    // An undefined or infinite number passes no comparison with the bounds.
    if (!std::isfinite(x) || x > upper + margin || x < lower - margin) return Fit::outsideBounds;
    if (isIntegral() && std::fabs(x - std::round(x)) > margin) return Fit::notWhole;
    if (kind != enumeratedKind) return Fit::inside;
    // Searches allValues, not availableValues, so a value removed from the moves still fits.
    for (const std::int64_t value : allValues)
        if (std::fabs(static_cast<double>(value) - x) <= margin) return Fit::inside;
    return Fit::notListed;
}

bool Variable::inDomain(double x) const { return fit(x, globalTolerance) == Fit::inside; }

}  // namespace Dialectic
