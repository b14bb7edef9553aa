#pragma once

#include "core/Composite.hpp"
#include "core/Env.hpp"

namespace Nevora_Impl {

// One update of a node that calls user code. When the body throws (the user's
// error, a result that does not convert, a result of the wrong size), the
// node sets `rebuildDue`, so that its next update is a full call instead of
// trusting state that the failed call may have left half-updated on the
// user's side, and keeps what it had. Within a run of the update queue the
// run is first finished for the other nodes, this one waiting in the queue
// for the next (Env::finishRunAfterFailure); a node that fails while the run
// is being finished returns what it had (`keep`), as the first failure is
// the one that leaves. Outside a run (construction) the failure leaves at
// once. While a search that ended by an exception takes the model back
// (Env::callbackFailureLeavesUndefined) the node settles by `fallback`
// instead (its outputs undefined) and the way back goes on.
template <typename Body, typename Fallback, typename Keep>
auto retryAfterFailure(Composite& node, bool& rebuildDue, bool constructed, Body&& body, Fallback&& fallback,
                       Keep&& keep) -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        rebuildDue = true;
        Env* env = node.env;
        if (!constructed || env == nullptr || env->draining == Env::Draining::no) throw;
        if (env->callbackFailureLeavesUndefined) return fallback();
        if (env->finishingAfterFailure) {
            env->failedInRun.push_back(node.index);
            return keep();
        }
        env->finishRunAfterFailure(node.index);
        throw;
    }
}

}  // namespace Nevora_Impl
