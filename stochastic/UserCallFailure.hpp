#pragma once

#include "core/Composite.hpp"
#include "core/Env.hpp"

namespace Nevora_Impl {

// One update of a node that calls user code. When the body throws (the user's
// error, a result that does not convert, a result of the wrong size), the
// node sets `rebuildDue`, so that its next update is a full call instead of
// trusting state that the failed call may have left half-updated on the
// user's side; the drain queues the node again (Env::drain). The exception
// leaves unchanged, except while a search that ended by an exception takes
// the model back (Env::callbackFailureLeavesUndefined): the node then settles
// by `fallback` (its outputs undefined) and the way back goes on.
template <typename Body, typename Fallback>
auto retryAfterFailure(Composite& node, bool& rebuildDue, bool constructed, Body&& body, Fallback&& fallback)
    -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        rebuildDue = true;
        if (constructed && node.env != nullptr && node.env->callbackFailureLeavesUndefined) return fallback();
        throw;
    }
}

}  // namespace Nevora_Impl
