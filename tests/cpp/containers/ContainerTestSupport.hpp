#pragma once

// Small models for the tests of index terms, canvases and assignments: data leaves behind handles, cells
// over them, and the blocks that hold them.

#include <vector>

#include "../core/EnvTestSupport.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/TensorBlock.hpp"
#include "core/TermWrapper.hpp"

namespace container_tests {

using DataStructures::Value;
using Nevora_Impl::Env;
using Nevora_Impl::MutableData;
using Nevora_Impl::ReferenceTerm;
using Nevora_Impl::TensorBlock;
using Nevora_Impl::Term;
using Nevora_Impl::TermWrapper;

inline MutableData* leaf(TermWrapper* w) { return static_cast<MutableData*>(w->mainTerm); }

// Sets a data leaf and runs the update queue.
inline void set(Env& env, TermWrapper* w, const Value& v) {
    leaf(w)->setValue(v);
    env.drain();
}

// Handles over data leaves holding 10, 11, 12, ...
inline std::vector<TermWrapper*> dataHandles(Env& env, int n, long first = 10) {
    std::vector<TermWrapper*> handles;
    for (int i = 0; i < n; ++i) handles.push_back(env_tests::dataWrapper(env, Value(first + i)));
    return handles;
}

// A one-dimensional block of cells, cell i referring to handles[i].
inline TensorBlock<ReferenceTerm*> cellsOver(Env& env, const std::vector<TermWrapper*>& handles) {
    std::vector<ReferenceTerm*> cells;
    for (TermWrapper* h : handles) cells.push_back(new ReferenceTerm(&env, 1, 0, h));
    return TensorBlock<ReferenceTerm*>::fromNested(cells);
}

}  // namespace container_tests
