/*
 * Stores values in childless terms and passes changes on to their parents. Setters of MutableData
 * and ReferenceTerm end in BaseTerm::store, which skips an equal value, amends a change that all
 * parents still hold, or writes and propagates. Leaves made without an environment join its list
 * through attach.
 */
#include "core/Leaves.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/Composite.hpp"
#include "core/Env.hpp"

namespace Nevora_Impl {
namespace {

void registerLeaf(Env* env, BaseTerm* leaf) {
    if (env != nullptr) env->leaves.push_back(leaf);
}

// Kinds are compared first, so long 1 and double 1.0 differ. NaN never equals itself, so storing
// NaN over NaN still propagates.
bool sameKindNumberAndFlag(const DataStructures::Value& a, const DataStructures::Value& b) {
    if (a.kind() != b.kind() || a.undefined != b.undefined) return false;
    if (a.isBool()) return a.boolRef() == b.boolRef();
    if (a.isLong()) return a.longRef() == b.longRef();
    // Both doubles: the unchecked read.
    return a.toDouble() == b.toDouble();
}

}  // namespace

ConstantData::ConstantData(Env* env, const DataStructures::Value& v) : EnvObject(env), BaseTerm(v) {
    this->env = env;
    raiseLevel(0);
    raiseStage(0);
    registerLeaf(env, this);
}

void ConstantData::attach(Env* e) {
    if (e == nullptr) return;
    env = e;
    registerLeaf(e, this);
}

MutableData::MutableData(Env* env, int level, int stage, const DataStructures::Value& v)
    : EnvObject(env), BaseTerm(v) {
    this->env = env;
    raiseLevel(level);
    raiseStage(stage);
    registerLeaf(env, this);
}

MutableData::MutableData(Env* env, int stage, const DataStructures::Value& v) : MutableData(env, 0, stage, v) {}

void MutableData::attach(Env* e) {
    if (e == nullptr) return;
    env = e;
    registerLeaf(e, this);
}

void MutableData::setValue(const DataStructures::Value& v) {
    if (frozen) {
        offered = v;
        offerPending = true;
        return;
    }
    // An offer can still be pending if frozen was cleared without thaw; it is dropped, or latest
    // would return it instead of v.
    offerPending = false;
    store(v);
}

void MutableData::thaw() {
    frozen = false;
    if (!offerPending) return;
    offerPending = false;
    store(offered);
}

void BaseTerm::store(const DataStructures::Value& v) {
    if (isUnchangedBy(v)) return;
    if (env != nullptr && storeRound == env->queueRound) {
        const int holding = subscriptionsHoldingThisLeaf();
        if (holding > 0 && holding == subscribers.count()) {
            // Written directly so that previousValue stays: for a leaf going 3, 5, 9 within one
            // round, the parents take 9 - 3 = 6.
            value = v;
            subscribers.forEach([](Composite* parent, int childSlot) { parent->childChangedAgain(childSlot); });
            return;
        }
        // Only some parents hold the change here; a queue already draining is not entered again.
        if (holding > 0 && env->draining == Env::Draining::no) env->settleQueue();
    }
    // Read after any settling, so that the stamp names the round this store belongs to.
    if (env != nullptr) storeRound = env->queueRound;
    storeValue(v);
    propagate();
}

int BaseTerm::subscriptionsHoldingThisLeaf() const {
    // A parent may subscribe to one leaf in many slots (a sum over [x] * n) and hold as many pending slots:
    // each parent's pending slots are gathered once, so that the count stays linear in the subscriptions.
    std::unordered_map<const Composite*, std::unordered_set<int>> pendingOf;
    int holding = 0;
    subscribers.forEach([&pendingOf, &holding](const Composite* parent, int childSlot) {
        const std::vector<int>& pending = parent->changedChildren;
        if (pending.empty()) return;
        auto [entry, added] = pendingOf.try_emplace(parent);
        if (added) entry->second.insert(pending.begin(), pending.end());
        // Counts slots, not parents, to match subscribers.count(): a parent subscribed in slots 0,
        // 1 and 2 with 0 and 2 pending adds 2.
        if (entry->second.count(childSlot) != 0) ++holding;
    });
    return holding;
}

bool BaseTerm::isUnchangedBy(const DataStructures::Value& v) const { return sameKindNumberAndFlag(value, v); }

ReferenceTerm::ReferenceTerm(Env* env, int level, int stage, TermWrapper* target)
    : EnvObject(env), BaseTerm(DataStructures::Value(0L)), target(target), previousTarget(target) {
    this->env = env;
    raiseLevel(level + 1);
    raiseStage(stage);
    registerLeaf(env, this);
}

void ReferenceTerm::setTarget(TermWrapper* newTarget) {
    if (newTarget == target) return;
    // Both pointers change before store, so that readers reached by its propagation find the new
    // target.
    previousTarget = target;
    target = newTarget;
    // The value must differ or store would skip it: 0 becomes 1, and 1 becomes (1 + 1) % 2 = 0.
    DataStructures::Value flipped = value;
    if (flipped.isDouble())
        flipped.setDouble(std::fmod(flipped.doubleRef() + 1.0, 2.0));
    else
        flipped.setLong((flipped.toLong() + 1) % 2);
    store(flipped);
}

void ReferenceTerm::attach(Env* e) {
    if (e == nullptr) return;
    env = e;
    registerLeaf(e, this);
}

}  // namespace Nevora_Impl
