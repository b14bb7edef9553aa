#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/DialecticEval.hpp"
#include "core/Heaps.hpp"
#include "core/NodePool.hpp"
#include "core/IndexSet.hpp"
#include "core/StageAggregator.hpp"
#include "core/StochasticStore.hpp"
#include "core/Transductor.hpp"
#include "core/Value.hpp"

namespace Nevora {
class Env;
}

namespace Dialectic {
class ValueList;
}

namespace Nevora_Impl {

class EnvObject;
class Term;
class BaseTerm;
class Composite;
class DynamicCompositeTerm;
class MutableData;
class ReferenceTerm;
class VariableTerm;
class TermWrapper;
class VadrinVariable;
class EfficientPermutationWrapper;
class CanvasWrapper;
class SearchStateBase;
struct StochasticTables;

// An item switch that a sample of a stage brings: applied, and its list
// emptied, just before that sample is evaluated. A negative item only
// schedules the object.
struct SampleSwitch {
    int item;
    Composite* object;
    bool on;
};

// `remove_categorical`: once the condition is satisfied (value 0), the value
// leaves the variable's available values.
struct CategoricalRemoval {
    long value;
    TermWrapper* variable;
    TermWrapper* condition;
};

// The implementation environment: owns every model object of one environment
// (each registered by plain pointer in one of the lists below and deleted by
// the destructor), keeps the registries through which terms, variables and
// constraints are found, holds the update queue of the term graph and the
// stochastic tables, and is the search engine's only view of a model
// (Dialectic::Eval).
//
// A stochastic environment owns a second environment, its scenario
// environment, which holds the per-scenario copies of the model's terms; the
// two are chained through scenarioEnv and mainEnv (chains are at most two
// long). The search works on the scenario side; the main side follows on
// full evaluations.
//
// Lifecycle: created by the public environment handle, filled by the
// model-building operations (every finished TermWrapper goes through
// registerWrapper, which marks the model changed), prepared for evaluation by
// prepareUpdates (which every entry point that evaluates calls when
// modelChanged is set), evaluated and searched any number of times, and
// destroyed only by `Env.end()`. Handles find out whether their environment
// still exists through isLive(serial), never through the pointer. Every
// model-building operation runs in a build scope (core/BuildScope.hpp), which
// takes back what a failed build added to the tables below; the objects
// themselves never leave a pointer to them behind when their own
// construction fails (see `releasing`).
//
// Not copyable; single-threaded (the Python thread holding the interpreter
// lock). Evaluation paths are exception-neutral: an exception raised by a
// user callback inside a term update leaves the environment usable and
// reaches the caller unchanged.
class Env : public Dialectic::Eval {
public:
    // A main environment is made with a null parent; `stochastic` chains a
    // scenario environment, which the constructor builds as
    // (ownerHandle, this, false).
    explicit Env(Nevora::Env* ownerHandle = nullptr, Env* parent = nullptr, bool stochastic = false);
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;
    // Destroys every object the environment owns, then the scenario
    // environment.
    ~Env() override;

    // ================================================================ identity
    // Depth of the facade operations running on this environment that may call back into Python (searches,
    // evaluations, user distributions). While it is above 0 the facade refuses every call that would
    // change or end the environment: a callback cannot pull the model from under the running operation.
    int busy = 0;
    // Process-unique, never reused; 0 is no environment.
    const std::uint64_t serial;
    // Whether the environment with this serial exists (constructed and not yet
    // destroyed).
    static bool isLive(std::uint64_t serial);

    // Owned; null in a deterministic environment and in a scenario
    // environment. Terms of the scenario side are made with
    // scenarioEnv.get().
    std::unique_ptr<Env> scenarioEnv;
    // In a scenario environment its main environment; null otherwise.
    Env* mainEnv = nullptr;
    // The public handle that created the environment (the scenario
    // environment has its main environment's).
    Nevora::Env* ownerHandle;
    // Sequence number of the process, from 1; a main environment takes its
    // number before its scenario environment.
    int envId;
    // A Nevora::StatusType; evaluation sets malformed when a target value is
    // undefined.
    int status = 0;
    // True after a drain or stochastic pass; false after every change of
    // variables through the evaluation operations.
    bool evaluated = false;
    // Set by registerWrapper, cleared by prepareUpdates.
    bool modelChanged = true;
    // True while the environment deletes model objects itself (its destructor,
    // or a build scope taking back a failed build). Any other end of a model
    // object is a constructor that failed after registering it, and the object
    // then takes itself out of the tables (see Composite and HandleObject).
    bool releasing = false;
    // What keeps the user's objects that the model calls (evaluators,
    // samplers, and whatever their binding needs) alive: opaque holds,
    // released only when the environment is destroyed, after every model
    // object.
    std::vector<std::shared_ptr<void>> userObjects;

