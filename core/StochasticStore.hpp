#pragma once

#include <vector>

#include "core/Value.hpp"

namespace Nevora_Impl {

// The samples of one random term, kept by the environment in its store list
// and addressed by position (the store index). Random data keep their fixed
// sample here; a term whose samples a later stage needs collects them here
// while its own stage is evaluated, sample by sample.
struct StochasticStore {
    // One value per sample index, in sample order.
    std::vector<DataStructures::Value> samples;
    // The stage whose evaluation may read the store.
    int stage = 0;
    // False: the store holds a single value that serves every sample.
    bool multiSample = true;
    // Filled whole by the node of a user-defined stochastic term, which
    // replaces the samples whenever it samples again; the stochastic
    // evaluation neither empties nor appends to such a store.
    bool keptByNode = false;

    // Appends v, unless a single-sample store already holds its value.
    void recordSample(const DataStructures::Value& v) {
        if (multiSample || samples.empty()) samples.push_back(v);
    }
};

}  // namespace Nevora_Impl
