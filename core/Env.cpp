/*
 * Builds and tears down the model environment and keeps the process-wide set of live serials. A
 * stochastic environment constructs its scenario environment inside its own constructor. Wrappers
 * registered afterwards fill scenarioOwners, which scenarioOwner and scenarioOwnerBounds read
 * back. The destructor releases the main side's objects before the scenario environment.
 */
#include "core/Env.hpp"

#include <atomic>
#include <mutex>
#include <unordered_set>

#include "core/Composite.hpp"
#include "core/InternalError.hpp"
#include "core/Leaves.hpp"
#include "core/Random.hpp"
#include "core/RoomForOne.hpp"
#include "core/SearchStateBase.hpp"
#include "core/StochasticTables.hpp"
#include "core/TermWrapper.hpp"
#include "core/VadrinVariable.hpp"
#include "core/VariableTerm.hpp"

namespace Nevora_Impl {
namespace {

// Every environment of the process by serial, so that a handle can ask
// whether its environment still exists without touching it. Function-local
// statics: environments may be made during static initialisation of other
// files.
std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

// The set does no locking of its own; callers hold registryMutex while they use it.
std::unordered_set<std::uint64_t>& liveSerials() {
    static std::unordered_set<std::uint64_t> serials;
    return serials;
}

std::uint64_t takeSerial() {
    static std::atomic<std::uint64_t> next{1};
    const std::uint64_t serial = next.fetch_add(1);
    const std::lock_guard<std::mutex> lock(registryMutex());
    liveSerials().insert(serial);
    return serial;
}

void releaseSerial(std::uint64_t serial) {
    const std::lock_guard<std::mutex> lock(registryMutex());
    liveSerials().erase(serial);
}

int takeEnvId() {
    static std::atomic<int> counter{1};
    return counter.fetch_add(1);
}

template <typename T>
void deleteAll(std::vector<T*>& objects) {
    // Null entries, which composites may contain, are harmless here because deleting null does
    // nothing.
    for (T* object : objects) delete object;
    objects.clear();
}

}  // namespace

bool Env::isLive(std::uint64_t serial) {
    const std::lock_guard<std::mutex> lock(registryMutex());
    return liveSerials().count(serial) != 0;
}

Env::Env(Nevora::Env* ownerHandle, Env* parent, bool stochastic)
    : serial(takeSerial()), ownerHandle(ownerHandle), envId(0) {
    // The loop below writes activeScenarios entries without growing the vector, so this size must
    // not fall below that field's initial 300.
    activeScenarioIds.assign(300, 0);
    stageDataTerms.resize(1);
    stageStores.resize(1);
    stageAggregators.resize(1);
    updateQueue.init();
    if (stochastic) {
        activeScenarioSet = std::make_unique<IndexSet>();
        activeScenarioSet->reset(resolution, false);
    } else {
        // Reached by a deterministic main environment, whose parent is null, and by a scenario
        // environment, whose parent is its main one.
        mainEnv = parent;
    }
    envId = takeEnvId();
    for (int i = 0; i < activeScenarios; ++i) activeScenarioIds[i] = i;
    // The nested call passes false, so the chain ends after one level. It receives `this` while
    // this constructor is still running and may only store the pointer.
    if (stochastic) scenarioEnv = std::make_unique<Env>(ownerHandle, this, false);
    // For a stochastic environment the seeding runs three times with the same number: once in the
    // nested constructor and twice here.
    for (Env* e = this; e != nullptr; e = e->scenarioEnv.get()) {
        e->seed = seed;
        seedGlobalGenerator(seed);
    }
}

Env::~Env() {
    // Set before any deletion, so that the objects do not take themselves out of the lists being
    // walked.
    releasing = true;
    // A frozen variable is in none of the lists below; hand its terms back so
    // that they are deleted with the others (the scenario copy by the
    // scenario environment).
    for (auto& [term, search] : frozenVariables) {
        variableTerms.push_back(term);
        // Reads the search variable's wrapper, so this loop must run before searchVariables and
        // wrappers are deleted.
        if (scenarioEnv && search->wrapper != nullptr && !search->wrapper->scenarioTerms.empty())
            scenarioEnv->variableTerms.push_back(static_cast<VariableTerm*>(search->wrapper->scenarioTerms[0]));
        searchVariables.push_back(search);
    }
    frozenVariables.clear();

    for (auto& stage : stageAggregators) deleteAll(stage);
    stageAggregators.clear();
    deleteAll(searchVariables);
    queuedComposites.reset();
    pendingMembers.reset();
    pendingPositions.reset();
    writtenMembers.reset();
    writtenPositions.reset();
    initialSolution.clear();
    searchState.reset();
    deleteAll(composites);
    deleteAll(variableTerms);
    deleteAll(leaves);
    deleteAll(wrappers);
    constraints.clear();
    targetScores.clear();
    targetBounds.clear();
    // Runs the same destructor on the scenario lists, including the frozen copies handed over
    // above.
    scenarioEnv.reset();
    activeScenarioSet.reset();
    // Last: the scenario terms above may still refer to these objects.
    userObjects.clear();
    // Until this call isLive still answers true, even while the objects are being deleted.
    releaseSerial(serial);
}

void Env::registerWrapper(TermWrapper* wrapper) {
    modelChanged = true;
    // The model is already marked changed at this point, so deterministic environments also
    // prepare again before evaluating.
    if (!scenarioEnv || wrapper->mainTerm == nullptr) return;
    // With the initial 300 live scenarios of 100000 samples the first test fails: a stage-0
    // wrapper is filed in stageZeroWrappers, a stage-1 wrapper in neither list.
    if (activeScenarios >= resolution)
        mirroredWrappers.push_back(wrapper);
    else if (wrapper->mainTerm->stage == 0)
        stageZeroWrappers.push_back(wrapper);
    const int count = static_cast<int>(wrapper->scenarioTerms.size());
    for (int k = 0; k < count; ++k) {
        Term* term = wrapper->scenarioTerms[k];
        // Room is made before the map changes, so the later push_back cannot fail and leave an
        // entry that the build scope does not know to remove.
        if (openBuilds > 0) makeRoomForOne(ownersEntered);
        // `second` is true only for a new key, so a term registered again gets its new owner
        // without being listed twice.
        const bool entered = scenarioOwners.insert_or_assign(term, std::make_pair(wrapper->mainTerm, k)).second;
        if (entered && openBuilds > 0) ownersEntered.push_back(term);
    }
}

void Env::registerCanvas(CanvasWrapper* canvas, int stage) {
    // Listed first, so that the map never names a place that is not there.
    canvases.push_back(canvas);
    try {
        // Registering the same pair again points it at the newest place; for the third canvas
        // listed that is position 2.
        canvasStageCopies[{canvas, stage}] = static_cast<int>(canvases.size()) - 1;
    } catch (...) {
        canvases.pop_back();
        throw;
    }
}

std::pair<DynamicCompositeTerm*, int> Env::scenarioOwner(DynamicCompositeTerm* term) const {
    const auto found = scenarioOwners.find(static_cast<Term*>(term));
    if (found == scenarioOwners.end())
        throwInternalError(136, "Nevora internal error!\nPlease report Error 136 to ", "!");
    // The cast gives null when the owner is another kind of term, while the scenario index is
    // still returned.
    return {dynamic_cast<DynamicCompositeTerm*>(found->second.first), found->second.second};
}

void Env::scenarioOwnerBounds(const std::vector<Term*>& terms, int& maxStage, int& maxScenario) const {
    maxStage = 0;
    maxScenario = 0;
    if (!scenarioEnv) return;
    for (Term* term : terms) {
        const auto found = scenarioOwners.find(term);
        if (found == scenarioOwners.end())
            throwInternalError(135, "Nevora internal error!\nPlease report Error 135 to ", "!");
        // The two maxima are independent: owners at (stage 2, scenario 0) and (stage 1, scenario
        // 5) give 2 and 5, a pair that belongs to neither term.
        maxStage = std::max(maxStage, found->second.first->stage);
        maxScenario = std::max(maxScenario, found->second.second);
    }
}

void Env::resizeLevelStorage() {
    const auto stages = static_cast<std::size_t>(stageCount);
    stageDataTerms.resize(stages);
    stageStores.resize(stages);
    stageAggregators.resize(stages);
    // The constructor leaves this table and sampleSwitches empty, so they have no stage entries
    // until this method runs.
    stageTransductors.resize(stages);
    sampleSwitches.resize(stages);
    // Comes after the outer resize so that new stages get their lists too; 3 stages at resolution
    // 100000 hold 300000 lists.
    for (auto& perSample : sampleSwitches) perSample.resize(static_cast<std::size_t>(resolution));
}

StochasticTables Env::stochasticTables() {
    // The closing callback captures `this`, so the view must not outlive the environment. Through
    // it the stochastic layer can resize the per-stage tables together.
    return StochasticTables{*this,
                            scenarioEnv.get(),
                            resolution,
                            activeScenarios,
                            stageCount,
                            stores,
                            storeIndexByTerm,
                            stageCopies,
                            stageDataTerms,
                            stageStores,
                            stageAggregators,
                            liveScenarioValues,
                            [this] { resizeLevelStorage(); }};
}

// ---------------------------------------------------------------- slots without a use in the system

double Env::unsupported105(const double*) {
    // No return value is needed, since the call leaves by an exception; the number identifies the
    // slot that was reached.
    throwInternalError(105, "Internal Error! Please report error code 105 to ", "\n");
}

void Env::unsupported101() {
    throwInternalError(101, "Internal Nevora Error - Please report error code 101 to ", "!\n");
}

void Env::unsupported141() { throwInternalError(141, "Internal Error!\nPlease report Error 141 to ", "\n"); }

void Env::unsupported140() { throwInternalError(140, "Internal Error!\nPlease report Error 140 to ", "\n"); }

void Env::unsupported142() { throwInternalError(142, "Internal Error!\nPlease report Error 142 to ", "\n"); }

void Env::unsupported198() { throwInternalError(198, "Internal Error! Please report error 198 to ", "\n"); }

void Env::unsupported197() { throwInternalError(197, "Internal Error! Please report error 197 to ", "\n"); }

}  // namespace Nevora_Impl
