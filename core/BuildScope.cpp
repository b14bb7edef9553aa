/*
 * Undoes a failed model-building operation by comparing an environment's tables with the lengths
 * recorded when the operation began. BuildScope takes one EnvMark of the environment and another
 * of its scenario environment, if it has one, and its destructor calls takeBack when an exception
 * is ending the scope. takeBack works in two passes. While the new objects are still alive,
 * FreshObjects identifies them so that queues, maps and older objects can drop what refers to
 * them; then the objects are deleted and the lists cut back. Both environments finish the first
 * pass before either begins the second.
 */
#include "core/BuildScope.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <utility>

#include "core/Composite.hpp"
#include "core/ConditionSeams.hpp"
#include "core/Env.hpp"
#include "core/Leaves.hpp"
#include "core/StageAggregator.hpp"
#include "core/TermWrapper.hpp"
#include "core/VadrinVariable.hpp"
#include "core/VariableTerm.hpp"

namespace Nevora_Impl {
namespace {

// One environment of the chain with its mark.
struct Side {
    // Both pointers are borrowed: the marks are members of the BuildScope and outlive the
    // take-back.
    Env* env;
    const EnvMark* mark;
};

// Erasing at the end of a vector allocates nothing, so this can run after memory ran out. A list
// already short enough is left alone: with length 3, a list of 5 loses its last two and a list of
// 2 stays as it is.
template <typename T>
void shrinkTo(std::vector<T>& list, std::size_t length) {
    if (list.size() > length) list.erase(list.begin() + static_cast<std::ptrdiff_t>(length), list.end());
}

// Deletes the objects listed from `length` on and shortens the list.
template <typename T>
void deleteFrom(std::vector<T*>& list, std::size_t length) {
    // Deleting a null entry does nothing, so empty slots need no test.
    for (std::size_t i = length; i < list.size(); ++i) delete list[i];
    shrinkTo(list, length);
}

// The order of the four lengths is a contract with restoreStages, which reads them back by index 0
// to 3. A stage beyond the end of one of the lists counts as length 0, because the four lists need
// not be equally long.
EnvMark::StageLengths stageLengths(const Env& env, std::size_t stage) {
    auto lengthOf = [stage](const auto& perStage) { return stage < perStage.size() ? perStage[stage].size() : 0; };
    return {lengthOf(env.stageDataTerms), lengthOf(env.stageStores), lengthOf(env.stageAggregators),
            lengthOf(env.stageTransductors)};
}

// The objects a build made, by the tables they are listed in. Composites are
// told by their place in their table; terms and wrappers by address, from
// lists sorted for the look-up when there was memory to sort them (else a
// question scans the new part of the tables, slow for a large build, which is
// why the large maps are cleared from the new objects' side instead).
class FreshObjects {
public:
    // Collecting needs memory while an exception is already in flight, possibly one for lack of
    // memory. A second failure is therefore swallowed here, and the object stays usable in its
    // slower, scanning form.
    FreshObjects(const Side* sides, int count) : sides_(sides), count_(count) {
        try {
            for (int s = 0; s < count_; ++s) collect(*sides_[s].env, *sides_[s].mark);
            std::sort(terms_.begin(), terms_.end());
            std::sort(wrappers_.begin(), wrappers_.end());
            // Set only once both lists are complete and sorted; a binary search in a partial list
            // would miss new objects.
            sorted_ = true;
        } catch (...) {
            terms_.clear();
            wrappers_.clear();
        }
    }

    // Compares table lengths, so a new slot counts even if it holds null.
    bool empty() const {
        for (int s = 0; s < count_; ++s) {
            const Env& env = *sides_[s].env;
            const EnvMark& mark = *sides_[s].mark;
            if (env.composites.size() > mark.composites || env.leaves.size() > mark.leaves ||
                env.variableTerms.size() > mark.variableTerms || env.wrappers.size() > mark.wrappers)
                return false;
        }
        return true;
    }

    // Lets takeBack skip the walks over older composites and pending switches when no composite
    // was added.
    bool anyComposite() const {
        for (int s = 0; s < count_; ++s)
            if (sides_[s].env->composites.size() > sides_[s].mark->composites) return true;
        return false;
    }

