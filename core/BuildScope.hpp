#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace Nevora_Impl {

class Env;

// How far the tables of one environment reached when a build began. Model
// building only ever appends to them, so these lengths (and a few flags and
// counters that building changes) are all it takes to find what a build
// added.
struct EnvMark {
    explicit EnvMark(const Env& env);

    std::size_t composites, leaves, variableTerms, searchVariables, wrappers, canvases;
    std::size_t stores, mirroredWrappers, stageZeroWrappers, liveScenarioValues;
    std::size_t groupMembers, groupPositions;
    std::size_t constraints, constraintNames, targetScores, targetBounds, weightTerms, constraintWeights;
    std::size_t categoricalRemovals, userObjects, ownersEntered;
    // Sizes of the maps, which tell whether a build entered anything into them.
    std::size_t storeIndexByTerm, stageCopies, scenarioOwners, variableByTerm, canvasStageCopies;
    int stageCount, maxGroupSize;
    bool preferencesReady, prioritiesReady, blocksReady, evaluated, modelChanged;
    // Per stage: the lengths of stageDataTerms, stageStores, stageAggregators
    // and stageTransductors; stages beyond the first only in an environment
    // that has them.
    using StageLengths = std::array<std::size_t, 4>;
    StageLengths firstStage{};
    std::vector<StageLengths> laterStages;
};

// One model-building operation, all or nothing. Opened by the facade after an
// operation's checks and before it builds, on the environment the operation
// builds in; left normally, it keeps everything. Left by an exception (a
// refusal found late, a user object's error, memory that ran out), it takes
// back everything the operation added to the environment and its scenario
// environment, newest first, before the exception goes on:
// - the model objects it made (terms, variables and their search
//   descriptions, wrappers and handle objects, stage aggregators), deleted;
// - what they left in objects that stay: subscriptions to older terms,
//   registrations with older conditions, entries of the update queue,
//   pending sample switches;
// - the entries it made in the environment's lists and maps (stores, stage
//   copies, scenario owners, canvases, permutation groups, constraints,
//   targets, removals, move hints, the holds of user objects) and the stages
//   it added; the flags that building clears are set back.
// The environment is then as before the operation and stays usable; the
// released holds of user objects go last, when the environment is whole
// again. Scopes nest: an inner one takes back its own part.
//
// The global random generator is not the environment's: draws made by a
// build that failed stay drawn.
class BuildScope {
public:
    explicit BuildScope(Env& env);
    ~BuildScope();
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;

private:
    void takeBack() noexcept;

    Env& env_;
    int exceptionsAtStart_;
    EnvMark main_;
    std::optional<EnvMark> scenario_;
};

}  // namespace Nevora_Impl
