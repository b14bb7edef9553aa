/*
 * Evaluates terms whose value is the block element picked by the current values of their index
 * terms. Each evaluation rounds the indices, turns them into a flat position and reads the element
 * there. Over blocks of terms the element also occupies a child slot behind the index terms, so
 * its changes schedule the node. The constructors call update(true), which appends those slots;
 * later passes replace them in place, which is why reevaluate passes false. Constant blocks need
 * no such slot.
 */
#include "conditions/GenIndex.hpp"

#include <algorithm>
#include <stdexcept>

#include "conditions/IndexRule.hpp"
#include "core/RoomForOne.hpp"
#include "core/TermWrapper.hpp"

using DataStructures::Value;

namespace Nevora_Impl {
namespace {

// The index terms, once their number fits the block and the block has something to select; checked
// before the base registers anything.
template <typename T>
const std::vector<Term*>& checkedIndexTerms(const std::vector<Term*>& indexTerms, const TensorBlock<T>* block) {
    if (static_cast<int>(indexTerms.size()) != block->dimensionCount()) throw std::runtime_error(indexCountMessage);
    if (block->elements.empty()) throw std::runtime_error(emptyBlockMessage);
    return indexTerms;
}

// Appends `term` as the next child slot, subscribed. The slot is there before the subscription is made,
// so that the subscription is recorded whatever fails.
void appendSubscribed(Composite& node, Term* term) {
    // With room made in both lists beforehand, the two push_backs cannot fail halfway and leave
    // the lists at different lengths. The 0 holds the handle's place until subscribe returns.
    makeRoomForOne(node.children, node.subscriberHandles);
    const int slot = static_cast<int>(node.children.size());
    node.children.push_back(term);
    node.subscriberHandles.push_back(0);
    node.subscriberHandles.back() = term->subscribe(&node, slot);
}

}  // namespace

// ---------------------------------------------------------------- GenIndexTensor

GenIndexTensor::GenIndexTensor(Env* env, const std::vector<Term*>& indexTerms, const TensorBlock<Term*>* block,
                               int level, int stage, bool deterministic)
    : EnvObject(env), CompositeTerm(env, checkedIndexTerms(indexTerms, block), Value(0L), true), block(block),
      indexCount(block->dimensionCount()), indices(block->dimensionCount(), 0), dims(block->dims), result(0L) {
    raiseLevel(level);
    raiseStage(stage);
    // The container's flag can clear the one already held, but cannot set it.
    this->deterministic = this->deterministic && deterministic;
    resetValue(update(true));
}

Value GenIndexTensor::update(bool full) {
    if (state == JustActivated) state = Normal;
    // With dims {3, 4}, index values 1.6 and 7 give indices 2 and 0: 7 is not below its extent 4
    // and falls back to 0.
    applyIndexRule(children, dims, indices);
    Term* element = block->elements[flatPosition(*block, indices)];
    if (full)
        appendSubscribed(*this, element);
    else
        moveSubscription(indexCount, element);
    result = children[indexCount]->value;
    // An undefined element brings its flag along in the copied value. An undefined index sets the
    // flag too, although an element was still selected with index 0 in that dimension.
    if (anyUndefined(children, indexCount)) result.undefined = 1;
    return commitValue(result, !full);
}

Value GenIndexTensor::reevaluate() { return update(false); }

// ---------------------------------------------------------------- GenIndex

GenIndex::GenIndex(Env* env, const std::vector<Term*>& indexTerms, const TensorBlock<ReferenceTerm*>* block,
                   bool deterministic, int level, int stage, int scenario)
    : EnvObject(env), CompositeTerm(env, checkedIndexTerms(indexTerms, block), Value(0L), true), block(block),
      indexCount(block->dimensionCount()), indices(block->dimensionCount(), 0), dims(block->dims),
      scenario(scenario), result(0L) {
    // Above every cell the term may select later, not only the first one.
    int highest = level + 1;
    for (const ReferenceTerm* cell : block->elements) highest = std::max(highest, cell->level + 1);
    raiseLevel(highest);
    raiseStage(stage);
    this->deterministic = this->deterministic && deterministic;
    resetValue(update(true));
}

Term* GenIndex::followedTermOf(TermWrapper* target) const {
    return scenario < 0 ? target->mainTerm : target->termForScenario(scenario);
}

// Reads the value from slot indexCount, so callers must first have moved that slot to the term of
// the current target.
Value GenIndex::finish(bool full) {
    result = children[indexCount]->value;
    if (anyUndefined(children, indexCount)) result.undefined = 1;
    return commitValue(result, !full);
}

Value GenIndex::recompute(bool full) {
    applyIndexRule(children, dims, indices);
    selectedCell = block->elements[flatPosition(*block, indices)];
    currentTarget = selectedCell->target;
    if (full) {
        // The order of the two appends fixes the layout: the followed term takes slot indexCount
        // and the cell indexCount + 1, as update() and finish() expect.
        appendSubscribed(*this, followedTermOf(currentTarget));
        appendSubscribed(*this, selectedCell);
    } else {
        moveSubscription(indexCount + 1, selectedCell);
        moveSubscription(indexCount, followedTermOf(currentTarget));
    }
    return finish(full);
}

Value GenIndex::update(bool full) {
    if (full || state == JustActivated) {
        if (state == JustActivated) state = Normal;
        return recompute(full);
    }
    const int cellSlot = indexCount + 1;
    bool indexChanged = false;
    bool followedChanged = false;
    bool cellRetargeted = false;
    for (int slot : changedChildren) {
        if (slot < indexCount)
            indexChanged = true;
        else if (slot == indexCount)
            followedChanged = true;
        else
            cellRetargeted = true;
    }
    if (indexChanged) {
        applyIndexRule(children, dims, indices);
        ReferenceTerm* cell = block->elements[flatPosition(*block, indices)];
        // An index can change without selecting another cell, as from 1.2 to 1.4, which both round
        // to 1. The subscription then stays where it is.
        if (cell != children[cellSlot]) {
            moveSubscription(cellSlot, cell);
            cellRetargeted = true;
        }
        selectedCell = cell;
    }
    // cellRetargeted stands for a change reported by the cell as well as for a newly selected
    // cell. Either may still lead to the same target, and then the followed slot moves only if its
    // own term reported a change.
    if (cellRetargeted && selectedCell->target != currentTarget) {
        currentTarget = selectedCell->target;
        moveSubscription(indexCount, followedTermOf(currentTarget));
    } else if (followedChanged) {
        // The target is asked again for its term, so that a different answer than before replaces
        // the one in the slot.
        moveSubscription(indexCount, followedTermOf(currentTarget));
    }
    return finish(false);
}

Value GenIndex::reevaluate() { return recompute(false); }

// ---------------------------------------------------------------- ConstGenIndex

template <typename T>
ConstGenIndex<T>::ConstGenIndex(Env* env, const std::vector<Term*>& indexTerms, const TensorBlock<T>* block)
    : EnvObject(env), CompositeTerm(env, checkedIndexTerms(indexTerms, block), Value(0L), true), block(block),
      indexCount(block->dimensionCount()), indices(block->dimensionCount(), 0), dims(block->dims), result(0L) {
    resetValue(update(true));
}

template <typename T>
Value ConstGenIndex<T>::update(bool full) {
    if (this->state == JustActivated) this->state = Normal;
    const bool undefined = applyIndexRule(this->children, dims, indices);
    result = Value(static_cast<T>(block->elements[flatPosition(*block, indices)]));
    // The elements are plain numbers, so the index terms alone decide the flag.
    result.undefined = undefined ? 1 : 0;
    return this->commitValue(result, !full);
}

template <typename T>
Value ConstGenIndex<T>::reevaluate() {
    return update(false);
}

// The header declares these instantiations extern, so other files rely on the definitions made
// here; a further element type needs a line in both places.
template class ConstGenIndex<double>;
template class ConstGenIndex<long>;
template class ConstGenIndex<bool>;

}  // namespace Nevora_Impl
