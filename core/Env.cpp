#include "core/Env.hpp"

#include <stdexcept>

#include "core/Composite.hpp"
#include "core/Leaves.hpp"
#include "core/VariableTerm.hpp"

namespace Nevora_Impl {
namespace {

template <typename T>
void deleteAll(std::vector<T*>& objects) {
    for (T* object : objects) delete object;
    objects.clear();
}

}  // namespace

Env::Env() { updateQueue.init(); }

Env::~Env() {
    deleteAll(composites);
    deleteAll(variableTerms);
    deleteAll(leaves);
    deleteAll(wrappers);
}

void Env::schedule(int index) {
    if (!queuedComposites || index >= queuedComposites->capacity) growQueuedComposites();
    if (!queuedComposites->insert(index)) return;
    updateQueue.push(index, compositeLevels[index]);
}

void Env::growQueuedComposites() {
    auto grown = std::make_unique<IndexSet>();
    grown->reset(static_cast<int>(composites.size()), false);
    if (queuedComposites)
        for (int queued : *queuedComposites) grown->insert(queued);
    queuedComposites = std::move(grown);
}

void Env::transduceTerms(std::vector<Term*>& terms, int stage) {
    for (Term*& term : terms) {
        if (term == nullptr || term->stage == stage) continue;
        const auto key = std::make_pair(term, stage);
        if (const auto found = stageCopies.find(key); found != stageCopies.end()) {
            term = found->second;
            continue;
        }
        if (!term->deterministic) {
            term = liftToStage(term, stage);
            continue;
        }
        if (static_cast<int>(stageTransductors.size()) <= stage) stageTransductors.resize(stage + 1);
        Transductor record(this, stage, term);
        stageCopies[key] = record.valueCopy;
        stageTransductors[stage].push_back(record);
        term = record.valueCopy;
    }
}

Term* Env::liftToStage(Term* term, int stage) {
    const auto key = std::make_pair(term, stage);
    if (const auto found = stageCopies.find(key); found != stageCopies.end()) return found->second;
    if (term->deterministic) throw std::runtime_error("Creating a Stochastic Store for a deterministic term!\n");
    auto* copy = new MutableData(this, stage, term->value);
    copy->deterministic = false;
    stageCopies[key] = copy;
    return copy;
}

}  // namespace Nevora_Impl
