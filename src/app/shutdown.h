// The shutdown context: done at the first SIGINT or SIGTERM.
#pragma once

#include "base/context.h"
#include "base/result.h"

namespace brintel::app {

// Blocks SIGINT and SIGTERM in the calling thread (and so in every thread it
// starts later) and starts a thread that cancels the returned context when
// either arrives. Later signals stay blocked and have no effect. Call it
// before starting any other thread that should not receive those signals.
// Fails only when the thread cannot be started.
Result<Context> ShutdownContext();

}  // namespace brintel::app
