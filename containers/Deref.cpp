/*
 * Passes on the value of the term behind a cell that can be re-targeted. The constructor runs a
 * full update, which makes both subscriptions; later updates look at which child reported and move
 * the first subscription when needed. followedTerm reads currentWrapper, not the cell, so
 * currentWrapper must be brought up to date before it is called.
 */
#include "containers/Deref.hpp"

#include <algorithm>

#include "core/TermWrapper.hpp"

using DataStructures::Value;

namespace Nevora_Impl {
namespace {

constexpr int followedSlot = 0;
constexpr int cellSlot = 1;

}  // namespace

Deref::Deref(Env* env, ReferenceTerm* cell, int scenarioIndex, bool deterministic, int level, int stage)
    : EnvObject(env), CompositeTerm(env, {}, Value(0L), false), cell(cell), scenarioIndex(scenarioIndex),
      followed(0L) {
    raiseLevel(std::max({level, cell->level, this->level}) + 1);
    raiseStage(stage);
    this->deterministic = this->deterministic && deterministic;
    resetValue(update(true));
}

Term* Deref::followedTerm() const {
    return scenarioIndex < 0 ? currentWrapper->mainTerm : currentWrapper->termForScenario(scenarioIndex);
}

void Deref::retarget() {
    currentWrapper = cell->target;
    moveSubscription(followedSlot, followedTerm());
}

Value Deref::update(bool full) {
    if (full) {
        if (state == JustActivated) state = Normal;
        currentWrapper = cell->target;
        Term* t = followedTerm();
        children = {t, cell};
        // Each subscription is recorded as it is made, so that a failure between the two leaves none
        // unrecorded.
        subscriberHandles.assign(2, 0);
        subscriberHandles[followedSlot] = t->subscribe(this, followedSlot);
        subscriberHandles[cellSlot] = cell->subscribe(this, cellSlot);
        followed = t->value;
    } else if (state == JustActivated) {
        // The cell may have been re-targeted while this term was inactive, so the handle is read
        // again whatever changedChildren holds.
        state = Normal;
        const bool cellUndefined = cell->value.isUndefined();
        retarget();
        followed = children[followedSlot]->value;
        if (cellUndefined) followed.undefined = 1;
    } else {
        const bool cellReported =
            std::find(changedChildren.begin(), changedChildren.end(), cellSlot) != changedChildren.end();
        const bool termReported =
            std::find(changedChildren.begin(), changedChildren.end(), followedSlot) != changedChildren.end();
        // A cell report with an unchanged target leaves the subscription alone. A report from the
        // followed term reads the handle again, so a term exchanged within the same handle is
        // picked up too.
        if ((cellReported && cell->target != currentWrapper) || termReported) retarget();
        // Must follow the move, since child 0 is the new term only then.
        followed = children[followedSlot]->value;
        if (cellReported && cell->value.isUndefined()) followed.undefined = 1;
    }
    return commitValue(followed, !full);
}

Value Deref::reevaluate() {
    const bool cellUndefined = cell->value.isUndefined();
    retarget();
    followed = children[followedSlot]->value;
    if (cellUndefined) followed.undefined = 1;
    return commitValue(followed, true);
}

}  // namespace Nevora_Impl
