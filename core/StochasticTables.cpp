/*
 * Collects the samples of a stochastic term in a store and lets a later stage replay them through
 * a data leaf. liftToStage obtains the store from getStochasticStore, then registers the new leaf
 * with it. Both return the existing entry on a repeated request, and both index per-stage lists,
 * so growStages must have covered those stages first.
 */
#include "core/StochasticTables.hpp"

#include <stdexcept>

#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/RoomForOne.hpp"

namespace Nevora_Impl {

void growStages(StochasticTables& tables, int stage) {
    if (stage < tables.stageCount) return;
    tables.stageCount = stage + 1;
    if (tables.resizeLevelStorage) tables.resizeLevelStorage();
}

int getStochasticStore(StochasticTables& tables, Term* term) {
    if (term->deterministic) throw std::runtime_error("Creating a Stochastic Store for a deterministic term!\n");
    if (const auto found = tables.storeIndexByTerm.find(term); found != tables.storeIndexByTerm.end())
        return found->second;
    const int index = static_cast<int>(tables.stores.size());
    StochasticStore store;
    store.samples.assign(1, DataStructures::Value(0L));
    store.stage = term->stage + 1;
    store.multiSample = tables.resolution > 1;
    // The store enters all three tables or none.
    std::vector<std::pair<Term*, int>>& stageStores = tables.stageStores[term->stage];
    // With room made in both vectors, the map insertion is the last step that can fail, so it
    // comes before the appends.
    makeRoomForOne(tables.stores, stageStores);
    tables.storeIndexByTerm.emplace(term, index);
    tables.stores.push_back(std::move(store));
    stageStores.emplace_back(term, index);
    return index;
}

MutableData* liftToStage(StochasticTables& tables, Term* term, int stage) {
    const auto key = std::make_pair(term, stage);
    if (const auto found = tables.stageCopies.find(key); found != tables.stageCopies.end())
        return static_cast<MutableData*>(found->second);
    const int store = getStochasticStore(tables, term);
    // Read before the constructor appends the copy to the leaf list: with 7 leaves present, the
    // copy becomes leaf 7.
    const int leaf = static_cast<int>(tables.env.leaves.size());
    auto* copy = new MutableData(&tables.env, stage, term->value);
    tables.stageDataTerms[stage].emplace_back(leaf, store);
    copy->deterministic = false;
    tables.stageCopies.emplace(key, copy);
    return copy;
}

}  // namespace Nevora_Impl
