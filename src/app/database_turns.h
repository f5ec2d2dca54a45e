// Calls that name the same database file take turns.
//
// A DuckDB program opening a database file read-write takes an exclusive lock
// on it, so two overlapping calls on one file would have the second fail with
// "Could not set lock on file". The service runs such calls one at a time per
// file instead, in the order they arrived, each waiting at most until its own
// context is done. In-memory databases never wait.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/context.h"
#include "base/result.h"

namespace brintel::app {

class databaseTurns {
 public:
  class Turn;

  // The key under which calls on `database` take turns: the path cleaned
  // lexically and made absolute against the working directory; empty (no
  // turn needed) for ":memory:" and an empty name.
  static std::string Key(std::string_view database);

  // Waits until every earlier call on `key` has finished, or until `ctx` is
  // done (its error is returned, and the waiter leaves the queue). An empty
  // key returns at once.
  Result<Turn> Wait(const Context& ctx, const std::string& key);

  // The calls on `key` now: the one holding its turn and those waiting.
  size_t Calls(const std::string& key);

 private:
  struct waiter {
    int efd = -1;  // written when the turn is handed over
    bool granted = false;
  };
  struct queue {
    std::deque<waiter*> waiting;  // the holder is not in it
  };
  void release(const std::string& key);

  std::mutex mu_;
  std::unordered_map<std::string, queue> held_;  // a key is present while some call holds it
};

// Holds a call's turn; ending it hands the turn to the next waiter.
class databaseTurns::Turn {
 public:
  Turn() = default;
  Turn(databaseTurns* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
  Turn(Turn&& other) noexcept : owner_(other.owner_), key_(std::move(other.key_)) {
    other.owner_ = nullptr;
  }
  Turn& operator=(Turn&&) = delete;
  Turn(const Turn&) = delete;
  ~Turn() {
    if (owner_ != nullptr) owner_->release(key_);
  }

 private:
  databaseTurns* owner_ = nullptr;
  std::string key_;
};

}  // namespace brintel::app
