#pragma once

#include "core/DialecticVariable.hpp"
#include "core/EnvObject.hpp"

namespace Nevora_Impl {

class TermWrapper;

// A decision variable as the search sees it (its Dialectic::Variable part:
// kind, bounds, values a move may choose), joined to the variable's wrapper,
// which holds the VariableTerm of the main environment and its single copy
// in the scenario environment.
//
// Owned by the main environment through its search-variable list (entry i
// describes variable i), or through its frozen-variable map while the
// variable is frozen. The constructors register nothing: the creators append
// it.
class VadrinVariable : public EnvObject, public Dialectic::Variable {
public:
    TermWrapper* wrapper;
    // A member of a permutation, a component of a convex combination or an item of a partition: its value
    // is tied to the other members of its structure, so it is never frozen alone and takes only values of
    // its domain by hand.
    bool structureMember = false;

    // The variable part as Dialectic::Variable(kind, lower, upper) makes it.
    VadrinVariable(Env* env, int kind, double lower, double upper, TermWrapper* wrapper);
    // The variable part left for the creator to fill.
    VadrinVariable(Env* env, TermWrapper* wrapper);

    // Appends the object to e's wrapper list.
    void attach(Env* e) override;

    // VariableTerm::setValue on the main term, and on the first scenario term.
    void setTermValue(double x);
    void setScenarioTermValue(double x);
};

}  // namespace Nevora_Impl
