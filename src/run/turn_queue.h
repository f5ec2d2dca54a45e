// Turns at one resource, a fixed number of holders at a time, in arrival
// order: how calls wait for the warm engine, which takes one call at a time,
// and for a place among the calls that may run at once.
//
// A caller that finds every turn held waits in line until a holder
// releases and those before it have been served, its own context ends (its deadline passes or its
// caller hangs up), or the queue is closed; a line already `bound` long is
// not joined at all. A waiter costs one eventfd while it waits.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "base/context.h"

namespace brintel::run {

class TurnQueue {
 public:
  explicit TurnQueue(size_t bound, size_t holders = 1) : bound_(bound), holders_(holders) {}
  TurnQueue(const TurnQueue&) = delete;
  TurnQueue& operator=(const TurnQueue&) = delete;

  enum class Outcome {
    kTaken,   // the caller holds the turn and must Release it
    kFull,    // the line was full: the caller did not wait
    kDone,    // the caller's context ended while it waited
    kClosed,  // the queue was closed, before or while it waited
  };
  // `on_wait`, when given, is called (with the number ahead of the caller)
  // once the caller has joined the line.
  Outcome Take(const Context& ctx, const std::function<void(size_t ahead)>& on_wait = nullptr);
  // Passes the turn to the next waiter in line, or frees it.
  void Release();
  // Sends every waiter away and refuses all later callers; the holder keeps
  // its turn until it releases.
  void Close();

  size_t waiting() const;
  bool held() const;  // every turn is held

 private:
  struct waiter;
  void wake(waiter* w);

  const size_t bound_;
  const size_t holders_;
  mutable std::mutex mu_;
  size_t held_ = 0;
  bool closed_ = false;
  std::deque<waiter*> line_;
};

}  // namespace brintel::run
