#pragma once

#include <memory>
#include <vector>

#include "core/Composite.hpp"
#include "core/IndexSet.hpp"
#include "core/Leaves.hpp"
#include "core/TensorBlock.hpp"
#include "core/Value.hpp"

namespace Nevora_Impl {

class TermWrapper;

inline constexpr const char* sameIndexTwiceMessage = "Assignment operator receives the same index twice!\n";
inline constexpr const char* parallelAssignmentMessage =
    "Assignment Error! Multiple parallel assignments to same tensor element!\n";

// Writes value terms into cells of a canvas that index terms choose while the model is evaluated. Its
// output is a block of fresh cells, one per cell of the source canvas: output cell i refers to values[k]
// while assignment k selects cell i, and to what source cell i refers to otherwise. The object has no
// value of its own; it reaches the model only through the re-targeting of its output cells, so a reader
// of an output cell is scheduled only when that cell changes hands.
//
// Children: slots 0 .. C-1 the source cells in row-major order, then slot C + k*D + d index term d of
// assignment k. The index terms are always subscribed; a source cell only while no assignment covers it,
// so that a re-targeting of a covered cell costs nothing.
//
// Position of an assignment: the nearest integers of its index values (halves away from zero) times the
// canvas's strides, summed; valid when inside 0 .. C-1. Indices are not checked one by one and undefined
// flags are not looked at; an invalid position leaves the canvas as it is.
//
// Invariant between updates: coverage[i] counts the assignments at cell i and is at most 1; output cell
// i refers to the value of the assignment covering it, or to source cell i's target; source cell i is
// subscribed exactly when coverage[i] is 0. Two assignments at one valid cell are refused: by the full
// recompute with "Assignment operator receives the same index twice!\n", by an incremental update with
// "Assignment Error! Multiple parallel assignments to same tensor element!\n" (cells may change hands
// between assignments within one update, as when two assignments swap their cells).
class AssignmentObject : public Function {
public:
    // Not owned: the source canvas's main block or the scenario block this object serves.
    const TensorBlock<ReferenceTerm*>* canvasBlock;
    int cellCount;
    int assignmentCount;
    int dimensionCount;
    // The output cells; the builder moves the block into the canvas it makes.
    std::unique_ptr<TensorBlock<ReferenceTerm*>> outputBlock;
    IndexSet touchedCells;
    IndexSet changedAssignments;
    std::vector<TermWrapper*> pendingTargets;
    std::vector<TermWrapper*> values;
    std::vector<int> coverage;
    // The cell each assignment selected at its last evaluation; -1 when its position was invalid.
    std::vector<int> positions;
    DataStructures::Value value;

    // `children` as described above; `values` one handle (with a main term) per assignment. Two
    // assignments whose index terms select one cell now are refused before any output cell is made.
    AssignmentObject(Env* env, const std::vector<Term*>& children, const TensorBlock<ReferenceTerm*>* canvasBlock,
                     int cellCount, const std::vector<TermWrapper*>& values);

    // Incremental from the reported slots unless `full`, just activated, or at least C / 3 slots reported.
    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;

    // The position that index values select in a block of `cellCount` cells with these strides, or -1.
    static int positionOf(const DataStructures::Value* indexValues, const std::vector<std::int64_t>& strides,
                          int cellCount);

private:
    int positionOf(int assignment) const;
    void subscribeSource(int cell);
    void unsubscribeSource(int cell);
    // Cells covered once again after a release, whose assignment has still to be found.
    std::vector<int> ownerLookups;
    IndexSet takenCells;
};

}  // namespace Nevora_Impl
