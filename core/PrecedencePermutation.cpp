#include "core/PrecedencePermutation.hpp"

#include <algorithm>

#include "core/Leaves.hpp"

namespace Nevora_Impl {

using DataStructures::Value;

PrecedencePermutation::PrecedencePermutation(Env* env, const std::vector<Term*>& members,
                                             const std::vector<std::vector<int>>& precedences)
    : EnvObject(env),
      Function(env, members),
      n(static_cast<int>(members.size())),
      precedences(precedences),
      inDegree(static_cast<std::size_t>(n), 0),
      remaining(static_cast<std::size_t>(n), 0),
      rankOf(static_cast<std::size_t>(n), 0) {
    // Elements beyond the lists given have no successors.
    if (static_cast<int>(this->precedences.size()) < n) this->precedences.resize(static_cast<std::size_t>(n));
    for (const std::vector<int>& successors : this->precedences)
        for (const int b : successors) ++inDegree[static_cast<std::size_t>(b)];
    elementAt.reserve(static_cast<std::size_t>(n));
    positionOf.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        for (auto* outputs : {&elementAt, &positionOf}) {
            auto* output = new MutableData(env, level + 1, stage, Value(0L));
            if (!deterministic) output->deterministic = false;
            outputs->push_back(output);
        }
    }
    ready.init();
    reevaluate();
}

Value PrecedencePermutation::update(bool) { return reevaluate(); }

Value PrecedencePermutation::reevaluate() {
    remaining = inDegree;
    // The search keeps the children a permutation, but Term.set_value may
    // write anything into a member: a double, an element twice, a number
    // outside 0 .. n-1. Members are read as the search reads them (truncated
    // to an integer); the first member naming an element gives its rank, and
    // elements no member names rank after all others, in element order. For a
    // permutation this is exactly the plain position of each element.
    std::fill(rankOf.begin(), rankOf.end(), -1);
    for (int j = 0; j < n; ++j) {
        const double element = children[static_cast<std::size_t>(j)]->value.toDouble();
        if (!(element > -1.0 && element < static_cast<double>(n))) continue;
        int& rank = rankOf[static_cast<std::size_t>(static_cast<int>(element))];
        if (rank < 0) rank = j;
    }
    int unnamed = n;
    for (int& rank : rankOf)
        if (rank < 0) rank = unnamed++;
    for (int e = 0; e < n; ++e)
        if (inDegree[static_cast<std::size_t>(e)] == 0) ready.push(e, rankOf[static_cast<std::size_t>(e)]);
    long k = 0;
    while (!ready.empty()) {
        const int e = ready.top().payload;
        ready.pop();
        elementAt[static_cast<std::size_t>(k)]->setValue(Value(static_cast<long>(e)));
        positionOf[static_cast<std::size_t>(e)]->setValue(Value(k));
        for (const int s : precedences[static_cast<std::size_t>(e)])
            if (--remaining[static_cast<std::size_t>(s)] == 0) ready.push(s, rankOf[static_cast<std::size_t>(s)]);
        ++k;
    }
    changedChildren.clear();
    return Value(false);
}

}  // namespace Nevora_Impl
