// Single decision variables: continuous, ordinal and categorical.

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "core/BuildScope.hpp"
#include "core/Env.hpp"
#include "core/TermWrapper.hpp"

namespace Nevora {

namespace {

// Kinds of a single decision variable, as the search knows them.
constexpr int continuousKind = 0;
constexpr int ordinalKind = 1;
// The kind goes to addVariable as its first argument. The overloads with a list of allowed values
// use addCategorical instead, which takes no kind.
constexpr int categoricalKind = 2;

// Nearest integer, halves away from zero. The constant is the largest double below 0.5, so that
// 0.49999999999999994 itself does not round up through the addition. From 2^52 on every double is an
// integer already.
double roundHalfAway(double x) {
    // The comparison is negated so that NaN, for which it is false, is returned unchanged along
    // with infinities and large values. Callers have to deal with NaN themselves.
    if (!(std::fabs(x) < 4503599627370496.0)) return x;
    // Rounding works on the magnitude and the sign is put back last, so -2.5 becomes 2.5, then 3,
    // then -3.
    return std::copysign(std::trunc(std::fabs(x) + 0.49999999999999994), x);
}

// The integers of [low, high]: empty when low > high afterwards.
struct IntegerRange {
    double low;
    double high;
    // Rounding goes inwards: [1.2, 4.7] becomes 2 to 4, while [1.2, 1.8] becomes 2 to 1 and counts
    // as empty, as does a reversed interval. The ends stay doubles, so a very wide interval can be
    // held and refused later without an overflowing conversion.
    IntegerRange(double l, double h) : low(std::ceil(l)), high(std::floor(h)) {}
    bool empty() const { return low > high; }
    // NaN fails both comparisons and is never contained.
    bool contains(double x) const { return x >= low && x <= high; }
};

// The allowed values inside the range, ascending and each once; the caller's list is left alone.
std::vector<long> allowedInside(const IntegerRange& range, const std::vector<long>& allowed) {
    std::vector<long> values;
    for (long v : allowed)
        if (range.contains(static_cast<double>(v))) values.push_back(v);
    // std::unique drops only adjacent repeats, so the sort has to come first. With the range 3 to
    // 6, the list {5, 3, 3, 9} gives {3, 5}. Callers also rely on the order to take the smallest
    // value from front() and the largest from back().
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

constexpr const char* infiniteContinuous = "Error creating continuous variable: Interval bounds must be finite numbers!\n";
constexpr const char* infiniteOrdinal = "Error creating ordinal variable: Interval bounds must be finite numbers!\n";
constexpr const char* infiniteCategorical =
    "Error creating categorical variable: Interval bounds must be finite numbers!\n";
constexpr const char* tooManyCategories = "Error creating categorical variable: Interval holds too many values!\n";

// A search over an infinite or undefined interval could never draw a value of it; the checks come before
// everything else, so a refused call leaves the model as it was.
void requireFinite(double low, double high, const char* message) {
    if (!std::isfinite(low) || !std::isfinite(high)) throw std::runtime_error(message);
}

// The search moves ordinal and categorical variables in 32-bit integers.
void requireIntBounds(const IntegerRange& range, const char* message) {
    // The limit is symmetric, so the accepted integers run from -2147483647 to 2147483647 and
    // -2147483648 is refused.
    constexpr double limit = std::numeric_limits<int>::max();
    if (range.low < -limit || range.high > limit) throw std::runtime_error(message);
}

constexpr const char* wideOrdinal =
    "Error creating ordinal variable: Interval bounds must lie within the range of 32-bit integers!\n";
constexpr const char* wideCategorical =
    "Error creating categorical variable: Interval bounds must lie within the range of 32-bit integers!\n";

// A categorical variable lists every value of its range for the search (twice), which counts them in an int.
void requireListable(const Nevora_Impl::Env& impl, const IntegerRange& range) {
    // A range holds one value more than its width, so the widest one accepted has width 2147483646
    // and 2147483647 values. Bounds that each fit in an int can still be about twice as far apart,
    // which is why this is checked separately.
    if (range.high - range.low >= static_cast<double>(std::numeric_limits<int>::max()))
        throw std::runtime_error(tooManyCategories);
    checks::requireMemoryFor(impl, static_cast<long>(range.high - range.low) + 1, 16, "a categorical variable");
}

// The search measures its steps in parts of the interval's width, which must itself be a number: bounds
// such as -1e308 and 1e308 are finite, but no double holds the distance between them.
constexpr const char* wideContinuous =
    "Error creating continuous variable: Interval is too wide, high - low must be a finite number!\n";

void requireFiniteWidth(double low, double high) {
    if (!std::isfinite(high - low)) throw std::runtime_error(wideContinuous);
}

constexpr const char* noIntegerOrdinal = "Error creating ordinal variable: No integer values in interval!\n";
constexpr const char* noIntegerCategorical = "Error creating categorical variable: No integer values in interval!\n";
constexpr const char* noAllowedValue =
    "Error creating categorical variable: Each decision variable must have at least one allowed value!\n";

}  // namespace

Term Env::continuous(double low, double high) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    requireFinite(low, high, infiniteContinuous);
    if (low > high) throw std::runtime_error("Error creating continuous variable: Specified interval is empty!\n");
    requireFiniteWidth(low, high);
    // An interval of one point leaves nothing to decide, so a constant is returned and no variable
    // is added to the model.
    if (low == high) return convert(low);
    // The flag is false when the caller gave no initial value and true in the overloads with one;
    // low only fills the value argument here.
    return checks::termOf(impl, impl.addVariable(continuousKind, false, low, high, low));
}

Term Env::continuous(double low, double high, double init) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    requireFinite(low, high, infiniteContinuous);
    if (low > high) throw std::runtime_error("Error creating continuous variable: Specified interval is empty!\n");
    requireFiniteWidth(low, high);
    // Written as a negation so that a NaN start is refused as well. It stands before the constant
    // shortcut, so a start of 4 for the interval [3, 3] is an error and not silently dropped.
    if (!(low <= init && init <= high))
        throw std::runtime_error(
            "Error creating continuous variable: Intialization value is not in the given interval!\n");
    if (low == high) return convert(low);
    return checks::termOf(impl, impl.addVariable(continuousKind, true, low, high, init));
}

