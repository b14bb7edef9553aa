#pragma once

#include <vector>

#include "core/Composite.hpp"
#include "core/Heaps.hpp"

namespace Nevora_Impl {

class MutableData;

// The order of a permutation repaired to respect precedences. The search moves
// a plain permutation (the children: child j holds the element at position j);
// this node turns it into the precedence-respecting order that keeps the
// elements as early as the plain permutation puts them: a topological sort
// that, among the elements whose predecessors are all placed, always places
// the one the plain permutation puts first. The result is read from two lists
// of outputs, the element at each position and the position of each element.
//
// An element on a cycle of precedences, or after one, is never placed: its
// outputs, and those of the positions after the last placed one, keep the
// values they had.
//
// The children hold a permutation of 0 .. n-1 (the search keeps them so; a
// member written by hand that breaks it still gives a defined order, see
// reevaluate); precedence entries must be elements 0 .. n-1 (the creator
// checks).
// Every update recomputes the whole order.
class PrecedencePermutation : public Function {
public:
    int n;
    // precedences[i]: the elements that must come after element i; one list
    // per element (lists not given are empty).
    std::vector<std::vector<int>> precedences;
    // Per element, how many elements must come before it.
    std::vector<int> inDegree;
    // Outputs at the node's level + 1: the element at each position, and the
    // position of each element (longs).
    std::vector<MutableData*> elementAt;
    std::vector<MutableData*> positionOf;

    PrecedencePermutation(Env* env, const std::vector<Term*>& members,
                          const std::vector<std::vector<int>>& precedences);

    // Always the whole repair, whatever `full` says.
    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

private:
    // Working state of one repair: predecessors not yet placed, and the plain
    // position of each element.
    std::vector<int> remaining;
    std::vector<int> rankOf;
    // Elements ready to be placed, keyed by their plain position.
    LevelHeap ready;
};

}  // namespace Nevora_Impl