    // ================================================================ stochastic configuration
    int stageCount = 1;
    // Samples kept per random term.
    int resolution = 100000;
    // Live scenarios: samples represented by terms of the scenario
    // environment.
    int activeScenarios = 300;
    // Entry i: the sample shown by live scenario i.
    std::vector<int> activeScenarioIds;
    // The samples that are live scenarios; only in a stochastic main
    // environment.
    std::unique_ptr<IndexSet> activeScenarioSet;
    // The sample being evaluated by the stochastic pass.
    int currentSample = 0;

    // ================================================================ stochastic tables
    // A term's store index is its position here.
    std::vector<StochasticStore> stores;
    std::map<Term*, int> storeIndexByTerm;
    // The copy of a term at a later stage, keyed by (term, stage): value
    // copies of deterministic terms, lifted copies of random terms and
    // reference copies of canvas cells; each term is copied at most once per
    // stage.
    std::map<std::pair<Term*, int>, Term*> stageCopies;
    // Scenario term -> (main term it was built for, scenario index).
    std::map<Term*, std::pair<Term*, int>> scenarioOwners;
    // Build scopes open on this environment (core/BuildScope.hpp), and the scenario terms that
    // registerWrapper entered into scenarioOwners while one was: a scope that takes its build back
    // removes the entries of its build. Emptied when the last scope closes.
    int openBuilds = 0;
    std::vector<Term*> ownersEntered;
    // Wrappers registered while every sample is a live scenario.
    std::vector<TermWrapper*> mirroredWrappers;
    // Wrappers of stage-0 terms registered while only part of the samples are
    // live.
    std::vector<TermWrapper*> stageZeroWrappers;
    // Per random data term, in creation order: its data terms in the scenario
    // environment, one per live scenario.
    std::vector<std::vector<MutableData*>> liveScenarioValues;
    // Per stage: (index into leaves, store index) of the data terms that the
    // stochastic pass loads sample by sample.
    std::vector<std::vector<std::pair<int, int>>> stageDataTerms;
    // Per stage: terms whose value is appended to their store after each
    // sample of that stage.
    std::vector<std::vector<std::pair<Term*, int>>> stageStores;
    // Owned; refreshed when their stage begins.
    std::vector<std::vector<StageAggregator*>> stageAggregators;
    // Per stage, the records from which the copies of that stage are
    // refreshed.
    std::vector<std::vector<Transductor>> stageTransductors;
    // Per stage, per sample: pending item switches.
    std::vector<std::vector<std::vector<SampleSwitch>>> sampleSwitches;

    // ================================================================ object registries
    // A composite's EnvObject::index is its position here; it never changes.
    // An entry is null where a constructor failed after registering.
    std::vector<Composite*> composites;
    // Level and stage of each composite, parallel to `composites`; kept by
    // EnvObject::raiseLevel and EnvObject::raiseStage.
    std::vector<int> compositeLevels;
    std::vector<int> compositeStages;
    // Constant and data leaves.
    std::vector<BaseTerm*> leaves;
    // Decision variables in the search's order (index i of every value
    // array).
    std::vector<VariableTerm*> variableTerms;
    // Parallel to variableTerms (main environment only).
    std::vector<VadrinVariable*> searchVariables;
    std::map<VariableTerm*, VadrinVariable*, std::less<>,
             PoolAllocator<std::pair<VariableTerm* const, VadrinVariable*>>>
        variableByTerm;
    // Term wrappers and the other handle objects.
    std::vector<EnvObject*> wrappers;
    // In registration order; owned through `wrappers`.
    std::vector<CanvasWrapper*> canvases;
    // (canvas, stage) -> position in `canvases` of the canvas serving that
    // stage.
    std::map<std::pair<CanvasWrapper*, int>, int> canvasStageCopies;