Term Env::ordinal(double low, double high) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    requireFinite(low, high, infiniteOrdinal);
    const IntegerRange range(low, high);
    if (range.empty()) throw std::runtime_error(noIntegerOrdinal);
    requireIntBounds(range, wideOrdinal);
    // Compares the rounded ends: [0.2, 1.9] contains just the integer 1 and yields the constant 1,
    // although low and high differ.
    if (range.low == range.high) return convert(range.low);
    return checks::termOf(impl, impl.addVariable(ordinalKind, false, range.low, range.high, range.low));
}

Term Env::ordinal(double low, double high, double init) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    requireFinite(low, high, infiniteOrdinal);
    const IntegerRange range(low, high);
    if (range.empty()) throw std::runtime_error(noIntegerOrdinal);
    requireIntBounds(range, wideOrdinal);
    // Clamping would let NaN through, because its comparisons with both ends are false.
    if (std::isnan(init)) throw std::runtime_error("Error creating ordinal variable: Initialization value must be a number!\n");
    if (range.low == range.high) return convert(range.low);
    // A start outside the range is moved to the nearest end rather than refused: for 1 to 5, an
    // init of 7.5 rounds to 8 and becomes 5. The range must be known to be non-empty, since
    // std::clamp requires low <= high.
    const double start = std::clamp(roundHalfAway(init), range.low, range.high);
    return checks::termOf(impl, impl.addVariable(ordinalKind, true, range.low, range.high, start));
}

Term Env::categorical(double low, double high) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    requireFinite(low, high, infiniteCategorical);
    const IntegerRange range(low, high);
    if (range.empty()) throw std::runtime_error(noIntegerCategorical);
    requireIntBounds(range, wideCategorical);
    // Follows the checks for emptiness and 32-bit bounds, so the width it measures is neither
    // negative nor beyond what a long can count.
    requireListable(impl, range);
    if (range.low == range.high) return convert(range.low);
    return checks::termOf(impl, impl.addVariable(categoricalKind, false, range.low, range.high, range.low));
}

Term Env::categorical(double low, double high, double init) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    requireFinite(low, high, infiniteCategorical);
    const IntegerRange range(low, high);
    const double start = roundHalfAway(init);
    if (range.empty()) throw std::runtime_error(noIntegerCategorical);
    requireIntBounds(range, wideCategorical);
    requireListable(impl, range);
    // Unlike an ordinal start, one outside the range is refused and not clamped. The test uses the
    // rounded value, so 2.5 counts as 3, and NaN is refused too because no range contains it.
    if (!range.contains(start))
        throw std::runtime_error("Error creating categorical variable: Intialization value is not feasible!\n");
    if (range.low == range.high) return convert(range.low);
    return checks::termOf(impl, impl.addVariable(categoricalKind, true, range.low, range.high, start));
}

Term Env::categorical(double low, double high, const std::vector<long>& allowed) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    requireFinite(low, high, infiniteCategorical);
    const IntegerRange range(low, high);
    const std::vector<long> values = allowedInside(range, allowed);
    if (values.empty()) throw std::runtime_error(noAllowedValue);
    // The values are sorted, so checking the first and last covers all of them. Only the allowed
    // values must fit 32 bits; the interval around them may be wider.
    requireIntBounds(IntegerRange(static_cast<double>(values.front()), static_cast<double>(values.back())),
                     wideCategorical);
    if (values.size() == 1) return convert(values.front());
    // The interval's rounded ends are passed along with the list, and they may lie beyond its
    // smallest and largest value. Without a given start, the smallest allowed value is used.
    return checks::termOf(impl,
                          impl.addCategorical(values, range.low, range.high, static_cast<double>(values.front())));
}

Term Env::categorical(double low, double high, const std::vector<long>& allowed, double init) {
    Nevora_Impl::Env& impl = checks::liveEnvironment(*this);
    const Nevora_Impl::BuildScope scope(impl);
    requireFinite(low, high, infiniteCategorical);
    const IntegerRange range(low, high);
    const double start = roundHalfAway(init);
    const std::vector<long> values = allowedInside(range, allowed);
    if (values.empty()) throw std::runtime_error(noAllowedValue);
    requireIntBounds(IntegerRange(static_cast<double>(values.front()), static_cast<double>(values.back())),
                     wideCategorical);
    // Being inside the interval is not enough; the rounded start must equal a listed value. With
    // {1, 4} allowed, 3.6 rounds to 4 and is accepted, while 2 is refused. NaN equals nothing and
    // is refused as well.
    if (std::none_of(values.begin(), values.end(), [start](long v) { return static_cast<double>(v) == start; }))
        throw std::runtime_error(
            "Error creating categorical variable: Initialization value is not integer feasible in the allowed "
            "vector!\n");
    // With one value left, the check above has already shown that start equals it.
    if (values.size() == 1) return convert(start);
    return checks::termOf(impl, impl.addCategorical(values, range.low, range.high, start));
}

}  // namespace Nevora
