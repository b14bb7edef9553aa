/*
 * Keeps a block of output cells pointed at either the source canvas or the values assigned to
 * them. Index terms are turned into cell positions, coverage counts and pending targets are
 * brought up to date, and output cells are re-targeted only after the clash checks. The
 * constructor finishes with a full pass, which gives update the counts, positions and
 * subscriptions it later adjusts from the reported slots.
 */
#include "conditions/AssignmentObject.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "conditions/IndexRule.hpp"
#include "core/InternalError.hpp"
#include "core/TermWrapper.hpp"

using DataStructures::Value;

namespace Nevora_Impl {

// With strides 4 and 1 and 12 cells, indices 1.6 and 2.2 round to 2 and 2 and give 2 * 4 + 2 = 10.
// Indices 0 and 7 give 7, a valid position although the second index exceeds its row.
int AssignmentObject::positionOf(const Value* indexValues, const std::vector<std::int64_t>& strides,
                                 int cellCount) {
    // Exact arithmetic: an index far outside the canvas gives an invalid position, never a wrapped one.
    constexpr double limit = 4.0e18;
    __int128 p = 0;
    for (std::size_t d = 0; d < strides.size(); ++d) {
        const double r = nearestIndex(indexValues[d]);
        // Written as a negated test so that a NaN fails it too. The limit also keeps the cast to a
        // 64-bit long in range.
        if (!(std::fabs(r) < limit)) return -1;
        p += static_cast<__int128>(static_cast<long>(r)) * strides[d];
    }
    return (p >= 0 && p < cellCount) ? static_cast<int>(p) : -1;
}

int AssignmentObject::positionOf(int assignment) const {
    Value indexValues[maxContainerDepth];
    for (int d = 0; d < dimensionCount; ++d)
        indexValues[d] = children[cellCount + assignment * dimensionCount + d]->value;
    // With 12 cells and two dimensions, the index terms of assignment 1 are children 14 and 15.
    return positionOf(indexValues, canvasBlock->strides, cellCount);
}

AssignmentObject::AssignmentObject(Env* env, const std::vector<Term*>& children,
                                   const TensorBlock<ReferenceTerm*>* canvasBlock, int cellCount,
                                   const std::vector<TermWrapper*>& values)
    : EnvObject(env), Function(env, children), canvasBlock(canvasBlock), cellCount(cellCount),
      assignmentCount(static_cast<int>(values.size())), dimensionCount(canvasBlock->dimensionCount()),
      pendingTargets(cellCount, nullptr), values(values), coverage(cellCount, 0),
      positions(values.size(), -1), value(false) {
    touchedCells.reset(cellCount, false);
    takenCells.reset(cellCount, false);
    changedAssignments.reset(assignmentCount, false);

    // The values are not children, so their levels and stages are added by hand. A value at level
    // 5 lifts this object to at least 6, and the output cells, made later from the raised level,
    // to at least 7.
    int highestLevel = level;
    int highestStage = stage;
    for (const TermWrapper* v : values) {
        highestLevel = std::max(highestLevel, v->mainTerm->level + 1);
        highestStage = std::max(highestStage, v->mainTerm->stage);
        for (const Term* s : v->scenarioTerms) highestLevel = std::max(highestLevel, s->level + 1);
    }
    raiseLevel(highestLevel);
    raiseStage(highestStage);

    // Refused before the output cells exist, so that a refused object leaves nothing behind.
    std::vector<int> selected;
    for (int k = 0; k < assignmentCount; ++k) {
        const int p = positionOf(k);
        // Invalid positions are skipped, so several assignments may point outside the canvas
        // without counting as a clash.
        if (p < 0) continue;
        if (std::find(selected.begin(), selected.end(), p) != selected.end())
            throw std::runtime_error(sameIndexTwiceMessage);
        selected.push_back(p);
    }

    std::vector<ReferenceTerm*> cells;
    cells.reserve(cellCount);
    for (int i = 0; i < cellCount; ++i) {
        auto* cell = new ReferenceTerm(env, level + 1, stage, canvasBlock->elements[i]->target);
        if (!deterministic) cell->deterministic = false;
        cells.push_back(cell);
    }
    outputBlock = std::make_unique<TensorBlock<ReferenceTerm*>>(canvasBlock->withElements(std::move(cells)));
    update(true);
}

void AssignmentObject::subscribeSource(int cell) {
    // A positive handle means subscribed, so a repeated call does not subscribe twice.
    if (subscriberHandles[cell] <= 0) subscriberHandles[cell] = children[cell]->subscribe(this, cell);
}

void AssignmentObject::unsubscribeSource(int cell) {
    if (subscriberHandles[cell] > 0) children[cell]->unsubscribe(subscriberHandles[cell]);
    subscriberHandles[cell] = -1;
}

Value AssignmentObject::reevaluate() {
    const std::vector<ReferenceTerm*>& source = canvasBlock->elements;
    for (int i = 0; i < cellCount; ++i) {
        pendingTargets[i] = source[i]->target;
        // Only cells covered until now lack a subscription, so coverage is read here before it is
        // cleared.
        if (coverage[i] > 0) subscribeSource(i);
        coverage[i] = 0;
    }
    for (int k = 0; k < assignmentCount; ++k) {
        const int p = positionOf(k);
        positions[k] = p;
        if (p < 0) continue;
        pendingTargets[p] = values[k];
        // Thrown before the loop that sets targets, so a refused pass re-targets no output cell.
        if (++coverage[p] > 1) throw std::runtime_error(sameIndexTwiceMessage);
        unsubscribeSource(p);
    }
    for (int i = 0; i < cellCount; ++i) outputBlock->elements[i]->setTarget(pendingTargets[i]);
    changedChildren.clear();
    return value;
}

Value AssignmentObject::update(bool full) {
    // With 12 cells, four reported slots already lead to the full pass; with fewer than three
    // cells the threshold is 0 and every update is full.
    if (full || state == JustActivated || static_cast<int>(changedChildren.size()) >= cellCount / 3) {
        if (state == JustActivated) state = Normal;
        return reevaluate();
    }
    const std::vector<ReferenceTerm*>& source = canvasBlock->elements;
    touchedCells.clear();
    takenCells.clear();
    changedAssignments.clear();
    ownerLookups.clear();
    for (int slot : changedChildren) {
        if (slot >= cellCount) {
            // With 12 cells and two dimensions, slots 14 and 15 both map to assignment 1, which
            // the set then holds once.
            changedAssignments.insert((slot - cellCount) / dimensionCount);
        } else if (coverage[slot] == 0) {
            // A visible source cell was re-targeted.
            pendingTargets[slot] = source[slot]->target;
            touchedCells.insert(slot);
        }
    }
    // Counts may pass 1 for a moment. If assignments 0 and 1 swap cells 3 and 5, moving 0 raises
    // cell 5 to 2, and moving 1 brings it back to 1 and fills cell 3.
    for (int k : changedAssignments) {
        const int p = positionOf(k);
        const int old = positions[k];
        positions[k] = p;
        // An index value may change and still round to the same cell; then nothing changes hands.
        if (p == old) continue;
        if (old >= 0) {
            if (coverage[old] < 1)
                throwInternalError(900, "Internal Error! Please report error code 900 to ", "\n");
            if (--coverage[old] == 0) {
                subscribeSource(old);
                pendingTargets[old] = source[old]->target;
                touchedCells.insert(old);
            } else {
                ownerLookups.push_back(old);
            }
        }
        if (p >= 0) {
            if (coverage[p] < 0) throwInternalError(901, "Internal Error! Please report error code 901 to ", "\n");
            if (coverage[p]++ == 0) unsubscribeSource(p);
            pendingTargets[p] = values[k];
            touchedCells.insert(p);
            takenCells.insert(p);
        }
    }
    // A cell left to an assignment that did not move in this update: find which one holds it.
    for (int cell : ownerLookups) {
        // A taken cell already has its new holder's value pending, as cell 5 does in a swap, so
        // the scan over all assignments is left out.
        if (coverage[cell] != 1 || takenCells.contains(cell)) continue;
        for (int k = 0; k < assignmentCount; ++k)
            if (positions[k] == cell) pendingTargets[cell] = values[k];
        touchedCells.insert(cell);
    }
    // Checked only after all moves, so that swaps pass, and before any target is set.
    for (int cell : touchedCells)
        if (coverage[cell] > 1) throw std::runtime_error(parallelAssignmentMessage);
    // Untouched cells are left alone, so their readers are not scheduled.
    for (int cell : touchedCells) outputBlock->elements[cell]->setTarget(pendingTargets[cell]);
    changedChildren.clear();
    return value;
}

}  // namespace Nevora_Impl