    // ================================================================ update queue
    // Composites waiting for their update, keyed by level so that the drain
    // updates each node after all its children.
    LevelQueue updateQueue;
    // Exactly the composites in updateQueue, so that each is queued once.
    std::unique_ptr<IndexSet> queuedComposites;
    // Rounds of the update queue: the number grows when a run of the queue
    // starts and when it ends, so a leaf knows whether it was stored already
    // since the queue last ran (BaseTerm::store).
    std::uint64_t queueRound = 1;
    // Whether the update queue is running, and with which call.
    enum class Draining : unsigned char { no, updating, reevaluating };
    Draining draining = Draining::no;
    // While a search that ended by an exception takes the model back to the
    // assignment it keeps: a node whose user callback fails then reads
    // undefined instead of failing again, so that the way back never rests
    // on the code that just failed (see UserCallFailure.hpp).
    bool callbackFailureLeavesUndefined = false;
    // A node whose user call failed during a run of the queue has the run
    // finished first (finishRunAfterFailure): every other queued node is
    // updated, so that whatever does not read the failed node is up to date,
    // and the failed nodes are queued again before the first failure leaves
    // the run. A node that fails while the run is being finished only joins
    // `failedInRun`.
    bool finishingAfterFailure = false;
    std::vector<int> failedInRun;
    void finishRunAfterFailure(int failedIndex);
    // While the main side follows a scenario side that served every sample
    // (followScenarioSide): a main node that draws random data takes the
    // draw of its scenario copy instead of asking its sampler again.
    bool followingScenarios = false;

    // ================================================================ permutation groups
    // Per group: the member wrappers in position order (member j holds the
    // element at position j).
    std::vector<std::vector<TermWrapper*>> groupMembers;
    // Per group: the inverse data wrappers (entry v holds the position of
    // element v, a long).
    std::vector<std::vector<TermWrapper*>> groupPositions;
    int maxGroupSize = 0;
    // Move scratch, sized by prepareUpdates to maxGroupSize.
    std::vector<int> pendingMemberValues;
    std::vector<int> pendingPositionMembers;
    std::unique_ptr<IndexSet> pendingMembers;
    std::unique_ptr<IndexSet> pendingPositions;
    std::unique_ptr<IndexSet> writtenMembers;
    std::unique_ptr<IndexSet> writtenPositions;
    // Scratch of refreshGroupPositions: the position that holds each element.
    std::vector<int> positionOfElement;

    // ================================================================ constraints and targets
    // Violation terms of the posted constraints, and their names.
    std::vector<TermWrapper*> constraints;
    std::vector<std::string> constraintNames;
    // Total violation of the posted constraints.
    TermWrapper* violation = nullptr;
    // The user's objective of the current optimisation.
    TermWrapper* objective = nullptr;
    // The objective scored against its bound.
    TermWrapper* targetScore = nullptr;
    // Made by the target builders (parallel); emptied by the drivers between
    // optimisation calls.
    std::vector<TermWrapper*> targetScores;
    std::vector<TermWrapper*> targetBounds;
    // What the objective evaluation returns: the violation while searching
    // for feasibility, otherwise the score.
    TermWrapper* evaluationTarget = nullptr;
    // Weighted sum built by the constraint-weight operations.
    TermWrapper* weightedTarget = nullptr;
    std::vector<double> constraintWeights;
    // One weight data term per constraint (and one for the target once
    // buildTargetTerms ran).
    std::vector<TermWrapper*> weightTerms;
    double weightTotal = 0.0;
    double weightFactor = 1.03;
    bool constraintWeightingOn = false;
    bool minimize = true;
    bool inFeasibility = false;

