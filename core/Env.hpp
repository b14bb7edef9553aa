#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/Heaps.hpp"
#include "core/IndexSet.hpp"
#include "core/Transductor.hpp"

namespace Nevora_Impl {

class EnvObject;
class Term;
class BaseTerm;
class Composite;
class VariableTerm;

// The implementation environment: owns every model object of one environment
// (each registered by plain pointer in one of the lists below and deleted by
// the destructor) and holds the update queue of the term graph.
//
// So far it carries what the term graph itself needs: the object registries,
// the per-composite level and stage tables, the stage copies, and the queue.
class Env {
public:
    Env();
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;
    // Deletes every object of the registries: composites, then decision
    // variables, then leaves, then handle objects.
    virtual ~Env();

    // --- object registries --------------------------------------------------
    // A composite's EnvObject::index is its position here; it never changes.
    std::vector<Composite*> composites;
    // Level and stage of each composite, parallel to `composites`; kept by
    // EnvObject::raiseLevel and EnvObject::raiseStage.
    std::vector<int> compositeLevels;
    std::vector<int> compositeStages;
    // Constant and data leaves.
    std::vector<BaseTerm*> leaves;
    // Decision variables in creation order, which is the search's variable
    // order.
    std::vector<VariableTerm*> variableTerms;
    // Term wrappers and the other handle objects.
    std::vector<EnvObject*> wrappers;

    // Whether the variable-preference and variable-priority tables cover every
    // variable; a new variable clears both so that they are rebuilt.
    bool preferencesReady = false;
    bool prioritiesReady = false;

    // --- stages ---------------------------------------------------------------
    // The copy of a term at a later stage, keyed by (term, stage). Holds the
    // value copies of deterministic terms, the lifted copies of random terms
    // and the reference copies of canvas cells, so each term is copied at most
    // once per stage.
    std::map<std::pair<Term*, int>, Term*> stageCopies;
    // Per stage, the records from which the copies of that stage are
    // refreshed.
    std::vector<std::vector<Transductor>> stageTransductors;

    // Replaces, in place, every non-null entry whose stage differs from
    // `stage` by its copy at that stage, making the copy on first demand.
    void transduceTerms(std::vector<Term*>& terms, int stage);

    // The copy at `stage` of a term that varies with random data: a data leaf
    // at that stage, made on first demand and kept in stageCopies. A
    // deterministic term has no such copy (runtime error).
    //
    // Not yet wired to the stochastic stores: the copy is made and recorded,
    // but nothing feeds it samples until the stores exist.
    Term* liftToStage(Term* term, int stage);

    // --- update queue -----------------------------------------------------------
    // Composites waiting for their update, keyed by level so that the drain
    // updates each node after all its children.
    LevelHeap updateQueue;
    // The composites in updateQueue, so that each is queued once.
    std::unique_ptr<IndexSet> queuedComposites;

    // Puts composite `index` into the update queue unless it is queued. A
    // composite registered after queuedComposites was sized grows it rather
    // than writing past its end.
    void schedule(int index);

private:
    // Sizes queuedComposites for every composite registered so far, keeping
    // the queued ones.
    void growQueuedComposites();
};

}  // namespace Nevora_Impl
