#include "core/Composite.hpp"

#include <algorithm>

#include "core/Env.hpp"

namespace Nevora_Impl {

using DataStructures::Value;

// ---------------------------------------------------------------- Composite

Composite::Composite(Env* e, std::span<Term* const> kids, bool allActive) : children(kids), state(Normal) {
    const int n = static_cast<int>(children.size());
    activeChildren.reset(n, allActive);
    subscriberHandles.assign(n, 0);
    try {
        if (e != nullptr) {
            env = e;
            registerInEnv();
        }

        int highestLevel = level;
        int highestStage = stage;
        for (Term* child : children) {
            if (child == nullptr) continue;
            highestLevel = std::max(highestLevel, child->level + 1);
            highestStage = std::max(highestStage, child->stage);
        }
        // The node reads every child at its own stage. Without an environment
        // there is nowhere to keep copies; such a node is built from terms of one
        // stage anyway.
        if (env != nullptr) env->transduceTerms(children, highestStage);
        raiseLevel(highestLevel);
        raiseStage(highestStage);

        if (allActive)
            for (int i = 0; i < n; ++i)
                if (children[i] != nullptr) subscriberHandles[i] = children[i]->subscribe(this, i);
    } catch (...) {
        leaveEnvironment();
        throw;
    }
}

Composite::~Composite() {
    if (env != nullptr && !env->releasing) leaveEnvironment();
}

void Composite::leaveEnvironment() {
    const std::size_t subscribed = std::min(children.size(), subscriberHandles.size());
    for (std::size_t i = 0; i < subscribed; ++i) {
        if (children[i] != nullptr && subscriberHandles[i] > 0) children[i]->unsubscribe(subscriberHandles[i]);
        subscriberHandles[i] = -1;
    }
    if (env != nullptr && index >= 0 && static_cast<std::size_t>(index) < env->composites.size() &&
        env->composites[index] == this)
        env->composites[index] = nullptr;
}

void Composite::childChanged(int childSlot) {
    if (childSlot >= 0) changedChildren.push_back(childSlot);
    scheduleSelf();
}

void Composite::attach(Env* e) {
    if (e == nullptr) return;
    env = e;
    registerInEnv();
}

void Composite::registerInEnv() {
    for (Term* child : children)
        if (child != nullptr && child->env == nullptr) child->attach(env);
    // The three tables stay parallel also when one of them cannot grow, and
    // the node enters the composite table last: a failed registration leaves
    // no pointer to it behind.
    env->compositeLevels.push_back(level);
    try {
        env->compositeStages.push_back(stage);
        try {
            env->composites.push_back(this);
        } catch (...) {
            env->compositeStages.pop_back();
            throw;
        }
    } catch (...) {
        env->compositeLevels.pop_back();
        throw;
    }
    index = static_cast<int>(env->composites.size()) - 1;
}

void Composite::deactivate() {
    for (int i : activeChildren) {
        if (children[i] != nullptr && subscriberHandles[i] > 0) children[i]->unsubscribe(subscriberHandles[i]);
        subscriberHandles[i] = -1;
    }
    // Slots reported before now may still wait for the drain, but the node no
    // longer hears of these children: a child set again would not amend the
    // change the node holds, so an update would take in an old value that is
    // no longer the one before the child's latest change. activate() makes a
    // full pass over every child anyway.
    changedChildren.clear();
    state = Deactivated;
}

void Composite::activate() {
    // Subscribing a node that is subscribed already would notify it twice
    // for every change of a child.
    if (state != Deactivated) return;
    for (int i : activeChildren)
        if (children[i] != nullptr) subscriberHandles[i] = children[i]->subscribe(this, i);
    state = JustActivated;
    scheduleSelf();
}

void Composite::raiseLevelAndStage(const std::vector<EnvObject*>& items) {
    int highestLevel = level;
    int highestStage = stage;
    for (const EnvObject* item : items) {
        if (item == nullptr) continue;
        highestLevel = std::max(highestLevel, item->level + 1);
        highestStage = std::max(highestStage, item->stage);
    }
    raiseLevel(highestLevel);
    raiseStage(highestStage);
}

void Composite::scheduleSelf() {
    if (env != nullptr) env->schedule(index);
}

// ---------------------------------------------------------------- CompositeTerm

CompositeTerm::CompositeTerm(Env* env, std::span<Term* const> children, const Value& initial, bool allActive)
    : Composite(env, children, allActive), Term(initial) {
    deterministic = std::all_of(this->children.begin(), this->children.end(),
                                [](const Term* child) { return child == nullptr || child->deterministic; });
}

Value CompositeTerm::commitValue(const Value& v, bool notify) {
    changedChildren.clear();
    storeValue(v);
    if (notify) propagate();
    return value;
}

// ---------------------------------------------------------------- DynamicCompositeTerm

DynamicCompositeTerm::DynamicCompositeTerm(Env* env, std::span<Term* const> children, const Value& initial,
                                           bool allActive)
    : CompositeTerm(env, children, initial, allActive) {}

void DynamicCompositeTerm::addElement(int i) {
    if (!activeChildren.insert(i)) return;
    if (state == Deactivated) return;
    Term* child = children[i];
    if (child != nullptr) subscriberHandles[i] = child->subscribe(this, i);
    if (state != Normal) return;
    if (child != nullptr) {
        if (uncountable(child->value)) recountDue = true;
        foldIn(i);
    }
    scheduleSelf();
}

void DynamicCompositeTerm::removeElement(int i) {
    if (!activeChildren.erase(i)) return;
    if (state == Deactivated) return;
    Term* child = children[i];
    if (child != nullptr) {
        child->unsubscribe(subscriberHandles[i]);
        subscriberHandles[i] = -1;
    }
    if (state != Normal) return;
    if (child != nullptr) {
        if (uncountable(child->value)) recountDue = true;
        takeOut(i);
    }
    scheduleSelf();
}

// ---------------------------------------------------------------- Collection

Collection::Collection(Env* env, const std::vector<Term*>& terms) : Collection(env, terms, false) {}

Collection::Collection(Env* env, const std::vector<Term*>& terms, bool allActive)
    : DynamicCompositeTerm(env, terms, Value(0L), allActive) {}

void Collection::updateDeterministic(const std::vector<Function*>& conditions) {
    if (!deterministic) return;
    for (const Function* condition : conditions)
        if (condition != nullptr && !condition->deterministic) {
            deterministic = false;
            return;
        }
}

// ---------------------------------------------------------------- Function

Function::Function(Env* env, const std::vector<Term*>& children) : Composite(env, children, true) {
    deterministic = std::all_of(this->children.begin(), this->children.end(),
                                [](const Term* child) { return child == nullptr || child->deterministic; });
}

}  // namespace Nevora_Impl
