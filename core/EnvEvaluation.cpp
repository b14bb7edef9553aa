// The update queue of the implementation environment and the evaluation
// operations built on it: drains, the stochastic pass over samples and
// stages, objective and full evaluation, the target getter and the redraw of
// the live scenarios. Moves are in EnvMoves.cpp.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <type_traits>
#include <vector>

#include "core/Composite.hpp"
#include "core/Enums.hpp"
#include "core/Env.hpp"
#include "core/InternalError.hpp"
#include "core/Leaves.hpp"
#include "core/Random.hpp"
#include "core/Sorting.hpp"
#include "core/TermWrapper.hpp"
#include "core/VadrinVariable.hpp"
#include "core/VariableTerm.hpp"

namespace Nevora_Impl {
namespace {

using DataStructures::Value;

constexpr const char* undefinedTail =
    " Term value is undefined!\nAn objective or constraint is malformed and cannot be evaluated for all allowed "
    "variable settings\n";

[[noreturn]] void throwUndefined(const char* code) { throw std::runtime_error(std::string(code) + undefinedTail); }

// The value that a weighted-target check reads: the first scenario term with
// a scenario environment, else the main term.
const Value& sideValue(const TermWrapper& wrapper, bool scenarioSide) {
    return scenarioSide ? wrapper.firstScenarioTerm()->value : wrapper.mainTerm->value;
}

// Whether a term of this dynamic type can be neither data nor a variable. A
// dynamic_cast through the virtual base costs hundreds of instructions, and a
// scenario side that serves every sample asks it of every handle's term after
// each move: the types already found to be neither are remembered (the answer
// is the type's).
bool neitherDataNorVariable(const Term& term) {
    thread_local std::vector<std::type_index> neither;
    const std::type_index type(typeid(term));
    if (std::find(neither.begin(), neither.end(), type) != neither.end()) return true;
    if (dynamic_cast<const MutableData*>(&term) != nullptr || dynamic_cast<const VariableTerm*>(&term) != nullptr)
        return false;
    neither.push_back(type);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- update queue

void Env::growQueuedComposites(int atLeast) {
    // Geometric growth: composites scheduled one by one while a model grows
    // must not cost a copy of the set each.
    int capacity = static_cast<int>(composites.size());
    if (queuedComposites) capacity = std::max(capacity, 2 * queuedComposites->capacity);
    capacity = std::max(capacity, atLeast);
    auto grown = std::make_unique<IndexSet>();
    grown->reset(capacity, false);
    if (queuedComposites)
        for (int queued : *queuedComposites) grown->insert(queued);
    queuedComposites = std::move(grown);
}

void Env::drain() {
    evaluated = true;
    runQueue(false);
}

void Env::drainReevaluate() {
    evaluated = true;
    runQueue(true);
}

void Env::settleQueue() { runQueue(false); }

void Env::updateUntilEmpty(bool reevaluate) {
    // One loop per call, so that the choice is not made again per node.
    auto run = [this](auto reevaluating) {
        while (!updateQueue.empty()) {
            const int index = updateQueue.top().payload;
            updateQueue.pop();
            queuedComposites->erase(index);
            Composite* node = composites[index];
            if (node == nullptr) continue;
            if constexpr (decltype(reevaluating)::value)
                node->reevaluate();
            else
                node->update(false);
        }
    };
    if (reevaluate)
        run(std::true_type{});
    else
        run(std::false_type{});
}

void Env::runQueue(bool reevaluate) {
    // Also when an update throws (a user callback), the environment leaves
    // the run and starts a new round.
    struct Round {
        Env& env;
        Round(Env& e, bool reevaluate) : env(e) {
            ++env.queueRound;
            env.draining = reevaluate ? Draining::reevaluating : Draining::updating;
        }
        ~Round() {
            env.draining = Draining::no;
            ++env.queueRound;
        }
        Round(const Round&) = delete;
        Round& operator=(const Round&) = delete;
    } round(*this, reevaluate);
    updateUntilEmpty(reevaluate);
}

void Env::finishRunAfterFailure(int failedIndex) {
    // Whatever leaves here, the nodes that failed wait in the queue for the
    // next run, which gives them a full call.
    struct Finishing {
        Env& env;
        explicit Finishing(Env& e) : env(e) { env.finishingAfterFailure = true; }
        ~Finishing() {
            env.finishingAfterFailure = false;
            std::vector<int> failed;
            failed.swap(env.failedInRun);
            for (const int index : failed) env.schedule(index);
        }
        Finishing(const Finishing&) = delete;
        Finishing& operator=(const Finishing&) = delete;
    } finishing(*this);
    failedInRun.push_back(failedIndex);
    updateUntilEmpty(draining == Draining::reevaluating);
}

void Env::prepareUpdates() {
    // Sizes that already fit are kept: the queue bookkeeping must go on
    // holding exactly the queued composites, and a caller may prepare before
    // every evaluation without paying for the model's size each time.
    const int compositeCount = static_cast<int>(composites.size());
    if (!queuedComposites || queuedComposites->capacity < compositeCount) growQueuedComposites(compositeCount);
    ensureMoveScratch();
    if (scenarioEnv) scenarioEnv->prepareUpdates();
    modelChanged = false;
}

void Env::ensureMoveScratch() {
    if (pendingMembers && pendingMembers->capacity == maxGroupSize) return;
    pendingMemberValues.resize(static_cast<std::size_t>(maxGroupSize), 0);
    pendingPositionMembers.resize(static_cast<std::size_t>(maxGroupSize), 0);
    for (auto* set : {&pendingMembers, &pendingPositions, &writtenMembers, &writtenPositions}) {
        *set = std::make_unique<IndexSet>();
        (*set)->reset(maxGroupSize, false);
    }
}

// ---------------------------------------------------------------- stochastic pass

void Env::processUpdates(bool sampled) {
    if (stageCount == 1) {
        drain();
        return;
    }
    int sampleCount = resolution;
    bool reuseLive = false;
    if (sampled) {
        if (scenarioEnv) {
            scenarioEnv->drain();
            return;
        }
        evaluated = true;
        sampleCount = activeScenarios;
    } else {
        evaluated = true;
        if (scenarioEnv) {
            if (3 * static_cast<long>(activeScenarios) < resolution) {
                emptyLaterStageStores();
            } else {
                scenarioEnv->drain();
                emptyLaterStageStores();
                if (activeScenarios < resolution) {
                    mirrorScenarioValues(stageZeroWrappers, true);
                    reuseLive = true;
                } else {
                    followScenarioSide();
                    return;
                }
            }
        }
    }

    for (int s = 0; s < stageCount; ++s) {
        runStageAggregators(s);
        refreshTransductors(s);
        if (s == stageCount - 1) {
            currentSample = 0;
            if (sampled) return;
            applySampleSwitches(s);
            loadStageData(s, 0);
            drain();
            return;
        }
        bool firstProcessed = true;
        for (int k = 0; k < sampleCount; ++k) {
            currentSample = k;
            // The samples of an inner stage cannot be walked on the live
            // scenarios alone.
            if (sampled) throwInternalError(166, "NEVORA ERROR! Please report error code 166 to ", "\n");
            if (reuseLive && s == 0 && activeScenarioSet->contains(k)) continue;
            applySampleSwitches(s);
            loadStageData(s, k);
            if (reuseLive && s == 0 && firstProcessed)
                drainReevaluate();
            else
                drain();
            firstProcessed = false;
            recordStageStores(s);
        }
    }
}

void Env::emptyLaterStageStores() {
    for (StochasticStore& store : stores)
        if (store.stage >= 1 && !store.keptByNode) store.samples.clear();
}

void Env::mirrorScenarioValues(const std::vector<TermWrapper*>& mirrored, bool scheduleComposites) {
    for (TermWrapper* wrapper : mirrored) {
        Term* main = wrapper->mainTerm;
        main->storeValue(wrapper->firstScenarioTerm()->value);
        if (scheduleComposites) {
            // A frozen node keeps its value until it is unfrozen.
            if (auto* node = dynamic_cast<Composite*>(main); node != nullptr && node->state != Composite::Deactivated)
                schedule(node->index);
            // Its readers recompute too: when the term's own recomputation
            // then finds the value it was given, it tells nobody, and a reader
            // without a handle of its own (the node of a sub-model whose
            // solution is read later) would keep the old value.
            main->propagate();
        }
        const auto found = storeIndexByTerm.find(main);
        if (found == storeIndexByTerm.end()) continue;
        StochasticStore& store = stores[static_cast<std::size_t>(found->second)];
        store.samples.clear();
        for (Term* s : wrapper->scenarioTerms) store.recordSample(s->value);
    }
}

void Env::followScenarioSide() {
    // The scenario side has evaluated every sample. The leaves of the model
    // take their first scenario's values first, through their setters, so
    // that their readers learn of the change: random data and aggregates over
    // the scenarios, which the main side cannot compute without a pass over
    // the samples, and the variables. The outputs of a node sit above level 0
    // and are left to the node. Then the main side's own nodes follow, stage
    // by stage; without this, whatever is read later through a main node (the
    // outputs of a sorting, an assignment or a sub-model taken after the
    // evaluation, or a term registered before every sample was live) would
    // keep the values of the last full pass. They recompute from scratch, as
    // the first sample of the half-live pass does: a user's evaluator that
    // serves a main node and its scenario copy then takes the changes once,
    // from the scenario side, and the whole arguments from the main node.
    for (TermWrapper* wrapper : mirroredWrappers) {
        const Value& v = wrapper->firstScenarioTerm()->value;
        if (wrapper->mainTerm == nullptr || neitherDataNorVariable(*wrapper->mainTerm)) continue;
        if (auto* data = dynamic_cast<MutableData*>(wrapper->mainTerm); data != nullptr && data->level == 0)
            data->setValue(v);
        else if (auto* variable = dynamic_cast<VariableTerm*>(wrapper->mainTerm); variable != nullptr)
            variable->setValue(v.toDouble());
    }
    // A node that draws random data takes what its scenario copy drew: a
    // second call of the user's sampler would move the user's random stream
    // on and leave the store with samples that no scenario was computed
    // with.
    struct Following {
        Env& env;
        explicit Following(Env& e) : env(e) { env.followingScenarios = true; }
        ~Following() { env.followingScenarios = false; }
        Following(const Following&) = delete;
        Following& operator=(const Following&) = delete;
    } following(*this);
    for (int s = 0; s < stageCount; ++s) {
        refreshTransductors(s);
        drainReevaluate();
    }
    // The terms of the handles then show exactly the scenario side's values,
    // and their stores every scenario's.
    mirrorScenarioValues(mirroredWrappers, false);
}

void Env::loadStageData(int stage, int sample) {
    if (stage >= static_cast<int>(stageDataTerms.size())) return;
    for (const auto& [leafIndex, storeIndex] : stageDataTerms[static_cast<std::size_t>(stage)]) {
        const StochasticStore& store = stores[static_cast<std::size_t>(storeIndex)];
        auto* data = static_cast<MutableData*>(leaves[static_cast<std::size_t>(leafIndex)]);
        data->setValue(store.samples[store.multiSample ? static_cast<std::size_t>(sample) : 0]);
    }
}

void Env::recordStageStores(int stage) {
    if (stage >= static_cast<int>(stageStores.size())) return;
    for (const auto& [term, storeIndex] : stageStores[static_cast<std::size_t>(stage)])
        stores[static_cast<std::size_t>(storeIndex)].recordSample(term->value);
}

void Env::runStageAggregators(int stage) {
    if (stage >= static_cast<int>(stageAggregators.size())) return;
    for (StageAggregator* aggregator : stageAggregators[static_cast<std::size_t>(stage)])
        aggregator->refreshFromStores(stores);
}

void Env::refreshTransductors(int stage) {
    if (stage >= static_cast<int>(stageTransductors.size())) return;
    for (const Transductor& record : stageTransductors[static_cast<std::size_t>(stage)]) {
        if (!record.isReference) {
            record.valueCopy->setValue(record.source->value);
            continue;
        }
        auto* cell = static_cast<ReferenceTerm*>(record.source);
        ReferenceTerm* copy = record.referenceCopy;
        TermWrapper* target = cell->target;
        const auto& copies = cell->env->stageCopies;
        const auto found = copies.find({target->mainTerm, copy->stage});
        if (found == copies.end())
            throwInternalError(800,
                               "Nevora Internal Error! Transductor finds not matching term. Please report Error 800 "
                               "to ",
                               "!");
        if (found->second == copy->target->mainTerm) continue;
        copy->target->mainTerm = found->second;
        copy->target->scenarioTerms = target->scenarioTerms;
        // A reference tells its readers that it points elsewhere by flipping
        // its value between 0 and 1.
        Value flipped = copy->value;
        flipped += 1;
        if (flipped.toDouble() >= 2.0) flipped += -2;
        copy->storeValue(flipped);
        copy->propagate();
    }
}

void Env::applySampleSwitches(int stage) {
    if (stage >= static_cast<int>(sampleSwitches.size())) return;
    auto& perSample = sampleSwitches[static_cast<std::size_t>(stage)];
    if (currentSample >= static_cast<int>(perSample.size())) return;
    std::vector<SampleSwitch>& pending = perSample[static_cast<std::size_t>(currentSample)];
    for (const SampleSwitch& change : pending) {
        if (change.item < 0) {
            change.object->childChanged(-1);
            continue;
        }
        auto* element = dynamic_cast<DynamicObject*>(change.object);
        if (change.on)
            element->addElement(change.item);
        else
            element->removeElement(change.item);
    }
    pending.clear();
}

// ---------------------------------------------------------------- objective and full evaluation

double Env::evaluateObjective(bool sampled, bool check, bool alsoMain, Term* scenarioTarget) {
    if (scenarioTarget != nullptr) {
        drain();
        if (scenarioTarget->value.isUndefined()) throwUndefined("S2:");
        return scenarioTarget->value.toDouble();
    }
    ++evaluationCount;
    if (scenarioEnv) {
        const double r = scenarioEnv->evaluateObjective(sampled, check, false, evaluationTarget->firstScenarioTerm());
        if (sampled && !alsoMain) return r;
    }
    processUpdates(sampled);
    const Value& v = evaluationTarget->mainTerm->value;
    if (check && v.isUndefined()) {
        status = Nevora::malformed;
        throwUndefined("S3:");
    }
    if (v.isUndefined()) throwUndefined("S4:");
    return v.toDouble();
}

void Env::setVariableSide(bool scenarioSide, int i, double x) {
    if (scenarioSide)
        searchVariables[static_cast<std::size_t>(i)]->setScenarioTermValue(x);
    else
        variableTerms[static_cast<std::size_t>(i)]->setValue(x);
}

void Env::refreshPositions(bool scenarioSide) {
    for (std::size_t g = 0; g < groupMembers.size(); ++g) refreshGroupPositions(static_cast<int>(g), scenarioSide);
}

double Env::evaluate(const double* values, bool sampled, bool check, bool alsoMain) {
    evaluated = false;
    const int n = static_cast<int>(variableTerms.size());
    bool mainSide = true;
    if (scenarioEnv) {
        for (int i = 0; i < n; ++i) setVariableSide(true, i, values[i]);
        refreshPositions(true);
        mainSide = !sampled;
    }
    if (mainSide) {
        for (int i = 0; i < n; ++i) setVariableSide(false, i, values[i]);
        refreshPositions(false);
    }
    const double r = evaluateObjective(sampled, check, alsoMain, nullptr);
    if (check && weightedTarget != nullptr && sideValue(*weightedTarget, scenarioEnv != nullptr).isUndefined()) {
        status = Nevora::malformed;
        return 3;
    }
    return r;
}

void Env::setVariableValue(int i, double x) {
    evaluated = false;
    if (scenarioEnv) setVariableSide(true, i, x);
    setVariableSide(false, i, x);
}

double Env::loadSolution(const double* values, bool check) {
    evaluated = false;
    const int n = static_cast<int>(variableTerms.size());
    const bool scenarioSide = scenarioEnv != nullptr;
    for (int i = 0; i < n; ++i) setVariableSide(scenarioSide, i, values[i]);
    refreshPositions(scenarioSide);
    if (scenarioSide)
        scenarioEnv->drain();
    else
        drain();
    const Value& v = sideValue(*weightedTarget, scenarioSide);
    if (check && v.isUndefined()) {
        status = Nevora::malformed;
        return 3;
    }
    return v.toDouble();
}

double Env::targetValue(bool sampled) {
    if (scenarioEnv && (sampled || activeScenarios >= resolution))
        return objective->firstScenarioTerm()->value.toDouble();
    const Value& v = objective->mainTerm->value;
    if (v.isUndefined()) {
        status = Nevora::malformed;
        throwUndefined("S1:");
    }
    return v.toDouble();
}

// ---------------------------------------------------------------- live scenarios

void Env::resampleScenarios() {
    if (activeScenarios >= resolution) return;
    const int a = activeScenarios;
    const int r = resolution;
    RandomSubset subset;
    subset.init(r, a);
    subset.draw();
    const int blocks = r / a;
    const int block = blocks >= 2 ? static_cast<int>(randomInt(static_cast<std::uint32_t>(blocks - 1))) : 0;
    activeScenarioSet->clear();
    const bool takeBlock = globalGenerator() >= 0x80000000u;
    if (static_cast<int>(activeScenarioIds.size()) < a) activeScenarioIds.resize(static_cast<std::size_t>(a));
    for (int i = 0; i < a; ++i) {
        const int sample = takeBlock ? block * a + i : subset.chosen[static_cast<std::size_t>(i)];
        activeScenarioIds[static_cast<std::size_t>(i)] = sample;
        activeScenarioSet->insert(sample);
        if (!scenarioEnv) continue;
        const auto& dataTerms = stageDataTerms[0];
        for (std::size_t d = 0; d < dataTerms.size() && d < liveScenarioValues.size(); ++d) {
            const StochasticStore& store = stores[static_cast<std::size_t>(dataTerms[d].second)];
            liveScenarioValues[d][static_cast<std::size_t>(i)]->setValue(
                store.samples[store.multiSample ? static_cast<std::size_t>(sample) : 0]);
        }
    }
}

// ---------------------------------------------------------------- self-check

bool Env::safeEvalCheck(double) {
    std::cout << "\n\nrunning safeEvalcheck\n";
    std::vector<double> current(variableTerms.size());
    for (std::size_t i = 0; i < current.size(); ++i) current[i] = variableTerms[i]->value.toDouble();
    // The comparison runs through slot 5, which this environment does not
    // offer; the check therefore ends with internal error 105.
    unsupported105(current.data());
    return true;
}

// ---------------------------------------------------------------- reciprocal

Value reciprocalValue(const Value& v) {
    const double x = v.toDouble();
    if (std::fabs(x) < 1e-7) {
        Value guarded(1.0 / globalTolerance);
        guarded.undefined = 1;
        return guarded;
    }
    Value result;
    if (v.isDouble() || std::fabs(x) >= 2)
        result = Value(1.0 / x);
    else
        result = Value(1L / v.toLong());
    result.undefined = v.undefined;
    return result;
}

}  // namespace Nevora_Impl
