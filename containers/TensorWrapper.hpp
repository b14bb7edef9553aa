#pragma once

#include <memory>
#include <vector>

#include "containers/DataBlock.hpp"
#include "core/HandleObjects.hpp"
#include "core/TensorBlock.hpp"

namespace Nevora_Impl {

class Term;

// The environment object behind a tensor: N-dimensional constant data, or a fixed arrangement of terms of
// the model. A tensor is no node of the term graph: its elements are read only through index terms. It
// never changes after it is built, owns its blocks (not the terms in them), lives in the environment's
// wrapper list and is deleted with the environment.
class TensorWrapper : public HandleObject {
public:
    // Tensor of data: the constants; null for a tensor of terms.
    std::unique_ptr<DataBlock> dataBlock;
    ElementKind elementKind = ElementKind::Terms;
    // Tensor of terms: the element terms in the main environment; null for a tensor of data.
    std::unique_ptr<TensorBlock<Term*>> mainBlock;
    // Tensor of terms in a stochastic environment: a single block serving every scenario, or one per live
    // scenario (block s holds the scenario-s term of each element).
    std::vector<std::unique_ptr<TensorBlock<Term*>>> scenarioBlocks;
    int dimensionCount = 0;
    // Every element's main term is deterministic; always true for data.
    bool deterministic = true;
    // Tensor of terms: 1 + the highest level among the main (scenario) element terms, and the highest
    // stage among them; the element terms of lower stages are replaced by their copies at that stage.
    int mainLevel = 0;
    int scenarioLevel = 0;
    int mainStage = 0;
    int scenarioStage = 0;

    // A tensor of terms over blocks of one shape. Registered first; a failure while the stages are settled
    // takes it out of the wrapper list again.
    TensorWrapper(Env* env, TensorBlock<Term*> main, std::vector<TensorBlock<Term*>> scenario, bool deterministic);
    // A tensor of data.
    TensorWrapper(Env* env, DataBlock data);

private:
    void computeLevels();
};

}  // namespace Nevora_Impl