    // ================================================================ search configuration
    int seed = 12177;
    // Parallel search; -1: none.
    int processNumber = -1;
    int runNumber = 0;
    double initialCoordinationAfter = -1.0;
    double coordinationInterval = 5.0;
    double reportInterval = 50.0;
    std::vector<TermWrapper*> reportTerms;
    std::vector<std::string> reportNames;
    // The search's part of the environment (its parameters and move
    // predictors, core/SearchStateBase.hpp): null until the search room makes
    // it at its first need, then owned here.
    std::unique_ptr<SearchStateBase> searchState;
    // One value per decision variable, loaded by `initialize_solution`.
    std::vector<double> initialSolution;
    bool noInitialSolution = true;
    bool cleanSolution = false;
    int cleanSolutionIterations = 0;
    bool pruneSeeds = false;
    // Objective evaluations of this environment.
    std::uint64_t evaluationCount = 0;
    // Steps used by the step-limited driver.
    std::int64_t stepCount = 0;

    // ================================================================ move-proposal tables
    std::map<VariableTerm*, std::vector<TermWrapper*>> priorityTerms;
    std::vector<TermWrapper*> variablePriorityTerms;
    int priorityTermCount = 0;
    std::map<VariableTerm*, std::vector<TermWrapper*>> blockTerms;
    std::vector<TermWrapper*> variableBlockTerms;
    int blockTermCount = 0;
    // The per-variable sums and disjunctions that the last builds made
    // themselves (not the user's own wrappers): a rebuild retires them.
    std::vector<TermWrapper*> builtPriorityTerms;
    std::vector<TermWrapper*> builtBlockTerms;
    // Parallel lists: the k-th value belongs to the k-th condition.
    std::map<VariableTerm*, std::vector<TermWrapper*>> preferenceValues;
    std::map<VariableTerm*, std::vector<TermWrapper*>> preferenceConditions;
    // Whether the preference and priority maps have an entry for every
    // variable; a new or unfrozen variable clears both. Only save work: a
    // missing entry behaves like an empty list.
    bool preferencesReady = false;
    bool prioritiesReady = false;
    bool blocksReady = false;
    std::vector<CategoricalRemoval> categoricalRemovals;
    // Variables taken out of the search, with their search descriptions.
    std::map<VariableTerm*, VadrinVariable*> frozenVariables;

    // ================================================================ registration
    // Called by every builder once a wrapper has its main and scenario terms:
    // marks the model changed and, in a stochastic environment, files the
    // wrapper for mirroring and maps each scenario term to (main term,
    // scenario index).
    void registerWrapper(TermWrapper* wrapper);
    // Called by the canvas constructor with the canvas's own stage; a
    // repeated registration appends the canvas again.
    void registerCanvas(CanvasWrapper* canvas, int stage);
    // The main term a scenario term was built for (null when it is not a
    // dynamic composite) and its scenario index; internal error 136 for an
    // unknown term.
    std::pair<DynamicCompositeTerm*, int> scenarioOwner(DynamicCompositeTerm* term) const;
    // Highest owner stage and scenario index over the terms; (0, 0) without
    // a scenario environment; internal error 135 for an unknown term.
    void scenarioOwnerBounds(const std::vector<Term*>& terms, int& maxStage, int& maxScenario) const;
    // Brings every per-stage table to stageCount entries and every stage of
    // sampleSwitches to `resolution` per-sample lists.
    void resizeLevelStorage();

    // ================================================================ stages
    // Replaces, in place, every non-null entry whose stage differs from
    // `stage` by its copy at that stage, making the copy on first demand.
    void transduceTerms(std::span<Term*> terms, int stage);
    // The same for canvas cells whose current target lies at another stage.
    void transduceReferences(std::vector<ReferenceTerm*>& cells, int stage);
    // The copy at `stage` of a term that varies with random data: a data leaf
    // at that stage, made on first demand and kept in stageCopies. A
    // deterministic term has no such copy (runtime error). The copy replays
    // the term's collected store while `stage` is evaluated.
    Term* liftToStage(Term* term, int stage);
    // The view through which the stochastic layer fills this environment's
    // stochastic tables (core/StochasticTables.hpp).
    StochasticTables stochasticTables();
    // The collected store of a random term, created on first request.
    int getStochasticStore(Term* term);

