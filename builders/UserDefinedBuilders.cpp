/*
 * Turns user evaluators and samplers into nodes and returns wrappers over them. The evaluator
 * forms funnel into buildTerm and buildVector, which build the main node, then the scenario
 * copies, and draw an evaluator for each from a callable. The sampler forms fix the stage, append
 * stores, build the main node that fills them and the scenario node, and only then make the data
 * terms that readers see. Registration comes last, because a user object can throw while a node is
 * being built.
 */
#include "builders/UserDefinedBuilders.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stochastic/UserInterfaces.hpp"
#include "core/Composite.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/ScenarioBuild.hpp"
#include "core/StochasticTables.hpp"
#include "core/Term.hpp"
#include "core/TermWrapper.hpp"
#include "stochastic/UserDefinedStochastic.hpp"
#include "stochastic/UserDefinedTerm.hpp"

namespace Nevora_Impl {
namespace {

// A sampler has a single scenario node that draws for all live scenarios at once, so it needs one
// term per feature and not one per scenario. The features are deterministic, so the first term can
// stand for the others.
std::vector<Term*> firstScenarioTerms(const std::vector<TermWrapper*>& features) {
    std::vector<Term*> terms;
    terms.reserve(features.size());
    for (const TermWrapper* feature : features) terms.push_back(feature->firstScenarioTerm());
    return terms;
}

// The evaluator for the next node: the shared one, or a new one from the
// factory.
template <typename Evaluator>
using NextEvaluator = std::function<Evaluator*()>;

TermWrapper* buildTerm(Env& env, const std::vector<TermWrapper*>& features,
                       const NextEvaluator<Nevora::UserEvalTerm>& next) {
    // The callable runs once per node, here first and then for scenarios 0, 1 and so on: three
    // scenario copies mean four calls.
    auto* main = new UserDefinedTerm(&env, mainTermsOf(features), next());
    std::vector<Term*> copies;
    if (Env* scenario = env.scenarioEnv.get()) {
        const int count = listScenarioCount(env, features);
        for (int i = 0; i < count; ++i)
            copies.push_back(new UserDefinedTerm(scenario, scenarioTermsOf(features, i), next()));
    }
    // Allocated after the last node, so that an error thrown by a user object leaves no
    // half-filled wrapper behind.
    auto* wrapper = new TermWrapper(&env);
    wrapper->mainTerm = main;
    wrapper->scenarioTerms = std::move(copies);
    env.registerWrapper(wrapper);
    return wrapper;
}

// Nodes are built per scenario but wrappers per output, so the second half transposes: with n = 2
// and three copies, wrapper 1 takes output 1 of the main vector and output 1 of copies 0, 1 and 2.
// With n = 0 the nodes are still built and the result is empty.
std::vector<TermWrapper*> buildVector(Env& env, const std::vector<TermWrapper*>& features,
                                      const NextEvaluator<Nevora::UserEvalVector>& next, int n) {
    UserDefinedVector* main = makeUserDefinedVector(&env, mainTermsOf(features), next(), n);
    std::vector<UserDefinedVector*> copies;
    if (Env* scenario = env.scenarioEnv.get()) {
        const int count = listScenarioCount(env, features);
        for (int i = 0; i < count; ++i)
            copies.push_back(makeUserDefinedVector(scenario, scenarioTermsOf(features, i), next(), n));
    }
    std::vector<TermWrapper*> wrappers;
    wrappers.reserve(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        auto* wrapper = new TermWrapper(&env);
        wrapper->mainTerm = main->outputs[static_cast<std::size_t>(j)];
        for (const UserDefinedVector* copy : copies)
            wrapper->scenarioTerms.push_back(copy->outputs[static_cast<std::size_t>(j)]);
        wrappers.push_back(wrapper);
    }
    for (TermWrapper* wrapper : wrappers) env.registerWrapper(wrapper);
    return wrappers;
}

// Stage m of a user-defined stochastic quantity over the (deterministic)
// features, with the per-stage lists grown to hold it.
int stochasticStage(Env& env, const std::vector<TermWrapper*>& features) {
    int stage = 1;
    // Features at stages 0 and 2 give max(1, 1, 3) = 3, one stage after the latest feature. Each
    // feature needs a main term here. This must run before stageDataTerm, which indexes
    // stageDataTerms by the stage without growing it.
    for (const TermWrapper* feature : features) stage = std::max(stage, feature->mainTerm->stage + 1);
    StochasticTables tables = env.stochasticTables();
    growStages(tables, stage);
    return stage;
}

// A store of stage m holding the placeholder sample until the main node
// fills it.
int appendStore(Env& env, int stage) {
    StochasticStore store;
    store.samples.assign(1, DataStructures::Value(0L));
    store.stage = stage;
    // With a resolution of 1 the store never holds more than one sample per draw, so the flag
    // stays false.
    store.multiSample = env.resolution > 1;
    env.stores.push_back(std::move(store));
    // The index, not a pointer, identifies the store, since a later push_back may move the
    // elements. With four stores present before the call, the result is 4.
    return static_cast<int>(env.stores.size()) - 1;
}

// The main term of a user-defined stochastic quantity: a random data term of
// stage m that shows the store's samples during the stochastic evaluation.
MutableData* stageDataTerm(Env& env, int stage, int store) {
    // Read before the MutableData is made: the pair recorded below names the data term by the size
    // that leaves had before it existed, so these two lines cannot be swapped.
    const int leaf = static_cast<int>(env.leaves.size());
    auto* data = new MutableData(&env, stage, DataStructures::Value(0L));
    // Cleared before the term is returned, so that whatever is built over it already finds it
    // marked as random.
    data->deterministic = false;
    env.stageDataTerms[static_cast<std::size_t>(stage)].emplace_back(leaf, store);
    return data;
}

}  // namespace

TermWrapper* buildUserDefinedTerm(Env& env, const std::vector<TermWrapper*>& features,
                                  Nevora::UserEvalTerm* evaluator) {
    return buildTerm(env, features, [evaluator] { return evaluator; });
}

TermWrapper* buildUserDefinedTerm(Env& env, const std::vector<TermWrapper*>& features,
                                  Nevora::UserTermFactory* factory) {
    // The factory is used only during the build; the callable that captures it is not kept by the
    // nodes.
    return buildTerm(env, features, [factory] { return &factory->create_user_evaluator(); });
}

std::vector<TermWrapper*> buildUserDefinedVector(Env& env, const std::vector<TermWrapper*>& features,
                                                 Nevora::UserEvalVector* evaluator, int n) {
    return buildVector(env, features, [evaluator] { return evaluator; }, n);
}

std::vector<TermWrapper*> buildUserDefinedVector(Env& env, const std::vector<TermWrapper*>& features,
                                                 Nevora::UserVectorFactory* factory, int n) {
    return buildVector(env, features, [factory] { return &factory->create_user_evaluator(); }, n);
}

TermWrapper* buildUserDefinedStochasticTerm(Env& env, const std::vector<TermWrapper*>& features,
                                            Nevora::UserStochTerm* sampler) {
    const int stage = stochasticStage(env, features);
    const int store = appendStore(env, stage);
    // The main node fills the store; like every node, it belongs to the environment.
    auto* main = new UserDefinedStochasticTerm(&env, mainTermsOf(features), sampler, env.resolution, store);
    UserDefinedStochasticTerm* live = nullptr;
    // The scenario node draws activeScenarios samples where the main node draws resolution
    // samples. It gets -1 in place of a store index because its samples go into its own outputs.
    if (Env* scenario = env.scenarioEnv.get())
        live = new UserDefinedStochasticTerm(scenario, firstScenarioTerms(features), sampler, env.activeScenarios, -1);
    // Set before takeScenarioDraw, and set to null without a scenario environment, so the draw
    // finds the link in its final state either way.
    main->scenarioCopy = live;
    main->takeScenarioDraw();
    auto* wrapper = new TermWrapper(&env);
    // Readers get the data term and not the node that draws, so they see one sample at a time from
    // the store.
    wrapper->mainTerm = stageDataTerm(env, stage, store);
    if (live != nullptr) wrapper->scenarioTerms.assign(live->outputs.begin(), live->outputs.end());
    env.registerWrapper(wrapper);
    return wrapper;
}

std::vector<TermWrapper*> buildUserDefinedStochasticVector(Env& env, const std::vector<TermWrapper*>& features,
                                                           Nevora::UserStochVector* sampler, int n) {
    const int stage = stochasticStage(env, features);
    std::vector<int> stores;
    // One store per component, in component order: with four stores present and n = 3 the indices
    // are 4, 5 and 6, and the k-th belongs to component k.
    for (int k = 0; k < n; ++k) stores.push_back(appendStore(env, stage));
    // The main node fills the stores.
    auto* main = new UserDefinedStochasticVector(&env, mainTermsOf(features), sampler, env.resolution, n, stores);
    UserDefinedStochasticVector* live = nullptr;
    if (Env* scenario = env.scenarioEnv.get()) {
        // The empty store list plays the part of the -1 in the single-term form.
        live = new UserDefinedStochasticVector(scenario, firstScenarioTerms(features), sampler, env.activeScenarios,
                                               n, {});
    }
    main->scenarioCopy = live;
    main->takeScenarioDraw();
    std::vector<TermWrapper*> wrappers;
    for (int k = 0; k < n; ++k) {
        auto* wrapper = new TermWrapper(&env);
        wrapper->mainTerm = stageDataTerm(env, stage, stores[static_cast<std::size_t>(k)]);
        // The outputs are indexed by scenario first and component second, so wrapper k collects
        // column k: 500 live scenarios with n = 2 give two wrappers of 500 scenario terms each.
        if (live != nullptr)
            for (const std::vector<MutableData*>& scenario : live->outputs)
                wrapper->scenarioTerms.push_back(scenario[static_cast<std::size_t>(k)]);
        wrappers.push_back(wrapper);
    }
    for (TermWrapper* wrapper : wrappers) env.registerWrapper(wrapper);
    return wrappers;
}

}  // namespace Nevora_Impl
