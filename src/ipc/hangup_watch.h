// Cancels a request's context when its caller hangs up while it runs.
//
// One process-wide thread waits on an epoll set holding the connections that
// have a request in progress. A connection reports a hang-up (EPOLLHUP) only
// when its peer has shut down both directions, normally by closing: a peer
// that only shuts down its writing side after sending a request still waits
// for the answer, and keeps its request alive.
#pragma once

#include <cstdint>

#include "base/context.h"

namespace brintel::ipc {

// Starts the watcher thread (and its epoll descriptor) now rather than at
// the first request, so that they belong to the service's idle state. Fails
// when the thread cannot be started; requests are then not watched.
Error StartHangupWatcher();

// Watches `fd` for a hang-up for the lifetime of this object and cancels
// `ctx` when one comes. Without the watcher thread (it could not be started)
// nothing is watched and requests simply run to their end.
class HangupWatch {
 public:
  HangupWatch(int fd, const Context& ctx);
  ~HangupWatch();
  HangupWatch(const HangupWatch&) = delete;
  HangupWatch& operator=(const HangupWatch&) = delete;

 private:
  int fd_;
  uint64_t token_ = 0;  // 0: not watched
};

}  // namespace brintel::ipc