    // ================================================================ update queue and evaluation
    // Puts composite `index` into the update queue unless it is queued.
    // Inline: every change of a term that a composite reads comes through
    // here.
    void schedule(int index) {
        if (!queuedComposites || index >= queuedComposites->capacity) [[unlikely]]
            growQueuedComposites(index + 1);
        if (!queuedComposites->insert(index)) return;
        updateQueue.push(index, compositeLevels[static_cast<std::size_t>(index)]);
    }
    // Runs the update queue to empty, lowest level first, calling
    // update(false); a node scheduled again during the drain is updated
    // again. A node whose user code fails keeps its value, and the drain
    // goes on with every other node (those that read the failed node see its
    // old value) before the failure leaves it (finishRunAfterFailure), so
    // whatever does not depend on it is up to date; the failed nodes wait in
    // the queue. Any other exception leaves the drain at once.
    void drain();
    // The same, calling reevaluate().
    void drainReevaluate();
    // Runs the queue to empty like drain, without marking the environment
    // evaluated: for a leaf about to be stored a second time before the
    // queue ran, whose parents must first take in the first store (their
    // incremental updates read one previous value per child).
    void settleQueue();
    // Sizes the queue bookkeeping and the move scratch for the model as it is
    // now, here and in the scenario environment; clears modelChanged.
    void prepareUpdates();
    // Brings the environment up to date: a drain for single-stage models, the
    // stochastic pass over samples and stages otherwise.
    void processUpdates(bool sampled);
    // Applies and empties the pending item switches of the current sample of
    // `stage`.
    void applySampleSwitches(int stage);
    // Counts one evaluation and returns the value of the evaluation target;
    // S2, S3 and S4 errors for an undefined value. A scenarioTarget is given
    // only by a main environment to its scenario environment.
    double evaluateObjective(bool sampled, bool check, bool alsoMain, Term* scenarioTarget);
    // Copies every variable's scenario value and every permutation member's
    // element back into the main side.
    void syncMainFromScenario();
    // Rebuilds the inverse entries of permutation group `group` on one side
    // from its members, for every change of members that is not a move (set
    // by hand, loaded, evaluated from an array). Entry v takes the first
    // position whose member holds element v; while the members are no
    // permutation (set one at a time by hand), the elements that no member
    // holds take the positions left over in increasing order, so the entries
    // always form a permutation of the positions.
    void refreshGroupPositions(int group, bool scenarioSide);

    // ================================================================ Dialectic::Eval
    double evaluate(const double* values, bool sampled, bool check, bool alsoMain) override;
    void setVariableValue(int i, double x) override;
    void resampleScenarios() override;
    double unsupported105(const double* values) override;
    bool safeEvalCheck(double x) override;
    void unsupported101() override;
    double evaluateMove(int i, int j, bool sampled, bool check, bool alsoMain, double xi, double xj) override;
    long numberOfConstraints() override;
    std::vector<int> groupSizes() override;
    void groupValues(int** elementAt, int** positionOf) override;
    void unsupported141() override;
    bool checkGroups(const double* values) override;
    void unsupported140() override;
    void unsupported142() override;
    void printReport(const std::vector<double>& values) override;
    std::uint64_t numberOfEvaluations() override;
    std::vector<double> reportValues() override;
    void unsupported198() override;
    double targetValue(bool sampled) override;
    double variableValue(int i) override;
    bool isMaximization() override;
    bool inFeasibilityPhase() override;
    double infeasibility(bool sampled) override;
    void applyCategoricalRemovals() override;
    double loadSolution(const double* values, bool check) override;
    void unsupported197() override;
    void adaptConstraintWeights() override;
    long refreshConstraintTerms() override;
    void buildTargetTerms() override;
    bool buildViolationTerms() override;
    void decayConstraintWeights() override;
    bool constraintWeighting() override;
    void resetConstraintWeights() override;
    bool isStochastic() override;
    // Move proposals from the user's priorities, blocks and preferences, and
    // the weighted target (buildTargetTerms, buildViolationTerms above): the
    // search state does them (search/MoveProposals.hpp,
    // search/WeightedTarget.hpp); before it exists they throw internal
    // error 137.
    double preferredValue(int i, bool sampled) override;
    std::vector<int> chooseMoveVariables(int a, int b, bool sampled) override;
    std::vector<double> variablePriorities(bool sampled) override;

