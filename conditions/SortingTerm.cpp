/*
 * Creates a sorting node's three output leaves per child, each holding 0 until a sorting pass
 * writes the order.
 */
#include "conditions/SortingTerm.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

SortingTerm::SortingTerm(Env* env, const std::vector<Term*>& terms)
    : EnvObject(env), Function(env, terms), count(static_cast<int>(children.size())), result(false) {
    sortedValues.reserve(count);
    permutation.reserve(count);
    inversePermutation.reserve(count);
    for (int i = 0; i < count; ++i) {
        for (auto* outputs : {&sortedValues, &permutation, &inversePermutation}) {
            auto* leaf = new MutableData(env, level + 1, stage, Value(0L));
            // Only ever cleared here: under a deterministic node the leaf keeps the default
            // MutableData gives it.
            if (!deterministic) leaf->deterministic = false;
            outputs->push_back(leaf);
        }
    }
}

}  // namespace Nevora_Impl
