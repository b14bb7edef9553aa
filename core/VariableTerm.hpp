#pragma once

#include <string>

#include "core/Leaves.hpp"

namespace Nevora_Impl {

// The model side of a decision variable: a leaf that the search moves.
//
// Types: 0 continuous, 1 integer, 2 categorical, 3 permutation member,
// 4 convex-combination component. The integral types (1, 2, 3) keep their
// values as rounded longs.
class VariableTerm : public BaseTerm {
public:
    int type;
    double lower;
    double upper;

    // Margin within which a start value still counts as inside its range.
    static constexpr double rangeMargin = 1e-7;

    // Starts at the lower bound. Integral types round their bounds inward.
    // An empty range or a start value outside the range throws before the
    // variable is registered.
    VariableTerm(Env* env, int type, double lower, double upper);
    // Starts at `initial`, bounds as given. A start value outside the range
    // ends the process (exit code 999) after a message on standard error.
    VariableTerm(Env* env, int type, double lower, double upper, double initial);
    // A permutation member on [0, upper] holding `initial`; range handling as
    // the form above.
    VariableTerm(Env* env, long initial, double upper);

    void attach(Env* e) override;

    bool isIntegral() const { return isIntegralType(type); }
    static bool isIntegralType(int type) { return (type & ~4) != 0; }

    // No range check: the search keeps its values within the bounds. Setting
    // the value the variable holds (after rounding) stores nothing.
    void setValue(double x);
    // Sets value and previous value alike, notifying nobody.
    void resetValue(double x);
    using Term::resetValue;

    // How a refused value v of this variable is reported: the headline, then " value=<v> range is
    // [<lower>,<upper>]\n". The constructors with a start value refuse one outside the range with the
    // headline outOfRangeHeadline.
    static constexpr const char* outOfRangeHeadline = "VariableTerm initialized with value outside of range!\n";
    std::string refusalMessage(const char* headline, const DataStructures::Value& v) const;

private:
    // The value to store for x: rounded for integral types, defined.
    DataStructures::Value prepared(double x) const;
    // The single step that brings a rounded start value back inside.
    void stepIntoRange(DataStructures::Value& candidate) const;
    bool outOfRange(const DataStructures::Value& candidate) const;
    [[noreturn]] void exitOutOfRange() const;
    void registerIn(Env* e);
};

}  // namespace Nevora_Impl
