#pragma once

#include <vector>

#include "core/EnvObject.hpp"

namespace Nevora_Impl {

class Term;
class VariableTerm;
class SwitchConditional;
class MapIntSwitchConditional;

// m items, each in one of p parts: one integral decision variable per item
// (its part, 0 .. p-1), which the search moves, and one switch condition per
// item over (that variable, the part constants 0 .. p-1), so that part k is
// case k of every item's condition. An aggregate over part k registers its
// element i with item i's condition under case k; moving item i from part a
// to part b touches only the registrations of parts a and b of that item.
//
// The variables, constants and conditions belong to the environment (they
// register themselves when made); the partition only lists them. It sits in
// the environment's wrapper list at level 3 and stage 0, so aggregates over
// it are placed above level 3.
class Partition : public EnvObject {
public:
    int numberOfParts;
    int numberOfItems;
    std::vector<MapIntSwitchConditional*> conditions;
    std::vector<Term*> partConstants;
    std::vector<VariableTerm*> itemVariables;

    // Relies on numberOfParts >= 2 (an item variable needs a range); the
    // environment's builder checks it.
    Partition(Env* env, int numberOfParts, int numberOfItems);

    void attach(Env* e) override;

    // The item conditions in item order, as the aggregate factories and the
    // Boolean indicators take them.
    std::vector<SwitchConditional*> itemConditions() const;
};

}  // namespace Nevora_Impl