    // ================================================================ freezing
    // Takes a variable out of the search, freezes a data term, or
    // deactivates a composite (main and scenario terms alike).
    void freezeVariable(TermWrapper* wrapper);
    // Undoes the freezing of a data term or composite.
    void unfreezeData(TermWrapper* wrapper);
    // Puts a frozen variable back at the end of the variable lists.
    void unfreezeVariable(TermWrapper* wrapper);

    // ================================================================ decision variables
    // Lists a new search variable after the others (parallel to variableTerms) and maps its main term to
    // it, taking ownership: both entries are made, or, when memory runs out, neither and the variable is
    // deleted.
    void enlistSearchVariable(std::unique_ptr<VadrinVariable> search);
    // kind 0 continuous, 1 integer range, 2 enumerated integers; starts at
    // `initial` when hasInitial, else at the lower bound.
    TermWrapper* addVariable(int kind, bool hasInitial, double lower, double upper, double initial);
    // A categorical variable whose search takes only the listed values (order
    // and repeats kept); internal error 200 for a value outside the rounded
    // bounds.
    TermWrapper* addCategorical(const std::vector<long>& allowed, double lower, double upper, double initial);

    // ================================================================ permutations
    // Member `position` of permutation group `permutationNumber` over the
    // elements 0 .. n-1, holding initialElement.
    // `elements`, when given, is the list 0 .. n-1 that every member of the
    // group shares; otherwise the member gets a list of its own.
    TermWrapper* addPermutationMember(int n, int permutationNumber, int position, int initialElement,
                                      double transitionLevel, const Dialectic::ValueList* elements = nullptr);
    // A permutation of n elements; init is empty (identity start) or the
    // element at each position. A single element is the constant 0, without
    // a variable; n <= 0 gives empty lists. An init of another length than n
    // is refused before anything is built; the facade checks that it is a
    // permutation.
    EfficientPermutationWrapper* createPermutation(int n, const std::vector<int>& init, double transitionLevel);
    // The same, read through the precedence repair; precedences[i] lists the
    // elements that must follow element i: at most n lists of elements
    // 0 .. n-1 without a cycle, as the facade checks.
    EfficientPermutationWrapper* createPrecedencePermutation(int n, const std::vector<int>& init,
                                                             const std::vector<std::vector<int>>& precedences,
                                                             double transitionLevel);

private:
    // Sizes queuedComposites for every composite registered so far, keeping
    // the queued ones.
    void growQueuedComposites(int atLeast);
    void runQueue(bool reevaluate);
    // The body of a run: the queue to empty, by update(false) or
    // reevaluate().
    void updateUntilEmpty(bool reevaluate);
    void ensureMoveScratch();
    // One side of a move (the scenario side when `scenarioSide`).
    void applyMove(bool scenarioSide, int i, int j, double xi, double xj);
    // Every inverse entry of every group from its members' elements.
    void refreshPositions(bool scenarioSide);
    void setVariableSide(bool scenarioSide, int i, double x);
    // Empties the samples of every store of stage 1 or later, except the
    // stores that a user-defined stochastic node keeps filled.
    void emptyLaterStageStores();
    // Main terms take the values of their first scenario terms; stores of
    // mirrored terms take every scenario's value. With scheduleComposites the
    // main side recomputes after: each composite and the readers of every
    // changed term are scheduled; without, nobody is told.
    void mirrorScenarioValues(const std::vector<TermWrapper*>& mirrored, bool scheduleComposites);
    // The evaluation when every sample is a live scenario: the main side
    // brought up to date from the scenario side (EnvEvaluation.cpp).
    void followScenarioSide();
    void loadStageData(int stage, int sample);
    void recordStageStores(int stage);
    void runStageAggregators(int stage);
    void refreshTransductors(int stage);
};

// 1 / v with the divisor guard of the empty-aggregate constants: near 0 the
// double 1e8 marked undefined; the long 1/v for an integral +-1; otherwise
// the double 1/v. The undefined flag of v is kept.
DataStructures::Value reciprocalValue(const DataStructures::Value& v);

// Marks an environment busy for the lifetime of the scope (see Env::busy); nests.
class BusyScope {
public:
    explicit BusyScope(Env& env) : env_(env) { ++env_.busy; }
    ~BusyScope() { --env_.busy; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    Env& env_;
};

}  // namespace Nevora_Impl