    bool sorted() const { return sorted_; }

    // A live composite of either side, by its place in its composite table.
    bool composite(const Composite* node) const {
        // With a mark of 40 composites, index 40 is new and index 39 is old. A negative index, or
        // a node of an environment that is neither side, is answered with false.
        for (int s = 0; s < count_; ++s)
            if (node->env == sides_[s].env)
                return node->index >= 0 && static_cast<std::size_t>(node->index) >= sides_[s].mark->composites;
        return false;
    }

    // Every new term of either side: new composites (that are terms), leaves and variables.
    template <class Action>
    void forEachTerm(Action action) const {
        // Reads the tables directly instead of terms_, so it also works when collecting failed.
        // The dynamic_cast inspects the object, which must not have been deleted yet.
        for (int s = 0; s < count_; ++s) {
            Env& env = *sides_[s].env;
            const EnvMark& mark = *sides_[s].mark;
            for (std::size_t i = mark.composites; i < env.composites.size(); ++i)
                if (env.composites[i] != nullptr)
                    if (auto* asTerm = dynamic_cast<Term*>(env.composites[i])) action(asTerm);
            for (std::size_t i = mark.leaves; i < env.leaves.size(); ++i)
                if (env.leaves[i] != nullptr) action(env.leaves[i]);
            for (std::size_t i = mark.variableTerms; i < env.variableTerms.size(); ++i) action(env.variableTerms[i]);
        }
    }

    // Both forms compare addresses of the Term part. The cast from Composite matters, since the
    // Term part of an object may lie at another address than its Composite part.
    bool term(const Term* term) const {
        if (sorted_) return std::binary_search(terms_.begin(), terms_.end(), term);
        return scan([term](const Env& env, const EnvMark& mark) {
            for (std::size_t i = mark.leaves; i < env.leaves.size(); ++i)
                if (env.leaves[i] != nullptr && static_cast<const Term*>(env.leaves[i]) == term) return true;
            for (std::size_t i = mark.variableTerms; i < env.variableTerms.size(); ++i)
                if (static_cast<const Term*>(env.variableTerms[i]) == term) return true;
            for (std::size_t i = mark.composites; i < env.composites.size(); ++i)
                if (env.composites[i] != nullptr && dynamic_cast<const Term*>(env.composites[i]) == term) return true;
            return false;
        });
    }

    // The scan starts at the mark, which relies on the table never being shorter than it was when
    // the build began.
    bool wrapper(const EnvObject* object) const {
        if (sorted_) return std::binary_search(wrappers_.begin(), wrappers_.end(), object);
        return scan([object](const Env& env, const EnvMark& mark) {
            return std::find(env.wrappers.begin() + static_cast<std::ptrdiff_t>(mark.wrappers), env.wrappers.end(),
                             object) != env.wrappers.end();
        });
    }

private:
    const Side* sides_;
    int count_;
    bool sorted_ = false;
    // Consulted only while sorted_ is true; after a failed collection both lists are empty and the
    // tables are scanned instead.
    std::vector<const Term*> terms_;
    std::vector<const EnvObject*> wrappers_;

    void collect(const Env& env, const EnvMark& mark) {
        for (std::size_t i = mark.composites; i < env.composites.size(); ++i) {
            const Composite* node = env.composites[i];
            if (node == nullptr) continue;
            if (const auto* asTerm = dynamic_cast<const Term*>(node)) terms_.push_back(asTerm);
        }
        for (std::size_t i = mark.leaves; i < env.leaves.size(); ++i)
            if (env.leaves[i] != nullptr) terms_.push_back(env.leaves[i]);
        for (std::size_t i = mark.variableTerms; i < env.variableTerms.size(); ++i)
            terms_.push_back(env.variableTerms[i]);
        for (std::size_t i = mark.wrappers; i < env.wrappers.size(); ++i)
            if (env.wrappers[i] != nullptr) wrappers_.push_back(env.wrappers[i]);
    }

