#pragma once

#include <cstddef>

#include "core/NodePool.hpp"

namespace Nevora_Impl {

class Env;

// Every object an environment owns: it knows its environment and its place in
// the environment's tables. Objects are created individually (their memory
// cut from the node pool), registered by plain pointer in one of the
// environment's lists (by their constructor, or later by attach) and deleted
// only by the environment's destructor.
//
// In the term classes this is a virtual base, so a composite term, which
// reaches it through both Composite and Term, has exactly one.
class EnvObject {
public:
    // The owning environment (a main environment or its scenario environment);
    // null until set.
    Env* env;
    // Position of a composite in Env::composites; -1 for everything else and
    // before registration.
    int index;
    // Depth in the term graph (leaves 0, a composite one above its highest
    // child): the key of the update queue. -1 until first raised.
    int level;
    // Stochastic stage; a composite takes the highest stage of its children.
    // -1 until first raised.
    int stage;

    // Registers nothing: each concrete constructor does.
    explicit EnvObject(Env* e = nullptr) : env(e), index(-1), level(-1), stage(-1) {}
    EnvObject(const EnvObject&) = delete;
    EnvObject& operator=(const EnvObject&) = delete;
    virtual ~EnvObject() = default;

    // Model objects come from the node pool (core/NodePool.hpp).
    static void* operator new(std::size_t size) { return node_pool::allocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { node_pool::release(p, size); }

    // Puts an object made without an environment into e's lists; nothing
    // when e is null.
    virtual void attach(Env* e) = 0;

    // Level and stage only ever grow; a registered composite mirrors them into
    // its environment's tables, which the update queue reads.
    void raiseLevel(int n);
    void raiseStage(int n);
};

}  // namespace Nevora_Impl
