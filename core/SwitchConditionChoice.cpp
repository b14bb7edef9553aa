/*
 * Classifies a selector and its case terms in a single pass. Three flags start true and can only
 * be cleared; the strictest one still standing decides the kind. Along the way count grows to
 * cover the in-range values and yields caseCount.
 */
#include "core/SwitchConditionChoice.hpp"

#include <algorithm>
#include <cmath>

#include "core/Leaves.hpp"
#include "core/VariableTerm.hpp"

namespace Nevora_Impl {
namespace {

// Case values of the dense and mapped tables.
constexpr double largestTableCase = 10000;

}  // namespace

SwitchConditionChoice chooseSwitchCondition(const std::vector<Term*>& terms) {
    bool dense = true;
    bool mapped = true;
    bool integral = true;
    double count = 1;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        Term* term = terms[i];
        if (term == nullptr) {
            // This settles on Full, yet the loop goes on so that caseCount still covers the
            // remaining terms.
            dense = mapped = integral = false;
            continue;
        }
        if (dynamic_cast<ConstantData*>(term) != nullptr) {
            const double x = term->value.toDouble();
            const double c = std::round(x);
            if (std::fabs(x - c) > globalTolerance) {
                dense = mapped = integral = false;
            } else if (c < 0 || c > largestTableCase) {
                // A constant such as 12000 still permits Int, but does not enter count.
                dense = mapped = false;
            } else {
                count = std::max(count, c);
                // Case term i must be the constant i - 1: 0, 1, 2 stays dense, while the gap in 0,
                // 2 clears the flag.
                if (i >= 1 && c != static_cast<double>(i - 1)) dense = false;
            }
            continue;
        }
        if (i >= 1) dense = false;
        const auto* variable = dynamic_cast<VariableTerm*>(term);
        if (variable == nullptr || !variable->isIntegral()) {
            dense = mapped = integral = false;
        } else if (variable->lower < 0 || variable->upper > largestTableCase) {
            dense = mapped = false;
        } else {
            // A selector ranging over 0 .. 4 raises count to 5, which gives caseCount 6.
            count = std::max(count, variable->upper + 1);
        }
    }
    const int caseCount = static_cast<int>(count) + 1;
    if (dense) return {SwitchConditionKind::Const, caseCount};
    if (mapped) return {SwitchConditionKind::MapInt, caseCount};
    if (integral) return {SwitchConditionKind::Int, caseCount};
    return {SwitchConditionKind::Full, caseCount};
}

}  // namespace Nevora_Impl
