#pragma once

#include <vector>

// Aggregates over lists of terms, order statistics and the conditional value
// at risk over a list. The facade has checked the operands (each with a main
// term, all of this environment) and that the list is not empty.
namespace Nevora_Impl {

class Env;
class TermWrapper;

// The aggregate of AggregatorType `code` over the items, with its scenario
// terms.
TermWrapper* makeAggregate(Env& env, unsigned code, const std::vector<TermWrapper*>& items);

// The two outputs of a selection by rank: the selected value and its
// position in the list.
struct RankSelection {
    TermWrapper* value;
    TermWrapper* position;
};

// The item at order position `rank` (from the smallest, or from the largest
// with `largest`); the constant rank is one leaf in the main environment and
// one shared by every scenario copy, referred to by no handle.
RankSelection makeIthValue(Env& env, long rank, const std::vector<TermWrapper*>& items, bool largest);
// The same at the position the term `rank` holds.
RankSelection makeIthValueByTerm(Env& env, TermWrapper* rank, const std::vector<TermWrapper*>& items, bool largest);
// The conditional value at risk of the items at the share the term `percent`
// holds.
RankSelection makeCvar(Env& env, TermWrapper* percent, const std::vector<TermWrapper*>& items, bool largest);

}  // namespace Nevora_Impl
