#pragma once

#include <vector>

#include "containers/CanvasWrapper.hpp"
#include "containers/TensorWrapper.hpp"
#include "core/TensorBlock.hpp"

namespace Nevora_Impl {

class Env;
class TermWrapper;

// The environment's builders of tensors, canvases, index terms and assignments. They take handles that the
// facade has checked (each with a main term, all of this environment) and build the main-environment
// objects and, in a stochastic environment, their scenario counterparts. Every refusal that depends on
// the input comes before anything is made.

// A tensor of terms over handles laid out as a block (shape and row-major handles). In a stochastic
// environment one scenario block per scenario term of the most varied element (elements with a single
// scenario term repeat it in every block); a shape without elements there is refused with an internal
// error.
TensorWrapper* makeTermTensor(Env& env, const TensorBlock<TermWrapper*>& handles);

// A canvas of cells, one per position, each referring to the handle given there; in a stochastic
// environment one scenario block of cells that serves every scenario.
CanvasWrapper* makeTermCanvas(Env& env, const TensorBlock<TermWrapper*>& handles);

// The term whose value is the element the index terms select. The facade has checked that there is one
// index term per dimension and that the container has an element to select. A cell canvas below the index
// terms' stage is read through its copy at that stage.
TermWrapper* makeIndex(Env& env, const std::vector<TermWrapper*>& indices, const TensorWrapper& tensor);
TermWrapper* makeIndex(Env& env, const std::vector<TermWrapper*>& indices, CanvasWrapper& canvas);

// A canvas equal to `canvas` except that the cell at index tuple k refers to values[k] while the tuple
// selects it. The tuples hold one index per dimension and are as many as the values. A data canvas is
// first turned into a canvas of cells over constants.
CanvasWrapper* makeAssignment(Env& env, CanvasWrapper& canvas, const std::vector<std::vector<TermWrapper*>>& indices,
                              const std::vector<TermWrapper*>& values);

}  // namespace Nevora_Impl
