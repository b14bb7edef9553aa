#pragma once

#include <vector>

#include "core/Composite.hpp"
#include "core/Leaves.hpp"
#include "core/Value.hpp"

namespace Nevora_Impl {

// Base of IthValue and CVAR: nodes that select by rank among their elements.
// Child 0 is the rank term (read as a double and rounded, halves away from
// zero); children 1..count are the elements, all active, read as doubles.
// Undefined elements are never compared: they rank behind all defined ones,
// in element order, so a rank that falls among them selects an undefined
// element and the value is undefined (for CVAR, the mean then takes one in).
// An undefined rank term makes the value undefined too. A second output,
// `position`, holds the element position (0-based) of the selected element.
//
// A selection is a randomised quick-select (it draws from globalGenerator),
// expected linear in the number of elements.
class OrderSelection : public CompositeTerm {
public:
    // Number of elements.
    int count;
    // Second output; one level above the node, in its stage; owned by the
    // environment.
    MutableData* position;
    // Element position chosen by the last selection; -1 before the first and
    // over no element.
    int selected;
    // Select among the largest values instead of the smallest.
    bool largest;
    DataStructures::Value result;
    // How many elements were undefined at the last selection.
    int undefinedElements = 0;

protected:
    OrderSelection(Env* env, const std::vector<Term*>& children, bool largest);

    // The rank to select from the rounded rank term, within 0 .. count - 1;
    // clamped in double before it becomes an int, so that any finite or
    // infinite rank (or NaN) is safe.
    virtual int clampedRank(double rounded) const = 0;

    // Selects the element of the clamped rank (IthValue) or, with
    // averageTaken, the mean of the values of ranks 0 .. rank (CVAR); sets
    // result, selected and the position output. Over no element there is no
    // such value: the result is 0.0 marked undefined and the position -1.
    void select(bool averageTaken);

private:
    // The working copies a selection permutes, kept between selections so
    // that no update allocates.
    std::vector<double> work_;
    std::vector<int> order_;
};

}  // namespace Nevora_Impl
