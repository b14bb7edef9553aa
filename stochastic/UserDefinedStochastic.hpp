#pragma once

#include <vector>

#include "core/Composite.hpp"
#include "core/Value.hpp"

namespace Nevora {
class UserStochTerm;
class UserStochVector;
}  // namespace Nevora

namespace Nevora_Impl {

class MutableData;

// Random data whose distribution depends on the current values of
// deterministic features: a user sampler is asked, whenever a feature changes,
// for a fresh set of samples given the feature values (as doubles, in child
// order). Every update samples again completely.
//
// A quantity is made of two nodes. The main node lives in the main
// environment and asks for `resolution` samples, which replace the contents
// of its store (the samples that the stochastic evaluation shows, one after
// the other, in the quantity's data term). The scenario node lives in the
// scenario environment and asks for one sample per live scenario, writing
// sample j into output j (MutableData leaves one level above the node, at its
// stage; changes propagate, a frozen output keeps its value).
//
// Results are checked before anything is written: a sampler that returns
// more samples than asked, or, for a store, fewer, is refused with a runtime
// error and nothing changes; a scenario node given fewer samples leaves the
// remaining outputs as they were. A failed update queues the node again, so
// the next evaluation samples anew. The store of a main node is marked
// `keptByNode`: the emptying of later-stage stores at the start of a full
// stochastic evaluation leaves it alone, since the node refills it only when
// a feature changes.
//
// When every sample is a live scenario, the main side only follows the
// scenario side after it has evaluated (Env::followScenarioSide): the main
// node then fills its store with the values of its scenario copy's outputs
// instead of sampling, so that the sampler is asked once per change and the
// store holds the samples the scenarios were computed with. The builder
// gives the store the copy's first draw too. A copy with another number of
// outputs than the store has samples (the stochastic parameters changed
// after the build) leaves the main node to its sampler.
//
// Neither the sampler, the store nor the outputs are owned by the node.
class UserDefinedStochasticTerm : public Function {
public:
    Nevora::UserStochTerm* sampler;
    // Samples asked per update.
    int sampleCount;
    // The main node's store index in the environment's stores; -1 for a
    // scenario node.
    int store;
    // Scenario node only: output j holds the sample of live scenario j.
    std::vector<MutableData*> outputs;
    // The node's own value: false, never changed.
    DataStructures::Value result;
    // Main node only: its scenario copy, whose draw it takes while the main
    // side follows the scenario side; null without one.
    UserDefinedStochasticTerm* scenarioCopy = nullptr;

    // Refuses features that are not all deterministic with "Error in creation
    // of user defined stochastic term!\nFeature terms must be deterministic\n",
    // creates the outputs when there is no store and samples once. A refusal
    // or a failed first call withdraws the node.
    UserDefinedStochasticTerm(Env* env, const std::vector<Term*>& features, Nevora::UserStochTerm* sampler,
                              int sampleCount, int store);

    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;
    // Main node: the store takes the values of the scenario copy's outputs,
    // when the copy has one per sample; returns whether it did.
    bool takeScenarioDraw();

    bool rebuildDue = false;

private:
    DataStructures::Value sampleOnce();
    bool constructed = false;
};

// The vector counterpart: one sample is a list of `dimension` components;
// the main node keeps one store per component, the scenario node
// outputs[j][k] = component k in live scenario j. A result must hold exactly
// `sampleCount` sample vectors of exactly `dimension` components.
class UserDefinedStochasticVector : public Function {
public:
    Nevora::UserStochVector* sampler;
    int sampleCount;
    int dimension;
    // Main node: the store index of component k; empty for a scenario node.
    std::vector<int> storeIndices;
    std::vector<std::vector<MutableData*>> outputs;
    DataStructures::Value result;
    UserDefinedStochasticVector* scenarioCopy = nullptr;

    // The deterministic test as for the term; without stores, creates
    // sampleCount vectors of `dimension` outputs (in the order j, then k);
    // then samples once. A refusal or a failed first call withdraws the node.
    UserDefinedStochasticVector(Env* env, const std::vector<Term*>& features, Nevora::UserStochVector* sampler,
                                int sampleCount, int dimension, std::vector<int> storeIndices);

    DataStructures::Value update(bool full) override;
    DataStructures::Value reevaluate() override;
    bool takeScenarioDraw();

    bool rebuildDue = false;

private:
    DataStructures::Value sampleOnce();
    bool constructed = false;
};

}  // namespace Nevora_Impl
