// SIGHUP as "read your files again": a thread that runs a callback at each
// one, instead of the default of ending the process.
#pragma once

#include <functional>

#include "base/error.h"

namespace brintel::app {

// Blocks SIGHUP in the calling thread (and so in every thread it starts
// later) and starts a thread, which receives no other signal, that runs
// `onHangup` at each SIGHUP, one at a time. Call it before starting any
// other thread, as with ShutdownContext. Fails only when the thread cannot
// be started.
Error WatchHangup(std::function<void()> onHangup);

}  // namespace brintel::app
