#pragma once

#include <vector>

#include "core/Cancellation.hpp"
#include "core/Composite.hpp"
#include "core/IndexSet.hpp"
#include "core/Value.hpp"

namespace Nevora_Impl {

// The sum of a_i * b_i over n pairs, updated pair by pair: a change of k
// elements costs O(k), a pair whose two members both changed is recomputed
// once. Integral while every product is (a product or a sum leaving the long
// range continues as a double). Undefined while a pair product is (a change from
// or to an undefined product makes the update a full pass).
class ScalarProduct : public CompositeTerm {
public:
    int pairCount;
    // a_i * b_i as last computed.
    std::vector<DataStructures::Value> products;
    // The pairs already recomputed during the current incremental update;
    // empty between updates.
    IndexSet changedPairs;
    // The running sum of `products`; its flag is the term's.
    DataStructures::Value total;
    // The rounding of `total` since the last full pass: when it matters
    // against the total, the update makes a full pass.
    RoundingLedger ledger;

    // Children [a_0 .. a_(n-1), b_0 .. b_(n-1)]; pair i is (child i, child
    // n + i). The caller passes lists of equal length.
    ScalarProduct(Env* env, const std::vector<Term*>& a, const std::vector<Term*>& b);

    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

private:
    DataStructures::Value pairProduct(int i) const;
};

}  // namespace Nevora_Impl
