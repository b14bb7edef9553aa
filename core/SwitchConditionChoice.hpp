#pragma once

#include <vector>

namespace Nevora_Impl {

class Term;

// Which switch condition serves a selector and its case terms best:
// - Const: the selector is an integral constant or integral variable within
//   0 .. 10000 and the case terms are the constants 0, 1, 2, ... in order;
//   the condition keeps only the selector and a dense table of caseCount
//   lists;
// - MapInt: every term is such a constant or variable within 0 .. 10000;
// - Int: every term is an integral constant or a variable of an integral
//   type;
// - Full: anything else (continuous variables, composites, data terms,
//   fractional constants, absent terms).
enum class SwitchConditionKind { Const, MapInt, Int, Full };

struct SwitchConditionChoice {
    SwitchConditionKind kind;
    // One more than the largest of 1, the constants and each variable's
    // upper bound plus 1.
    int caseCount;
};

// terms: the main terms of the selector, then of the case terms.
SwitchConditionChoice chooseSwitchCondition(const std::vector<Term*>& terms);

}  // namespace Nevora_Impl