    // Asks the question of each side in turn and stops at the first yes.
    template <class Find>
    bool scan(Find find) const {
        for (int s = 0; s < count_; ++s)
            if (find(*sides_[s].env, *sides_[s].mark)) return true;
        return false;
    }
};

// New composites stop listening to their children, which may stay.
void unsubscribeFresh(Env& env, const EnvMark& mark) {
    for (std::size_t i = mark.composites; i < env.composites.size(); ++i) {
        Composite* node = env.composites[i];
        if (node == nullptr) continue;
        // children and subscriberHandles run in parallel, but a composite whose construction broke
        // off may have fewer handles than children, so the loop ends with the shorter list. Only a
        // handle above 0 stands for a subscription to cancel.
        for (std::size_t c = 0; c < node->children.size() && c < node->subscriberHandles.size(); ++c) {
            if (node->children[c] != nullptr && node->subscriberHandles[c] > 0)
                node->children[c]->unsubscribe(node->subscriberHandles[c]);
            // A handle of -1 fails the test above, so the same subscription is not cancelled
            // twice.
            node->subscriberHandles[c] = -1;
        }
    }
}

// Older conditions forget the elements that new aggregates registered.
void withdrawRegistrations(Env& env, const EnvMark& mark, const FreshObjects& fresh) {
    // The predicate covers both sides, so a new aggregate is recognised whichever of the two
    // environments it was made in. The walk ends at the mark because newer conditions are deleted
    // as a whole.
    const DiscardedAggregates discarded = [&fresh](const DynamicCompositeTerm* a) { return fresh.composite(a); };
    for (std::size_t i = 0; i < mark.composites && i < env.composites.size(); ++i) {
        Composite* node = env.composites[i];
        if (node == nullptr) continue;
        if (auto* condition = dynamic_cast<SwitchConditional*>(node))
            condition->withdraw(discarded);
        else if (auto* interval = dynamic_cast<IntervalConditional*>(node))
            interval->withdraw(discarded);
    }
}

// Queue entries are indexes, not pointers. Once the table is cut, the next composites made take
// the same indexes, so an entry left behind would refer to the wrong object or to none.
void dequeueFresh(Env& env, const EnvMark& mark) {
    const int first = static_cast<int>(mark.composites);
    const auto fresh = [first](int index) { return index >= first; };
    env.updateQueue.removeIf(fresh);
    if (env.queuedComposites) env.queuedComposites->eraseIf(fresh);
}

// The iterator that erase returns is already the next entry; advancing the erased one would be
// invalid.
template <typename Map, typename Drop>
void eraseEntries(Map& map, Drop drop) {
    for (auto it = map.begin(); it != map.end();) {
        if (drop(*it))
            it = map.erase(it);
        else
            ++it;
    }
}

// New terms leave the hint lists of older variables (they were appended last).
void forgetHintTerms(std::map<VariableTerm*, std::vector<TermWrapper*>>& hints, const FreshObjects& fresh) {
    // Popping stops at the first older wrapper, so the cost follows the new entries and not the
    // list: [old, old, new, new] loses two and ends at the third test.
    for (auto& [variable, list] : hints)
        while (!list.empty() && fresh.wrapper(list.back())) list.pop_back();
}

// The entries of the maps that name a new object. The large maps, keyed by terms, are cleared by looking
// up every new term as a key; the others are walked.
void forgetMapEntries(Env& env, const EnvMark& mark, const FreshObjects& fresh) {
    // ownersEntered is a journal of keys put into scenarioOwners, which spares a walk over that
    // map. Keys before the mark belong to an enclosing build, which needs them if it is taken back
    // in turn.
    for (std::size_t i = mark.ownersEntered; i < env.ownersEntered.size(); ++i)
        env.scenarioOwners.erase(env.ownersEntered[i]);
    shrinkTo(env.ownersEntered, mark.ownersEntered);
    // A new main term that an older scenario term was mapped to (never made so by the builders, but cheap
    // to make sure of while the new terms are sorted).
    if (fresh.sorted())
        eraseEntries(env.scenarioOwners, [&fresh](const auto& entry) { return fresh.term(entry.second.first); });
    fresh.forEachTerm([&env](Term* term) {
        env.scenarioOwners.erase(term);
        env.storeIndexByTerm.erase(term);
        if (auto* variable = dynamic_cast<VariableTerm*>(term)) {
            env.variableByTerm.erase(variable);
            for (auto* hints : {&env.priorityTerms, &env.blockTerms, &env.preferenceValues, &env.preferenceConditions})
                hints->erase(variable);
        }
    });
    // An older term may have been given a new store, which the look-up by new terms above does not
    // find. The store index tells: with 5 stores at the mark, an entry with index 5 goes and one
    // with index 4 stays.
    eraseEntries(env.storeIndexByTerm,
                 [&mark](const auto& entry) { return static_cast<std::size_t>(entry.second) >= mark.stores; });
    // Both ends are tested, as an older term may have received a new copy.
    eraseEntries(env.stageCopies, [&fresh](const auto& entry) {
        return fresh.term(entry.first.first) || fresh.term(entry.second);
    });
    eraseEntries(env.canvasStageCopies,
                 [&mark](const auto& entry) { return static_cast<std::size_t>(entry.second) >= mark.canvases; });
    for (auto* hints : {&env.priorityTerms, &env.blockTerms, &env.preferenceValues, &env.preferenceConditions})
        forgetHintTerms(*hints, fresh);
}

// Catches a build that made no object but did enter something, such as a store index for an older
// term: FreshObjects::empty is then true, yet the map is one entry larger than its mark.
bool mapsGrew(const Env& env, const EnvMark& mark) {
    return env.storeIndexByTerm.size() != mark.storeIndexByTerm || env.stageCopies.size() != mark.stageCopies ||
           env.scenarioOwners.size() != mark.scenarioOwners || env.variableByTerm.size() != mark.variableByTerm ||
           env.canvasStageCopies.size() != mark.canvasStageCopies || env.ownersEntered.size() > mark.ownersEntered;
}

// Switches pending for older composites stay, in their order. The test reads the composite's
// index, so this has to happen before the deletions.
void forgetSampleSwitches(Env& env, const FreshObjects& fresh) {
    for (auto& stage : env.sampleSwitches)
        for (std::vector<SampleSwitch>& pending : stage)
            if (!pending.empty())
                std::erase_if(pending, [&fresh](const SampleSwitch& s) { return fresh.composite(s.object); });
}

// The per-stage lists back to their lengths, new stage aggregators deleted,
// and the stages the build added removed.
void restoreStages(Env& env, const EnvMark& mark) {
    // The longest of the four lists sets the range, and each access below checks its own list.
    const std::size_t stages = std::max(
        {env.stageDataTerms.size(), env.stageStores.size(), env.stageAggregators.size(), env.stageTransductors.size()});
    for (std::size_t s = 0; s < stages; ++s) {
        EnvMark::StageLengths lengths{};
        // A stage the build added keeps the zero lengths, so its lists are emptied and its
        // aggregators deleted here, before the outer lists are cut; cutting alone would leak them.
        // With 2 stages at the mark, stage 1 takes laterStages[0] and stage 2 takes zeros.
        if (static_cast<int>(s) < mark.stageCount)
            lengths = s == 0 ? mark.firstStage
                      : s - 1 < mark.laterStages.size() ? mark.laterStages[s - 1]
                                                        : EnvMark::StageLengths{};
        if (s < env.stageDataTerms.size()) shrinkTo(env.stageDataTerms[s], lengths[0]);
        if (s < env.stageStores.size()) shrinkTo(env.stageStores[s], lengths[1]);
        if (s < env.stageAggregators.size()) deleteFrom(env.stageAggregators[s], lengths[2]);
        if (s < env.stageTransductors.size()) shrinkTo(env.stageTransductors[s], lengths[3]);
    }
    if (env.stageCount <= mark.stageCount) return;
    env.stageCount = mark.stageCount;
    const auto count = static_cast<std::size_t>(mark.stageCount);
    shrinkTo(env.stageDataTerms, count);
    shrinkTo(env.stageStores, count);
    shrinkTo(env.stageAggregators, count);
    shrinkTo(env.stageTransductors, count);
    shrinkTo(env.sampleSwitches, count);
}

// Composites go before variables and leaves, so that one being destroyed still finds such children
// alive. compositeLevels and compositeStages run parallel to composites and therefore share its
// mark.
void deleteFreshObjects(Env& env, const EnvMark& mark) {
    deleteFrom(env.searchVariables, mark.searchVariables);
    deleteFrom(env.composites, mark.composites);
    shrinkTo(env.compositeLevels, mark.composites);
    shrinkTo(env.compositeStages, mark.composites);
    deleteFrom(env.variableTerms, mark.variableTerms);
    deleteFrom(env.leaves, mark.leaves);
    deleteFrom(env.wrappers, mark.wrappers);
}

// Cuts lengths and sets values back without deleting through any pointer. userObjects and
// modelChanged are absent because takeBack handles them itself.
void restoreLists(Env& env, const EnvMark& mark) {
    shrinkTo(env.canvases, mark.canvases);
    shrinkTo(env.stores, mark.stores);
    shrinkTo(env.mirroredWrappers, mark.mirroredWrappers);
    shrinkTo(env.stageZeroWrappers, mark.stageZeroWrappers);
    shrinkTo(env.liveScenarioValues, mark.liveScenarioValues);
    shrinkTo(env.groupMembers, mark.groupMembers);
    shrinkTo(env.groupPositions, mark.groupPositions);
    env.maxGroupSize = mark.maxGroupSize;
    shrinkTo(env.constraints, mark.constraints);
    shrinkTo(env.constraintNames, mark.constraintNames);
    shrinkTo(env.targetScores, mark.targetScores);
    shrinkTo(env.targetBounds, mark.targetBounds);
    shrinkTo(env.weightTerms, mark.weightTerms);
    shrinkTo(env.constraintWeights, mark.constraintWeights);
    shrinkTo(env.categoricalRemovals, mark.categoricalRemovals);
    env.preferencesReady = mark.preferencesReady;
    env.prioritiesReady = mark.prioritiesReady;
    env.blocksReady = mark.blocksReady;
    env.evaluated = mark.evaluated;
}

}  // namespace

// Records sizes and copies no contents, so opening a build stays cheap on a large model; only the
// number of stages adds to the cost.
EnvMark::EnvMark(const Env& env)
    : composites(env.composites.size()),
      leaves(env.leaves.size()),
      variableTerms(env.variableTerms.size()),
      searchVariables(env.searchVariables.size()),
      wrappers(env.wrappers.size()),
      canvases(env.canvases.size()),
      stores(env.stores.size()),
      mirroredWrappers(env.mirroredWrappers.size()),
      stageZeroWrappers(env.stageZeroWrappers.size()),
      liveScenarioValues(env.liveScenarioValues.size()),
      groupMembers(env.groupMembers.size()),
      groupPositions(env.groupPositions.size()),
      constraints(env.constraints.size()),
      constraintNames(env.constraintNames.size()),
      targetScores(env.targetScores.size()),
      targetBounds(env.targetBounds.size()),
      weightTerms(env.weightTerms.size()),
      constraintWeights(env.constraintWeights.size()),
      categoricalRemovals(env.categoricalRemovals.size()),
      userObjects(env.userObjects.size()),
      ownersEntered(env.ownersEntered.size()),
      storeIndexByTerm(env.storeIndexByTerm.size()),
      stageCopies(env.stageCopies.size()),
      scenarioOwners(env.scenarioOwners.size()),
      variableByTerm(env.variableByTerm.size()),
      canvasStageCopies(env.canvasStageCopies.size()),
      stageCount(env.stageCount),
      maxGroupSize(env.maxGroupSize),
      preferencesReady(env.preferencesReady),
      prioritiesReady(env.prioritiesReady),
      blocksReady(env.blocksReady),
      evaluated(env.evaluated),
      modelChanged(env.modelChanged),
      firstStage(stageLengths(env, 0)) {
    // Stage s is stored at place s - 1: with 3 stages the list has two entries, for stages 1 and
    // 2. With a single stage nothing is allocated.
    for (int s = 1; s < env.stageCount; ++s) laterStages.push_back(stageLengths(env, static_cast<std::size_t>(s)));
}

BuildScope::BuildScope(Env& env) : env_(env), exceptionsAtStart_(std::uncaught_exceptions()), main_(env) {
    if (env.scenarioEnv) scenario_.emplace(*env.scenarioEnv);
    // Raised last, because marking the scenario environment can throw. The destructor would then
    // not run, and a count raised earlier would never come down.
    ++env_.openBuilds;
}

BuildScope::~BuildScope() {
    // Comparing with the count at the start matters for a scope opened while another exception is
    // already unwinding: 1 at the start and 1 at the end is a normal exit, 2 at the end is a
    // failure.
    if (std::uncaught_exceptions() > exceptionsAtStart_) takeBack();
    // Only the outermost scope empties the journal, after success as well as failure; an inner one
    // leaves its keys for the enclosing scope's possible take-back.
    if (--env_.openBuilds == 0) env_.ownersEntered.clear();
}

// Runs during unwinding, where an escaping exception would end the program, so steps that need
// memory catch their own failures.
void BuildScope::takeBack() noexcept {
    Side sides[2] = {{&env_, &main_}, {nullptr, nullptr}};
    int count = 1;
    if (scenario_ && env_.scenarioEnv) sides[count++] = {env_.scenarioEnv.get(), &*scenario_};

    bool madeObjects = false;
    {
        // The block ends the life of `fresh` before the deletions, since its lists hold addresses
        // that are about to dangle. Only madeObjects is carried out of it.
        const FreshObjects fresh(sides, count);
        madeObjects = !fresh.empty();
        for (int s = 0; s < count; ++s) unsubscribeFresh(*sides[s].env, *sides[s].mark);
        if (fresh.anyComposite())
            for (int s = 0; s < count; ++s) withdrawRegistrations(*sides[s].env, *sides[s].mark, fresh);
        for (int s = 0; s < count; ++s) {
            Env& env = *sides[s].env;
            dequeueFresh(env, *sides[s].mark);
            // A refusal before anything was made (the common failure) costs no walk over the maps.
            if (madeObjects || mapsGrew(env, *sides[s].mark)) forgetMapEntries(env, *sides[s].mark, fresh);
            if (fresh.anyComposite()) forgetSampleSwitches(env, fresh);
        }
    }
    for (int s = 0; s < count; ++s) {
        Env& env = *sides[s].env;
        const EnvMark& mark = *sides[s].mark;
        // Raised before restoreStages as well, because that step already deletes stage
        // aggregators.
        env.releasing = true;
        restoreStages(env, mark);
        deleteFreshObjects(env, mark);
        env.releasing = false;
        restoreLists(env, mark);
        // The queue bookkeeping may have grown for the objects taken back; the
        // next evaluation sizes it again.
        env.modelChanged = mark.modelChanged || madeObjects;
    }

    // The holds go last, when the environment is whole again: letting go of
    // a user object may run the user's code.
    std::vector<std::shared_ptr<void>> released;
    for (int s = 0; s < count; ++s) {
        std::vector<std::shared_ptr<void>>& holds = sides[s].env->userObjects;
        const std::size_t keep = sides[s].mark->userObjects;
        if (holds.size() <= keep) continue;
        try {
            // With 5 holds and 2 to keep, the last three move into `released`, which is destroyed
            // when the function returns, after both tables have been cut.
            released.insert(released.end(), std::make_move_iterator(holds.begin() + static_cast<std::ptrdiff_t>(keep)),
                            std::make_move_iterator(holds.end()));
        } catch (...) {
            // Without room to carry them out, they are let go in place.
        }
        // After a successful move the tail holds only empty pointers, so cutting it runs no user
        // code; after a failed one this is where the holds are released.
        shrinkTo(holds, keep);
    }
}

}  // namespace Nevora_Impl
