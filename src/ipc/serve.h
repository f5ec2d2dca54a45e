// The request loop of one connection.
#pragma once

#include "base/context.h"
#include "base/error.h"
#include "ipc/dispatcher.h"

namespace brintel::ipc {

// Reads request frames from `fd` one after another, answers each through
// `dispatchOne` and writes the answer before reading the next frame.
// Envelopes whose type is not "req" are skipped unanswered. Returns no error
// when the peer closes the stream cleanly; otherwise the context's error
// (checked between requests), "ipc serve: read: ..." or "ipc serve: write: ...".
// Each request's context is cancelled when the peer hangs up (closes) while
// the request runs; a peer that only shut down its writing side still gets
// its answer. An answer too large for one frame is replaced by an "err" answer carrying
// ErrFrameTooLarge's message, and the loop goes on.
brintel::Error Serve(const Context& ctx, int fd, const Dispatcher& d);

// Logs that the answer to `req` did not fit a frame and an error answer was
// sent instead (also used by handlers that know this before building it).
void LogOversizedAnswer(const Envelope& req);

}  // namespace brintel::ipc
