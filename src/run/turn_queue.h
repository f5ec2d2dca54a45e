// Turns at one resource, one holder at a time, in arrival order: how calls
// wait for the warm engine, which takes one call at a time.
//
// A caller that finds the resource busy waits in line until the holder
// before it releases, its own context ends (its deadline passes or its
// caller hangs up), or the queue is closed; a line already `bound` long is
// not joined at all. A waiter costs one eventfd while it waits.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>

#include "base/context.h"

namespace brintel::run {

class TurnQueue {
 public:
  explicit TurnQueue(size_t bound) : bound_(bound) {}
  TurnQueue(const TurnQueue&) = delete;
  TurnQueue& operator=(const TurnQueue&) = delete;

  enum class Outcome {
    kTaken,   // the caller holds the turn and must Release it
    kFull,    // the line was full: the caller did not wait
    kDone,    // the caller's context ended while it waited
    kClosed,  // the queue was closed, before or while it waited
  };
  Outcome Take(const Context& ctx);
  // Passes the turn to the next waiter still in line, or frees it.
  void Release();
  // Sends every waiter away and refuses all later callers; the holder keeps
  // its turn until it releases.
  void Close();

  size_t waiting() const;
  bool held() const;

 private:
  struct waiter;
  void wake(waiter* w);

  const size_t bound_;
  mutable std::mutex mu_;
  bool busy_ = false;
  bool closed_ = false;
  std::deque<waiter*> line_;
};

}  // namespace brintel::run
