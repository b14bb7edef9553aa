#pragma once

#include "core/Composite.hpp"
#include "core/Env.hpp"

namespace Nevora_Impl {

// For a composite constructor that can still throw after its base registered
// the node with the environment and subscribed it to its children (a first
// evaluation that raises a domain error, a condition that refuses the
// registration). The language frees the object when its constructor throws,
// so the node must not stay behind in the composite table, which the
// environment's destructor deletes, nor in its children's subscriber lists,
// which notify it.
//
// Arm it first thing in the constructor body and release it when the
// constructor is done; on an exception it unsubscribes the node from its
// children and leaves a null entry at the node's place in the composite table
// (places never move, so the entry stays).
class ConstructionGuard {
public:
    explicit ConstructionGuard(Composite& node) : node_(node) {}
    ConstructionGuard(const ConstructionGuard&) = delete;
    ConstructionGuard& operator=(const ConstructionGuard&) = delete;
    ~ConstructionGuard() {
        if (!released_) withdraw();
    }
    void release() { released_ = true; }

private:
    void withdraw() {
        for (std::size_t i = 0; i < node_.children.size(); ++i) {
            if (node_.children[i] != nullptr && node_.subscriberHandles[i] > 0)
                node_.children[i]->unsubscribe(node_.subscriberHandles[i]);
            node_.subscriberHandles[i] = -1;
        }
        Env* env = node_.env;
        if (env != nullptr && node_.index >= 0 && static_cast<std::size_t>(node_.index) < env->composites.size() &&
            env->composites[node_.index] == &node_)
            env->composites[node_.index] = nullptr;
    }

    Composite& node_;
    bool released_ = false;
};

}  // namespace Nevora_Impl
