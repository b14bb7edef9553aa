/*
 * Builds tensors, canvases, index terms and assignments out of handles, first for the main
 * environment and then, when env.scenarioEnv exists, for the scenarios. Terms are pulled out of
 * the handles in row-major order, and withElements puts them back into a block of the same shape,
 * so main and scenario blocks line up position by position. Tensors hold the terms themselves,
 * while canvases hold ReferenceTerm cells that point at handles. makeAssignment produces another
 * canvas, which makeIndex and further assignments can take as input. Where a container has fewer
 * scenario blocks than are asked for, its last block stands in for the rest.
 */
#include "builders/ContainerBuilders.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "conditions/AssignmentObject.hpp"
#include "conditions/GenIndex.hpp"
#include "conditions/IndexRule.hpp"
#include "core/Env.hpp"
#include "core/InternalError.hpp"
#include "core/Leaves.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/TermWrapper.hpp"

using DataStructures::Value;

namespace Nevora_Impl {
namespace {

// Internal error of a stochastic tensor of terms without elements, by depth.
int emptyTensorErrorCode(int depth) { return depth <= 1 ? 108 : 116 + depth; }

// An empty list counts as deterministic. Callers pass main terms, whose flag decides for the
// scenario side as well.
bool allDeterministic(const std::vector<Term*>& terms) {
    return std::all_of(terms.begin(), terms.end(), [](const Term* t) { return t->deterministic; });
}

// The result never falls below 0, which is also what an empty list gives.
int highestStage(const std::vector<Term*>& terms) {
    int stage = 0;
    for (const Term* t : terms) stage = std::max(stage, t->stage);
    return stage;
}

// Picks the index term type that matches the element type of the data. The block is passed by
// address from inside the variant, so the term is built over the container's own data and not over
// a copy made here.
Term* constIndexTerm(Env* env, const std::vector<Term*>& indexTerms, const DataBlock& block) {
    return std::visit(
        [&](const auto& b) -> Term* {
            using Block = std::decay_t<decltype(b)>;
            // The last branch takes whatever is neither double nor long, so a further block type
            // in DataBlock needs a branch of its own.
            if constexpr (std::is_same_v<Block, TensorBlock<double>>)
                return new ConstGenIndex<double>(env, indexTerms, &b);
            else if constexpr (std::is_same_v<Block, TensorBlock<long>>)
                return new ConstGenIndex<long>(env, indexTerms, &b);
            else
                return new ConstGenIndex<bool>(env, indexTerms, &b);
        },
        block);
}

// The handle of an index term over a tensor or canvas: its main term and, in a stochastic environment,
// `copies` scenario terms (copy s over scenario block s, or the last block when there are fewer). A data
// container gives ConstGenIndex terms; otherwise `overTerms` (environment, index terms, block, scenario or
// -1) makes the term.
template <typename Container, typename OverTerms>
TermWrapper* indexHandle(Env& env, const std::vector<TermWrapper*>& indices, const Container& container, int copies,
                         OverTerms overTerms) {
    auto build = [&](Env* where, const std::vector<Term*>& indexTerms, int s) -> Term* {
        // Plain data is the same in every scenario, so main and scenario terms are built over one
        // block and s plays no part.
        if (container.dataBlock) return constIndexTerm(where, indexTerms, *container.dataBlock);
        const auto& blocks = container.scenarioBlocks;
        // A negative s means the main block. Otherwise s is capped at the last block: with 1
        // scenario block, s = 3 gives min(3, 0) = 0. There must be at least one scenario block,
        // because size() - 1 is unsigned and wraps for an empty list.
        return overTerms(where, indexTerms,
                         s < 0 ? container.mainBlock.get() : blocks[std::min<std::size_t>(s, blocks.size() - 1)].get(),
                         s);
    };
    auto* result = new TermWrapper(&env);
    result->mainTerm = build(&env, mainTermsOf(indices), -1);
    if (!env.scenarioEnv) return result;
    // Copy s reads the index terms of scenario s, so the indices may select a different element in
    // each scenario even when the block is shared.
    for (int s = 0; s < copies; ++s)
        result->scenarioTerms.push_back(build(env.scenarioEnv.get(), scenarioTermsOf(indices, s), s));
    env.registerWrapper(result);
    return result;
}

// A cell at the level and stage that put it above its target's term `t`.
ReferenceTerm* cellOver(Env* env, TermWrapper* target, const Term* t, int canvasLevel, int canvasStage) {
    // The cell has to lie above both its canvas and its target. With canvas level 0 and a term at
    // level 3 the result is max(1, 3) + 1 = 4; with canvas level 4 it is max(5, 3) + 1 = 6. The
    // stage is the later of the two.
    return new ReferenceTerm(env, std::max(canvasLevel + 1, t->level) + 1, std::max(canvasStage, t->stage), target);
}

// Refuses index values that put two assignments on one cell before anything is built.
void checkDistinctPositions(const std::vector<std::vector<Term*>>& indexTerms, const std::vector<std::int64_t>& strides,
                            int cellCount) {
    std::vector<int> taken;
    for (const std::vector<Term*>& tuple : indexTerms) {
        // A tuple may hold at most maxContainerDepth indices, since the values go into an array of
        // that fixed size.
        Value values[maxContainerDepth];
        // The check reads the values the index terms have at this moment, so for an index that can
        // change it covers the present selection only.
        for (std::size_t d = 0; d < tuple.size(); ++d) values[d] = tuple[d]->value;
        const int p = AssignmentObject::positionOf(values, strides, cellCount);
        // A negative position is left out of the comparison, so several such tuples do not count
        // as duplicates.
        if (p < 0) continue;
        if (std::find(taken.begin(), taken.end(), p) != taken.end()) throw std::runtime_error(sameIndexTwiceMessage);
        taken.push_back(p);
    }
}

// A negative scenario selects the main terms. The order of tuples, and of indices within a tuple,
// is kept.
std::vector<std::vector<Term*>> tupleTerms(const std::vector<std::vector<TermWrapper*>>& indices, int scenario) {
    std::vector<std::vector<Term*>> terms;
    for (const auto& tuple : indices) terms.push_back(scenario < 0 ? mainTermsOf(tuple) : scenarioTermsOf(tuple, scenario));
    return terms;
}

// The cells come first in block order, then the index terms tuple after tuple. With 4 cells and
// two tuples of 2 indices there are 8 children, and the second tuple starts at child 6.
std::vector<Term*> assignmentChildren(const TensorBlock<ReferenceTerm*>& cells,
                                      const std::vector<std::vector<Term*>>& tuples) {
    std::vector<Term*> children(cells.elements.begin(), cells.elements.end());
    for (const auto& tuple : tuples) children.insert(children.end(), tuple.begin(), tuple.end());
    return children;
}

// A canvas of cells over new constants holding the data of `canvas`; bits become the integers 0 and 1.
CanvasWrapper* cellsOverData(Env& env, const CanvasWrapper& canvas) {
    std::vector<TermWrapper*> constants;
    std::visit(
        [&](const auto& block) {
            for (std::size_t i = 0; i < block.elements.size(); ++i) {
                if constexpr (std::is_same_v<std::decay_t<decltype(block)>, TensorBlock<bool>>)
                    constants.push_back(makeConstant(env, Value(block.elements[i] ? 1L : 0L)));
                else
                    constants.push_back(makeConstant(env, Value(block.elements[i])));
            }
        },
        *canvas.dataBlock);
    // The handles take over the shape of the data, and this layout then shapes both the main and
    // the scenario cells. The visit is needed only because the element type of the data varies.
    const TensorBlock<TermWrapper*> layout =
        std::visit([&](const auto& block) { return block.withElements(constants); }, *canvas.dataBlock);
    std::vector<ReferenceTerm*> mainCells;
    for (TermWrapper* c : constants)
        mainCells.push_back(cellOver(&env, c, c->mainTerm, canvas.mainLevel, canvas.mainStage));
    std::vector<TensorBlock<ReferenceTerm*>> scenario;
    // Constants do not vary between scenarios, so one scenario block of cells is enough, with the
    // level and stage taken from each constant's first scenario term.
    if (env.scenarioEnv) {
        std::vector<ReferenceTerm*> cells;
        for (TermWrapper* c : constants)
            cells.push_back(cellOver(env.scenarioEnv.get(), c, c->firstScenarioTerm(), canvas.scenarioLevel,
                                     canvas.scenarioStage));
        scenario.push_back(layout.withElements(std::move(cells)));
    }
    return new CanvasWrapper(&env, layout.withElements(std::move(mainCells)), std::move(scenario));
}

}  // namespace

TensorWrapper* makeTermTensor(Env& env, const TensorBlock<TermWrapper*>& handles) {
    const std::vector<Term*> main = mainTermsOf(handles.elements);
    std::vector<TensorBlock<Term*>> scenario;
    if (env.scenarioEnv) {
        // The longest list of scenario terms sets the number of blocks: elements with 1, 5 and 1
        // scenario terms give 5 blocks.
        std::size_t count = 0;
        for (const TermWrapper* h : handles.elements) count = std::max(count, h->scenarioTerms.size());
        if (count == 0)
            throwInternalError(emptyTensorErrorCode(handles.dimensionCount()),
                               "Nevora Internal Error! Please report error code " +
                                   std::to_string(emptyTensorErrorCode(handles.dimensionCount())) + " to ",
                               "\n");
        for (std::size_t k = 0; k < count; ++k)
            scenario.push_back(handles.withElements(scenarioTermsOf(handles.elements, static_cast<int>(k))));
    }
    // main is passed without being moved, because allDeterministic reads it in the same call and
    // the order in which arguments are evaluated is not fixed.
    return new TensorWrapper(&env, handles.withElements(main), std::move(scenario), allDeterministic(main));
}

CanvasWrapper* makeTermCanvas(Env& env, const TensorBlock<TermWrapper*>& handles) {
    const bool deterministic = allDeterministic(mainTermsOf(handles.elements));
    // Every handle needs a scenario term before the first cell is made.
    if (env.scenarioEnv)
        for (const TermWrapper* h : handles.elements) h->firstScenarioTerm();
    std::vector<ReferenceTerm*> mainCells;
    // The canvas starts at level 0 and stage 0, so a cell over a term of level 0 gets level 2.
    for (TermWrapper* h : handles.elements) mainCells.push_back(cellOver(&env, h, h->mainTerm, 0, 0));
    std::vector<TensorBlock<ReferenceTerm*>> scenario;
    if (env.scenarioEnv) {
        std::vector<ReferenceTerm*> cells;
        // The first scenario term serves only to place the cell. The cell refers to the whole
        // handle, which is why one block can stand for all scenarios.
        for (TermWrapper* h : handles.elements)
            cells.push_back(cellOver(env.scenarioEnv.get(), h, h->firstScenarioTerm(), 0, 0));
        scenario.push_back(handles.withElements(std::move(cells)));
    }
    return new CanvasWrapper(&env, handles.withElements(std::move(mainCells)), std::move(scenario), deterministic);
}

TermWrapper* makeIndex(Env& env, const std::vector<TermWrapper*>& indices, const TensorWrapper& tensor) {
    const std::vector<Term*> mainIndices = mainTermsOf(indices);
    // When neither tensor nor indices vary, one scenario term says everything; otherwise there is
    // one for each active scenario.
    const int copies = (tensor.deterministic && allDeterministic(mainIndices)) ? 1 : env.activeScenarios;
    return indexHandle(env, indices, tensor, copies,
                       [&](Env* where, const std::vector<Term*>& indexTerms, const TensorBlock<Term*>* block, int s) {
                           return new GenIndexTensor(where, indexTerms, block,
                                                     s < 0 ? tensor.mainLevel : tensor.scenarioLevel,
                                                     s < 0 ? tensor.mainStage : tensor.scenarioStage,
                                                     tensor.deterministic);
                       });
}

TermWrapper* makeIndex(Env& env, const std::vector<TermWrapper*>& indices, CanvasWrapper& source) {
    const std::vector<Term*> mainIndices = mainTermsOf(indices);
    // Levels, stages and blocks below are all read from this copy and not from source, so they
    // belong together.
    const CanvasWrapper& canvas = *source.atStage(highestStage(mainIndices));
    int copies = env.activeScenarios;
    // Here determinism can only raise the number of copies: 10 active scenarios and 12 scenario
    // blocks give 12, while 1 block leaves it at 10.
    if (canvas.deterministic && allDeterministic(mainIndices))
        copies = std::max(copies, static_cast<int>(canvas.scenarioBlocks.size()));
    const bool deterministic = canvas.singleScenarioBlock && canvas.deterministic;
    return indexHandle(
        env, indices, canvas, copies,
        [&](Env* where, const std::vector<Term*>& indexTerms, const TensorBlock<ReferenceTerm*>* block, int s) {
            // Unlike the tensor version, the term also receives its scenario number, which is -1
            // for the main term.
            return new GenIndex(where, indexTerms, block, deterministic,
                                s < 0 ? canvas.mainLevel : canvas.scenarioLevel,
                                s < 0 ? canvas.mainStage : canvas.scenarioStage, s);
        });
}

CanvasWrapper* makeAssignment(Env& env, CanvasWrapper& canvas, const std::vector<std::vector<TermWrapper*>>& indices,
                              const std::vector<TermWrapper*>& values) {
    const int cellCount = canvas.dataBlock ? elementCountOf(*canvas.dataBlock) : canvas.mainBlock->elementCount();
    const std::vector<std::int64_t> strides =
        canvas.dataBlock ? std::visit([](const auto& b) { return b.strides; }, *canvas.dataBlock)
                         : canvas.mainBlock->strides;
    // The count has to cover the longest scenario list among the blocks and the index handles. One
    // block and an index with 8 scenario terms give 8 rounds, both for the check and for building.
    std::size_t scenarioCount = canvas.scenarioBlocks.size();
    if (env.scenarioEnv)
        for (const auto& tuple : indices)
            for (const TermWrapper* h : tuple) scenarioCount = std::max(scenarioCount, h->scenarioTerms.size());
    // Tuples that differ in the main environment can still meet on one cell in a single scenario,
    // so each scenario is checked too. This must stay ahead of cellsOverData, which already
    // creates constants and cells.
    checkDistinctPositions(tupleTerms(indices, -1), strides, cellCount);
    if (env.scenarioEnv)
        for (std::size_t s = 0; s < scenarioCount; ++s)
            checkDistinctPositions(tupleTerms(indices, static_cast<int>(s)), strides, cellCount);

    CanvasWrapper& cells = canvas.dataBlock ? *cellsOverData(env, canvas) : canvas;
    const auto* main = new AssignmentObject(&env, assignmentChildren(*cells.mainBlock, tupleTerms(indices, -1)),
                                            cells.mainBlock.get(), cellCount, values);
    std::vector<TensorBlock<ReferenceTerm*>> scenario;
    if (env.scenarioEnv) {
        // A converted data canvas brings its own scenario block, so the count is taken again from
        // cells; this also ensures at least one round for it.
        scenarioCount = std::max(scenarioCount, cells.scenarioBlocks.size());
        for (std::size_t s = 0; s < scenarioCount; ++s) {
            // Scenarios beyond the last block reuse that block, but each still gets its own
            // assignment object because its index terms may differ.
            const auto& block = *cells.scenarioBlocks[std::min(s, cells.scenarioBlocks.size() - 1)];
            const auto* object = new AssignmentObject(
                env.scenarioEnv.get(), assignmentChildren(block, tupleTerms(indices, static_cast<int>(s))), &block,
                cellCount, values);
            // The new canvas is made of the output blocks of the assignment objects, while the
            // block that was read stays with the earlier canvas.
            scenario.push_back(*object->outputBlock);
        }
    }
    return new CanvasWrapper(&env, *main->outputBlock, std::move(scenario));
}

}  // namespace Nevora_Impl
