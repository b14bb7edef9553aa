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
#include "core/TermWrapper.hpp"

using DataStructures::Value;

namespace Nevora_Impl {
namespace {

// Internal error of a stochastic tensor of terms without elements, by depth.
int emptyTensorErrorCode(int depth) { return depth <= 1 ? 108 : 116 + depth; }

std::vector<Term*> mainTermsOf(const std::vector<TermWrapper*>& handles) {
    std::vector<Term*> terms;
    terms.reserve(handles.size());
    for (const TermWrapper* h : handles) terms.push_back(h->mainTerm);
    return terms;
}

std::vector<Term*> scenarioTermsOf(const std::vector<TermWrapper*>& handles, int scenario) {
    std::vector<Term*> terms;
    terms.reserve(handles.size());
    for (const TermWrapper* h : handles) terms.push_back(h->termForScenario(scenario));
    return terms;
}

bool allDeterministic(const std::vector<Term*>& terms) {
    return std::all_of(terms.begin(), terms.end(), [](const Term* t) { return t->deterministic; });
}

int highestStage(const std::vector<Term*>& terms) {
    int stage = 0;
    for (const Term* t : terms) stage = std::max(stage, t->stage);
    return stage;
}

template <typename T>
void checkIndexCount(const std::vector<TermWrapper*>& indices, const TensorBlock<T>& block) {
    if (static_cast<int>(indices.size()) != block.dimensionCount()) throw std::runtime_error(indexCountMessage);
    if (block.elements.empty()) throw std::runtime_error(emptyBlockMessage);
}

void checkIndexCount(const std::vector<TermWrapper*>& indices, const DataBlock& block) {
    std::visit([&](const auto& b) { checkIndexCount(indices, b); }, block);
}

Term* constIndexTerm(Env* env, const std::vector<Term*>& indexTerms, const DataBlock& block) {
    return std::visit(
        [&](const auto& b) -> Term* {
            using Block = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<Block, TensorBlock<double>>)
                return new ConstGenIndex<double>(env, indexTerms, &b);
            else if constexpr (std::is_same_v<Block, TensorBlock<long>>)
                return new ConstGenIndex<long>(env, indexTerms, &b);
            else
                return new ConstGenIndex<bool>(env, indexTerms, &b);
        },
        block);
}

// A cell at the level and stage that put it above its target's term `t`.
ReferenceTerm* cellOver(Env* env, TermWrapper* target, const Term* t, int canvasLevel, int canvasStage) {
    return new ReferenceTerm(env, std::max(canvasLevel + 1, t->level) + 1, std::max(canvasStage, t->stage), target);
}

// Refuses index values that put two assignments on one cell before anything is built.
void checkDistinctPositions(const std::vector<std::vector<Term*>>& indexTerms, const std::vector<std::int64_t>& strides,
                            int cellCount) {
    std::vector<int> taken;
    for (const std::vector<Term*>& tuple : indexTerms) {
        Value values[maxContainerDepth];
        for (std::size_t d = 0; d < tuple.size(); ++d) values[d] = tuple[d]->value;
        const int p = AssignmentObject::positionOf(values, strides, cellCount);
        if (p < 0) continue;
        if (std::find(taken.begin(), taken.end(), p) != taken.end()) throw std::runtime_error(sameIndexTwiceMessage);
        taken.push_back(p);
    }
}

std::vector<std::vector<Term*>> tupleTerms(const std::vector<std::vector<TermWrapper*>>& indices, int scenario) {
    std::vector<std::vector<Term*>> terms;
    for (const auto& tuple : indices) terms.push_back(scenario < 0 ? mainTermsOf(tuple) : scenarioTermsOf(tuple, scenario));
    return terms;
}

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
                    constants.push_back(env.makeConstant(Value(block.elements[i] ? 1L : 0L)));
                else
                    constants.push_back(env.makeConstant(Value(block.elements[i])));
            }
        },
        *canvas.dataBlock);
    const TensorBlock<TermWrapper*> layout =
        std::visit([&](const auto& block) { return block.withElements(constants); }, *canvas.dataBlock);
    std::vector<ReferenceTerm*> mainCells;
    for (TermWrapper* c : constants)
        mainCells.push_back(cellOver(&env, c, c->mainTerm, canvas.mainLevel, canvas.mainStage));
    std::vector<TensorBlock<ReferenceTerm*>> scenario;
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
    return new TensorWrapper(&env, handles.withElements(main), std::move(scenario), allDeterministic(main));
}

CanvasWrapper* makeTermCanvas(Env& env, const TensorBlock<TermWrapper*>& handles) {
    const bool deterministic = allDeterministic(mainTermsOf(handles.elements));
    // Every handle needs a scenario term before the first cell is made.
    if (env.scenarioEnv)
        for (const TermWrapper* h : handles.elements) h->firstScenarioTerm();
    std::vector<ReferenceTerm*> mainCells;
    for (TermWrapper* h : handles.elements) mainCells.push_back(cellOver(&env, h, h->mainTerm, 0, 0));
    std::vector<TensorBlock<ReferenceTerm*>> scenario;
    if (env.scenarioEnv) {
        std::vector<ReferenceTerm*> cells;
        for (TermWrapper* h : handles.elements)
            cells.push_back(cellOver(env.scenarioEnv.get(), h, h->firstScenarioTerm(), 0, 0));
        scenario.push_back(handles.withElements(std::move(cells)));
    }
    return new CanvasWrapper(&env, handles.withElements(std::move(mainCells)), std::move(scenario), deterministic);
}

