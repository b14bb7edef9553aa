#pragma once

// The seam through which a host program stops a running optimisation call
// (for example on Ctrl-C): the host installs its check for the duration of
// the call, and a call that was asked to stop ends with SearchInterrupted,
// the model holding the best solution found so far.

#include "core/InterruptSeam.hpp"

namespace Nevora {

using Nevora_Impl::InterruptCheck;
using Nevora_Impl::InterruptCheckScope;
using Nevora_Impl::SearchInterrupted;

}  // namespace Nevora
