#pragma once

#include <vector>

#include "core/Composite.hpp"
#include "core/Leaves.hpp"
#include "core/TensorBlock.hpp"
#include "core/Value.hpp"

namespace Nevora_Impl {

class TermWrapper;

// Index terms over blocks of terms: the value is the element that the current values of the index terms
// select by the index rule (conditions/IndexRule.hpp). Only the selected element is subscribed, so
// changes of the other elements never schedule the term; when an index moves, the subscription moves with
// it. The level is set at construction above everything the term can select and never changes.
//
// Children: slots 0 .. n-1 the index terms (the only active slots); slot n the selected element term,
// appended by the first evaluation and afterwards replaced in place.

// Over a tensor of terms: the element terms are fixed.
class GenIndexTensor : public CompositeTerm {
public:
    // Not owned: the tensor's main block or one of its scenario blocks.
    const TensorBlock<Term*>* block;
    int indexCount;
    std::vector<int> indices;
    std::vector<int> dims;
    DataStructures::Value result;

    // level and stage: the tensor's (main or scenario) level and stage; `deterministic` the tensor's
    // flag. Refuses a wrong number of index terms, and a block without elements, before anything is made.
    GenIndexTensor(Env* env, const std::vector<Term*>& indexTerms, const TensorBlock<Term*>* block, int level,
                   int stage, bool deterministic);

    // Re-reads every index on every call (at most six).
    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;
};

// Over a canvas: cells whose targets can change. Also subscribed to the selected cell (slot n + 1), so
// that a re-targeting of that cell moves the subscription of slot n to the new target's term.
class GenIndex : public CompositeTerm {
public:
    const TensorBlock<ReferenceTerm*>* block;
    int indexCount;
    std::vector<int> indices;
    std::vector<int> dims;
    // -1: the targets' main terms; s: their terms for scenario s.
    int scenario;
    ReferenceTerm* selectedCell = nullptr;
    TermWrapper* currentTarget = nullptr;
    DataStructures::Value result;

    // `deterministic`: the canvas's flag when it has a single scenario block, else false; level and stage
    // the canvas's. Refuses a wrong number of index terms, and a block without cells.
    GenIndex(Env* env, const std::vector<Term*>& indexTerms, const TensorBlock<ReferenceTerm*>* block,
             bool deterministic, int level, int stage, int scenario);

    // Recomputes the position only when an index term reported a change.
    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

private:
    DataStructures::Value recompute(bool full);
    Term* followedTermOf(TermWrapper* target) const;
    DataStructures::Value finish(bool full);
};

// Over constant data (double, long or bool): the value is the selected number; the term depends on its
// index terms alone.
template <typename T>
class ConstGenIndex : public CompositeTerm {
public:
    const TensorBlock<T>* block;
    int indexCount;
    std::vector<int> indices;
    std::vector<int> dims;
    DataStructures::Value result;

    // Refuses a wrong number of index terms, and a block without elements. No level or stage comes from
    // the container.
    ConstGenIndex(Env* env, const std::vector<Term*>& indexTerms, const TensorBlock<T>* block);

    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;
};

extern template class ConstGenIndex<double>;
extern template class ConstGenIndex<long>;
extern template class ConstGenIndex<bool>;

}  // namespace Nevora_Impl
