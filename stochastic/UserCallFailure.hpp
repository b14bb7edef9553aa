#pragma once

#include "core/Composite.hpp"
#include "core/Env.hpp"

namespace Nevora_Impl {

// One update of a node that calls user code. When the body throws (the user's
// error, a result that does not convert, a result of the wrong size), the
// node sets `rebuildDue` and, once constructed, queues itself again, so that
// the next drain brings it up to date with a full call instead of trusting
// state that the failed call may have left half-updated on the user's side.
// The exception leaves unchanged.
template <typename Body>
auto retryAfterFailure(Composite& node, bool& rebuildDue, bool constructed, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        rebuildDue = true;
        if (constructed && node.env != nullptr) node.env->schedule(node.index);
        throw;
    }
}

}  // namespace Nevora_Impl
