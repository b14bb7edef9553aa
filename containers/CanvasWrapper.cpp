/*
 * Turns blocks of reference cells, or of constants, into a canvas and hands its elements out as
 * term handles. Building a cell canvas measures levels and stages, brings the main cells to one
 * stage and then enters the canvas in the environment's registry. elementTerms places its Deref
 * terms by those levels, so they must be settled first. slice goes through the public constructors
 * again, while atStage copies through the private one and finds the copy later by source and
 * stage.
 */
#include "containers/CanvasWrapper.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "containers/Deref.hpp"
#include "containers/TensorWrapper.hpp"
#include "core/Env.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/TermWrapper.hpp"

using DataStructures::Value;

namespace Nevora_Impl {
namespace {

std::unique_ptr<TensorBlock<ReferenceTerm*>> copyOf(const TensorBlock<ReferenceTerm*>& block) {
    return std::make_unique<TensorBlock<ReferenceTerm*>>(block);
}

}  // namespace

// dimensionCount reads mainBlock because main has been moved from by then; this relies on the
// class declaring mainBlock first. Without scenario blocks singleScenarioBlock is true as well.
CanvasWrapper::CanvasWrapper(Env* env, TensorBlock<ReferenceTerm*> main,
                             std::vector<TensorBlock<ReferenceTerm*>> scenario, std::optional<bool> deterministic)
    : HandleObject(env), elementKind(ElementKind::Terms),
      mainBlock(std::make_unique<TensorBlock<ReferenceTerm*>>(std::move(main))),
      dimensionCount(mainBlock->dimensionCount()), singleScenarioBlock(scenario.size() <= 1) {
    for (TensorBlock<ReferenceTerm*>& block : scenario)
        scenarioBlocks.push_back(std::make_unique<TensorBlock<ReferenceTerm*>>(std::move(block)));
    computeLevels();
    checkEnvironments();
    if (deterministic) {
        this->deterministic = *deterministic;
    } else {
        for (const ReferenceTerm* cell : mainBlock->elements)
            if (!cell->target->mainTerm->deterministic) {
                this->deterministic = false;
                break;
            }
    }
    // Comes last, so that a canvas refused above never enters the registry.
    env->registerCanvas(this, mainStage);
}

CanvasWrapper::CanvasWrapper(Env* env, DataBlock data)
    : HandleObject(env), dataBlock(std::make_unique<DataBlock>(std::move(data))), elementKind(kindOf(*dataBlock)),
      dimensionCount(dimensionCountOf(*dataBlock)) {}

// The copy needs blocks of its own: transduceReferences replaces main elements in place, and the
// source must keep its cells. Levels, scenario stage and the deterministic flag are taken over,
// not measured again.
CanvasWrapper::CanvasWrapper(const CanvasWrapper& source, int stage)
    : HandleObject(source.env), elementKind(source.elementKind), mainBlock(copyOf(*source.mainBlock)),
      dimensionCount(source.dimensionCount), singleScenarioBlock(source.singleScenarioBlock),
      deterministic(source.deterministic), mainLevel(source.mainLevel), scenarioLevel(source.scenarioLevel),
      mainStage(stage), scenarioStage(source.scenarioStage) {
    for (const auto& block : source.scenarioBlocks) scenarioBlocks.push_back(copyOf(*block));
    checkEnvironments();
    env->transduceReferences(mainBlock->elements, stage);
}

CanvasWrapper* CanvasWrapper::atStage(int stage) {
    // A higher stage serves as well: at mainStage 2, a request for stage 1 returns this canvas.
    if (mainBlock == nullptr || mainStage >= stage) return this;
    const auto key = std::make_pair(this, stage);
    if (const auto found = env->canvasStageCopies.find(key); found != env->canvasStageCopies.end())
        return env->canvases[found->second];
    auto* copy = new CanvasWrapper(*this, stage);
    env->canvases.push_back(copy);
    // The map keeps a position in env->canvases, not a pointer: with 4 canvases before the push,
    // the copy is found at 4.
    env->canvasStageCopies[key] = static_cast<int>(env->canvases.size()) - 1;
    return copy;
}

void CanvasWrapper::computeLevels() {
    int highestLevel = 0;
    int highestStage = 0;
    for (const ReferenceTerm* cell : mainBlock->elements) {
        const Term* t = cell->target->mainTerm;
        highestLevel = std::max(highestLevel, t->level);
        highestStage = std::max({highestStage, cell->stage, t->stage});
    }
    // Main terms at levels 2 and 5 give mainLevel 6; elementTerms then passes 7 to Deref, which
    // asks for at least level 8. A canvas without cells gets 1.
    mainLevel = highestLevel + 1;
    mainStage = highestStage;
    env->transduceReferences(mainBlock->elements, mainStage);

    highestLevel = 0;
    highestStage = 0;
    for (std::size_t s = 0; s < scenarioBlocks.size(); ++s) {
        for (const ReferenceTerm* cell : scenarioBlocks[s]->elements) {
            const Term* t = cell->target->termForScenario(static_cast<int>(s));
            highestLevel = std::max({highestLevel, cell->level, t->level});
            highestStage = std::max({highestStage, cell->stage, t->stage});
        }
    }
    scenarioLevel = highestLevel + 1;
    scenarioStage = highestStage;
}

void CanvasWrapper::checkEnvironments() const {
    for (const ReferenceTerm* cell : mainBlock->elements)
        if (cell == nullptr || cell->target == nullptr || cell->target->mainTerm == nullptr ||
            cell->target->mainTerm->env != env)
            throw std::runtime_error(mixedCanvasMessage);
}

std::vector<TermWrapper*> CanvasWrapper::elementTerms(int N) const {
    if (dimensionCount != N)
        throw std::runtime_error("Called to_" + std::to_string(N) + "d on Canvas that is not " + std::to_string(N) +
                                 "-D!\n");
    std::vector<TermWrapper*> handles;
    if (dataBlock) {
        std::visit(
            [&](const auto& block) {
                for (std::size_t i = 0; i < block.elements.size(); ++i)
                    handles.push_back(makeConstant(*env, Value(block.elements[i])));
            },
            *dataBlock);
        return handles;
    }
    // Separate blocks may refer to different handles in each scenario, so an element can vary even
    // when the main targets are deterministic. Only a single block over deterministic targets lets
    // a Deref be deterministic.
    const bool allowance = singleScenarioBlock && deterministic;
    handles.reserve(mainBlock->elements.size());
    for (ReferenceTerm* cell : mainBlock->elements) {
        auto* handle = new TermWrapper(env);
        handle->mainTerm = new Deref(env, cell, -1, allowance, mainLevel + 1, mainStage);
        handles.push_back(handle);
    }
    if (env->scenarioEnv && !scenarioBlocks.empty()) {
        // A single block over targets that vary with the scenarios serves every live scenario through one
        // Deref per scenario; otherwise block s gives the Deref of scenario s.
        const int copies = (singleScenarioBlock && !deterministic) ? env->activeScenarios
                                                                   : static_cast<int>(scenarioBlocks.size());
        Env* scenarioEnv = env->scenarioEnv.get();
        for (int s = 0; s < copies; ++s) {
            // The clamp sends every scenario to block 0 when there is one block: with 5 active
            // scenarios over random targets, s runs from 0 to 4 and each handle gets five Derefs
            // on the same cell.
            const auto& block = *scenarioBlocks[std::min<std::size_t>(s, scenarioBlocks.size() - 1)];
            for (std::size_t i = 0; i < handles.size(); ++i)
                handles[i]->scenarioTerms.push_back(
                    new Deref(scenarioEnv, block.elements[i], s, allowance, scenarioLevel + 1, scenarioStage));
        }
        for (TermWrapper* handle : handles) env->registerWrapper(handle);
    }
    return handles;
}

CanvasWrapper* CanvasWrapper::slice(const std::vector<int>& dimensions, const std::vector<int>& positions) const {
    if (dataBlock) return new CanvasWrapper(env, sliceOf(*dataBlock, dimensions, positions));
    TensorBlock<ReferenceTerm*> main = TensorBlock<ReferenceTerm*>::slice(*mainBlock, dimensions, positions);
    std::vector<TensorBlock<ReferenceTerm*>> scenario;
    for (const auto& block : scenarioBlocks)
        scenario.push_back(TensorBlock<ReferenceTerm*>::slice(*block, dimensions, positions));
    // The deterministic flag is not passed on, so the constructor finds it anew from the remaining
    // cells: a slice that leaves out the only random target is deterministic though its source is
    // not.
    return new CanvasWrapper(env, std::move(main), std::move(scenario));
}

}  // namespace Nevora_Impl
