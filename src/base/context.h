// Context: cancellation plus an optional deadline, derived from a parent.
//
// A context becomes done once: when it (or an ancestor) is cancelled, or when
// its deadline passes. Waiting code polls fd() together with its own
// descriptors and uses PollTimeoutMs() as the poll timeout; fd() becomes
// readable on cancellation, the deadline is observed through the timeout.
//
// Whoever derives a context releases it with Cancel() when its operation
// ends; CancelOnExit does that for a scope.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "base/error.h"

namespace brintel {

// "context canceled" and "context deadline exceeded".
extern const Error ErrCanceled;
extern const Error ErrDeadlineExceeded;

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // The root that is never done.
  static Context Background();

  Context WithCancel() const;
  Context WithDeadline(Clock::time_point deadline) const;
  Context WithTimeout(Clock::duration timeout) const;

  // Marks this context and its descendants done with ErrCanceled (no effect
  // when already done). Safe from any thread.
  void Cancel() const;

  bool Done() const { return static_cast<bool>(Err()); }
  // No error while live; ErrCanceled or ErrDeadlineExceeded once done.
  Error Err() const;
  // Readable once the context is cancelled; -1 for Background.
  int fd() const;
  std::optional<Clock::time_point> Deadline() const;
  // Milliseconds until the deadline, rounded up and at most `cap_ms` when
  // cap_ms >= 0; -1 (wait forever) when there is neither deadline nor cap.
  int PollTimeoutMs(int cap_ms = -1) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

// Releases a derived context when the scope ends.
class CancelOnExit {
 public:
  explicit CancelOnExit(Context ctx) : ctx_(std::move(ctx)) {}
  ~CancelOnExit() { ctx_.Cancel(); }
  CancelOnExit(const CancelOnExit&) = delete;
  CancelOnExit& operator=(const CancelOnExit&) = delete;

 private:
  Context ctx_;
};

}  // namespace brintel
