// Transduction between stochastic stages: a composite reads every child at
// its own stage, so a child of a lower stage is replaced by its copy at the
// composite's stage. Deterministic terms are mirrored by Transductor records,
// random terms are lifted, canvas cells get a reference copy that points at
// the stage copy of their current target. Every copy is kept in stageCopies,
// so a term is copied at most once per stage; the evaluation refreshes the
// copies from stageTransductors. A lifted copy replays the collected store of
// its term, which is made here on first demand.

#include <algorithm>
#include <stdexcept>

#include "core/Env.hpp"
#include "core/InternalError.hpp"
#include "core/Leaves.hpp"
#include "core/StochasticTables.hpp"
#include "core/TermWrapper.hpp"

namespace Nevora_Impl {
namespace {

std::vector<Transductor>& transductorsOf(std::vector<std::vector<Transductor>>& perStage, int stage) {
    if (static_cast<int>(perStage.size()) <= stage) perStage.resize(static_cast<std::size_t>(stage) + 1);
    return perStage[static_cast<std::size_t>(stage)];
}

}  // namespace

void Env::transduceTerms(std::span<Term*> terms, int stage) {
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
        Transductor record(this, stage, term);
        stageCopies[key] = record.valueCopy;
        transductorsOf(stageTransductors, stage).push_back(record);
        term = record.valueCopy;
    }
}

void Env::transduceReferences(std::vector<ReferenceTerm*>& cells, int stage) {
    for (ReferenceTerm*& cell : cells) {
        TermWrapper* target = cell->target;
        Term* targetTerm = target != nullptr ? target->mainTerm : nullptr;
        if (targetTerm == nullptr || targetTerm->stage == stage) continue;
        if (const auto found = stageCopies.find({cell, stage}); found != stageCopies.end()) {
            cell = static_cast<ReferenceTerm*>(found->second);
            continue;
        }
        const auto targetKey = std::make_pair(targetTerm, stage);
        if (!targetTerm->deterministic) {
            // A random target is read at the higher stage through its lifted copy, as any composite reads a
            // random child of a lower stage.
            liftToStage(targetTerm, stage);
        } else if (const auto found = stageCopies.find(targetKey); found == stageCopies.end() || found->second == nullptr) {
            Transductor record(this, stage, targetTerm);
            stageCopies[targetKey] = record.valueCopy;
            transductorsOf(stageTransductors, stage).push_back(record);
        }
        if (!cell->deterministic)
            throwInternalError(803,
                               "Error in Transductor!\nTransducing from non-deterministic Term. Must use Stochastic "
                               "instead! Please report Error 803 to ",
                               "\n");
        auto* copyTarget = new TermWrapper(target->env);
        copyTarget->mainTerm = target->mainTerm;
        copyTarget->scenarioTerms = target->scenarioTerms;
        const auto found = stageCopies.find({copyTarget->mainTerm, stage});
        if (found == stageCopies.end() || found->second == nullptr)
            throwInternalError(801, "Nevora Internal Error! Transductor finds no matching term. Please report Error 801 to ",
                               "!");
        copyTarget->mainTerm = found->second;
        auto* copy = new ReferenceTerm(this, cell->level, stage, copyTarget);
        stageCopies[{cell, stage}] = copy;
        transductorsOf(stageTransductors, stage).push_back(Transductor(copy, cell));
        cell = copy;
    }
}

Term* Env::liftToStage(Term* term, int stage) {
    StochasticTables tables = stochasticTables();
    // The copy is filed under its stage and the term's store under the
    // term's stage; a model reaches here only with both stages in place, but
    // the lists must never be indexed beyond their end.
    if (!term->deterministic) growStages(tables, std::max(stage, term->stage));
    return Nevora_Impl::liftToStage(tables, term, stage);
}

int Env::getStochasticStore(Term* term) {
    StochasticTables tables = stochasticTables();
    return Nevora_Impl::getStochasticStore(tables, term);
}

}  // namespace Nevora_Impl
