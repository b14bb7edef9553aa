#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "containers/DataBlock.hpp"
#include "core/HandleObjects.hpp"
#include "core/Leaves.hpp"
#include "core/TensorBlock.hpp"

namespace Nevora_Impl {

class TermWrapper;

inline constexpr const char* mixedCanvasMessage = "Canvas created that mixes terms from different environments!";

// The environment object behind a canvas: an N-dimensional table (N from 1 to 6; 0 for a canvas sliced
// down to one element) of cells that refer to term handles, or of constants.
//
// A cell is a ReferenceTerm leaf whose target handle can change while the model is evaluated (only the
// canvases that assignment objects make are re-targeted); every term built on a cell (element terms,
// index terms, assignment objects) follows the handle the cell refers to at the moment. Several canvases
// can hold the same cells (a slice holds its source's). The canvas owns its blocks, not the cells (leaves
// of their environments) nor their targets; it lives in the wrapper list and is deleted with the
// environment, and never changes after construction.
//
// Invariants: exactly one of dataBlock and mainBlock is set; every block has the same dims; a cell canvas
// in a stochastic environment has at least one scenario block (a single block serves every scenario,
// otherwise block s serves scenario s), none without scenario environment; a data canvas has no scenario
// blocks, both flags true and levels and stages 0; every main cell's target has its main term at
// mainStage.
class CanvasWrapper : public HandleObject {
public:
    std::unique_ptr<DataBlock> dataBlock;
    ElementKind elementKind = ElementKind::Terms;
    std::unique_ptr<TensorBlock<ReferenceTerm*>> mainBlock;
    std::vector<std::unique_ptr<TensorBlock<ReferenceTerm*>>> scenarioBlocks;
    int dimensionCount = 0;
    bool singleScenarioBlock = true;
    // Every main cell's target had a deterministic main term when the canvas was made.
    bool deterministic = true;
    // 1 + the highest level among the main terms of the main cells' targets.
    int mainLevel = 0;
    // 1 + the highest level among the scenario cells and their targets' scenario terms.
    int scenarioLevel = 0;
    int mainStage = 0;
    int scenarioStage = 0;

    // A cell canvas over blocks of cells of one shape: registered in the wrapper list, levels and stages
    // computed (main cells of another stage replaced by their copies at mainStage), environments
    // checked, `deterministic` taken from the cells' targets unless given, and entered in the canvas
    // registry. A failure takes the canvas out of the wrapper list again.
    CanvasWrapper(Env* env, TensorBlock<ReferenceTerm*> main, std::vector<TensorBlock<ReferenceTerm*>> scenario,
                  std::optional<bool> deterministic = std::nullopt);
    // A data canvas; it has no cells and is not entered in the canvas registry.
    CanvasWrapper(Env* env, DataBlock data);

    // The copy of this cell canvas whose main cells stand at `stage`, made once per stage and then found
    // in the canvas registry; this canvas itself when it is at that stage already or holds data.
    CanvasWrapper* atStage(int stage);

    // The elements as new term handles in row-major order, refused unless the canvas has N dimensions. A
    // cell gives a handle over a new Deref (main environment) and its scenario Derefs; a constant a new
    // constant handle of its kind.
    std::vector<TermWrapper*> elementTerms(int N) const;

    // A new canvas that fixes dimensions[k] at positions[k]; a cell canvas shares its cells, a data canvas
    // copies the selected data. Refused (TensorBlock::slice) before anything is made.
    CanvasWrapper* slice(const std::vector<int>& dimensions, const std::vector<int>& positions) const;

private:
    // The stage copy of `source` (see atStage).
    CanvasWrapper(const CanvasWrapper& source, int stage);
    void computeLevels();
    void checkEnvironments() const;
};

}  // namespace Nevora_Impl
