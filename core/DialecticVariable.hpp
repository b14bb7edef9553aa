#pragma once

#include <cstdint>
#include <vector>

#include "core/ValueList.hpp"

namespace Dialectic {

// Kinds of decision variables, shared with the model's variable terms.
enum VariableKind : int {
    continuousKind = 0,
    integerKind = 1,
    enumeratedKind = 2,   // categorical variables and partition items
    permutationKind = 3,  // member of a permutation: holds the element at its position
    convexKind = 4,       // component of a convex combination
};

// The search's description of one decision variable: its kind, its bounds and,
// for discrete domains, the values a move may choose.
//
// Members of one permutation (and components of one convex combination) are
// created one after another, so they are adjacent in the variable order in
// the order of `member`: member i with member index q finds the first member
// of its group at i - q. The moves rely on this.
class Variable {
public:
    int kind = continuousKind;
    double lower = 0.0;
    double upper = 0.0;
    double range = 0.0;
    // Probability of swap rather than insertion moves, for permutation members.
    double transitionLevel = 0.0;
    // What a move may choose now: the domain less the categorical removals.
    // Copies share one list until one is changed (the members of a
    // permutation all share the list of its elements).
    ValueList availableValues;
    // The full domain as created; never changed afterwards.
    ValueList allValues;
    // Permutation number (kind 3) or number of components (kind 4); -1 otherwise.
    int group = -1;
    // Position in the permutation (kind 3) or component index (kind 4); -1 otherwise.
    int member = -1;

    // For creators that fill the fields themselves (categorical lists,
    // permutation members), without building a value list first.
    Variable() = default;

    // Integral kinds take their bounds inward to whole numbers (a bound within
    // the tolerance of an integer counts as that integer); an integer range of
    // at most three values becomes an enumerated one.
    Variable(int kind, double lower, double upper);

    bool isIntegral() const { return (kind & ~convexKind) != 0; }

    // How a number stands to the full domain, by the first test it fails, in this order: a finite number
    // within the bounds, a whole number for the integral kinds, one of the listed values for the
    // enumerated kind. Bounds, whole numbers and listed values are taken within `margin`.
    enum class Fit { inside, outsideBounds, notWhole, notListed };
    Fit fit(double x, double margin) const;

    // Whether x is a value of the full domain, within the global tolerance.
    bool inDomain(double x) const;
};

}  // namespace Dialectic
