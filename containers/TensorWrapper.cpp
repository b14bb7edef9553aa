/*
 * Stores a tensor's constants or element terms and, for terms, measures the levels and stages that
 * index terms build on. Levels are taken from the terms as given, before transduceTerms exchanges
 * those of lower stages in the block. A tensor of data skips this and keeps levels and stages at
 * 0.
 */
#include "containers/TensorWrapper.hpp"

#include <algorithm>

#include "core/Env.hpp"
#include "core/Term.hpp"

namespace Nevora_Impl {

TensorWrapper::TensorWrapper(Env* env, TensorBlock<Term*> main, std::vector<TensorBlock<Term*>> scenario,
                             bool deterministic)
    : HandleObject(env), elementKind(ElementKind::Terms),
      mainBlock(std::make_unique<TensorBlock<Term*>>(std::move(main))),
      dimensionCount(mainBlock->dimensionCount()), deterministic(deterministic) {
    for (TensorBlock<Term*>& block : scenario)
        scenarioBlocks.push_back(std::make_unique<TensorBlock<Term*>>(std::move(block)));
    computeLevels();
}

TensorWrapper::TensorWrapper(Env* env, DataBlock data)
    : HandleObject(env), dataBlock(std::make_unique<DataBlock>(std::move(data))), elementKind(kindOf(*dataBlock)),
      dimensionCount(dimensionCountOf(*dataBlock)) {}

void TensorWrapper::computeLevels() {
    int highestLevel = 0;
    mainStage = 0;
    for (const Term* t : mainBlock->elements) {
        highestLevel = std::max(highestLevel, t->level);
        mainStage = std::max(mainStage, t->stage);
    }
    mainLevel = highestLevel + 1;
    env->transduceTerms(mainBlock->elements, mainStage);

    highestLevel = 0;
    scenarioStage = 0;
    for (const auto& block : scenarioBlocks) {
        for (const Term* t : block->elements) {
            highestLevel = std::max(highestLevel, t->level);
            scenarioStage = std::max(scenarioStage, t->stage);
        }
        // The environment comes from the block's first term, not from this tensor, whose env is
        // the main one; a block without elements has no such term and is passed over.
        if (!block->elements.empty()) block->elements.front()->env->transduceTerms(block->elements, scenarioStage);
    }
    scenarioLevel = highestLevel + 1;
}

}  // namespace Nevora_Impl