TermWrapper* makeIndex(Env& env, const std::vector<TermWrapper*>& indices, const TensorWrapper& tensor) {
    if (tensor.dataBlock)
        checkIndexCount(indices, *tensor.dataBlock);
    else
        checkIndexCount(indices, *tensor.mainBlock);
    const std::vector<Term*> mainIndices = mainTermsOf(indices);
    auto* result = new TermWrapper(&env);
    if (tensor.dataBlock)
        result->mainTerm = constIndexTerm(&env, mainIndices, *tensor.dataBlock);
    else
        result->mainTerm = new GenIndexTensor(&env, mainIndices, tensor.mainBlock.get(), tensor.mainLevel,
                                              tensor.mainStage, tensor.deterministic);
    if (!env.scenarioEnv) return result;
    const int copies = (tensor.deterministic && allDeterministic(mainIndices)) ? 1 : env.activeScenarios;
    Env* scenarioEnv = env.scenarioEnv.get();
    for (int s = 0; s < copies; ++s) {
        const std::vector<Term*> scenarioIndices = scenarioTermsOf(indices, s);
        if (tensor.dataBlock) {
            result->scenarioTerms.push_back(constIndexTerm(scenarioEnv, scenarioIndices, *tensor.dataBlock));
        } else {
            const auto& blocks = tensor.scenarioBlocks;
            const TensorBlock<Term*>* block = blocks[std::min<std::size_t>(s, blocks.size() - 1)].get();
            result->scenarioTerms.push_back(new GenIndexTensor(scenarioEnv, scenarioIndices, block,
                                                               tensor.scenarioLevel, tensor.scenarioStage,
                                                               tensor.deterministic));
        }
    }
    env.registerWrapper(result);
    return result;
}

TermWrapper* makeIndex(Env& env, const std::vector<TermWrapper*>& indices, CanvasWrapper& source) {
    if (source.dataBlock)
        checkIndexCount(indices, *source.dataBlock);
    else
        checkIndexCount(indices, *source.mainBlock);
    const std::vector<Term*> mainIndices = mainTermsOf(indices);
    CanvasWrapper& canvas = *source.atStage(highestStage(mainIndices));
    auto* result = new TermWrapper(&env);
    const bool deterministic = canvas.singleScenarioBlock && canvas.deterministic;
    if (canvas.dataBlock)
        result->mainTerm = constIndexTerm(&env, mainIndices, *canvas.dataBlock);
    else
        result->mainTerm = new GenIndex(&env, mainIndices, canvas.mainBlock.get(), deterministic, canvas.mainLevel,
                                        canvas.mainStage, -1);
    if (!env.scenarioEnv) return result;
    int copies = env.activeScenarios;
    if (canvas.deterministic && allDeterministic(mainIndices))
        copies = std::max(copies, static_cast<int>(canvas.scenarioBlocks.size()));
    Env* scenarioEnv = env.scenarioEnv.get();
    for (int s = 0; s < copies; ++s) {
        const std::vector<Term*> scenarioIndices = scenarioTermsOf(indices, s);
        if (canvas.dataBlock) {
            result->scenarioTerms.push_back(constIndexTerm(scenarioEnv, scenarioIndices, *canvas.dataBlock));
        } else {
            const auto& blocks = canvas.scenarioBlocks;
            const TensorBlock<ReferenceTerm*>* block = blocks[std::min<std::size_t>(s, blocks.size() - 1)].get();
            result->scenarioTerms.push_back(new GenIndex(scenarioEnv, scenarioIndices, block, deterministic,
                                                         canvas.scenarioLevel, canvas.scenarioStage, s));
        }
    }
    env.registerWrapper(result);
    return result;
}

CanvasWrapper* makeAssignment(Env& env, CanvasWrapper& canvas, const std::vector<std::vector<TermWrapper*>>& indices,
                              const std::vector<TermWrapper*>& values) {
    const int cellCount = canvas.dataBlock ? elementCountOf(*canvas.dataBlock) : canvas.mainBlock->elementCount();
    const std::vector<std::int64_t> strides =
        canvas.dataBlock ? std::visit([](const auto& b) { return b.strides; }, *canvas.dataBlock)
                         : canvas.mainBlock->strides;
    std::size_t scenarioCount = canvas.scenarioBlocks.size();
    if (env.scenarioEnv)
        for (const auto& tuple : indices)
            for (const TermWrapper* h : tuple) scenarioCount = std::max(scenarioCount, h->scenarioTerms.size());
    checkDistinctPositions(tupleTerms(indices, -1), strides, cellCount);
    if (env.scenarioEnv)
        for (std::size_t s = 0; s < scenarioCount; ++s)
            checkDistinctPositions(tupleTerms(indices, static_cast<int>(s)), strides, cellCount);

    CanvasWrapper& cells = canvas.dataBlock ? *cellsOverData(env, canvas) : canvas;
    const auto* main = new AssignmentObject(&env, assignmentChildren(*cells.mainBlock, tupleTerms(indices, -1)),
                                            cells.mainBlock.get(), cellCount, values);
    std::vector<TensorBlock<ReferenceTerm*>> scenario;
    if (env.scenarioEnv) {
        scenarioCount = std::max(scenarioCount, cells.scenarioBlocks.size());
        for (std::size_t s = 0; s < scenarioCount; ++s) {
            const auto& block = *cells.scenarioBlocks[std::min(s, cells.scenarioBlocks.size() - 1)];
            const auto* object = new AssignmentObject(
                env.scenarioEnv.get(), assignmentChildren(block, tupleTerms(indices, static_cast<int>(s))), &block,
                cellCount, values);
            scenario.push_back(*object->outputBlock);
        }
    }
    return new CanvasWrapper(&env, *main->outputBlock, std::move(scenario));
}

}  // namespace Nevora_Impl
