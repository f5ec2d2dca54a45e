// Admission of running calls and their shares of the service's budget.
//
// At most budget.max_calls programs run at once; a call past that waits in
// arrival order for a place, each only until its context ends (its deadline
// or its caller's hang-up), and says so in one log line. Every admitted
// call holds a share of the budget, and the shares never add up past it:
//   - a call that starts while the reserve (see Reserve) is free takes its
//     share out of what is free, and nobody else's changes: a short call
//     beside long ones costs them nothing;
//   - otherwise, and kRebalanceDelay after a call started out of the free
//     part while it still runs, every running call gets its balanced share
//     (SplitBudget): those already running are told their smaller shares
//     before the new call starts;
//   - when a call ends, the others get their balanced shares at once, which
//     gives back what it held.
// A lone call thus has the whole budget but the reserve.
//
// The share reaches the program through its settings (SettingsOf, given at
// its start) and, while it runs, through its share channel: the read end of
// a pipe the program holds, on whose write end the service sends each new
// share as a whole list of settings (shell/warm/zygote_protocol.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "process/fd.h"
#include "run/budget.h"
#include "run/turn_queue.h"
#include "zygote_protocol.h"

namespace brintel::run {

// How long a call that started out of the free part runs before the shares
// are balanced with it: longer than a small query takes.
inline constexpr std::chrono::milliseconds kRebalanceDelay{100};

class Admission : public std::enable_shared_from_this<Admission> {
 public:
  explicit Admission(Budget budget, std::chrono::milliseconds rebalance_delay = kRebalanceDelay);
  ~Admission();
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;

  // One admitted call; its end frees the place and gives its share back.
  class Place {
   public:
    ~Place();
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    // The share the call starts with, as engine settings.
    std::vector<zygote_wire::Setting> settings() const;
    // The read end of the share channel, for the program.
    int channel() const { return read_.get(); }
    Share share() const;

   private:
    friend class Admission;
    Place() = default;
    std::shared_ptr<Admission> owner_;
    Share share_;  // the last one told; under the owner's mutex
    process::Fd read_, write_;
  };

  // Waits for a place, in arrival order. Fails with the context's error
  // when it ends first, or when no channel can be made.
  Result<std::unique_ptr<Place>> Enter(const Context& ctx);

  const Budget& budget() const { return budget_; }
  size_t running() const;
  size_t waiting() const { return turns_.waiting(); }

 private:
  void leave(Place* place);
  // Gives every running call its balanced share, telling those whose share
  // changed; under mu_.
  void divide();
  void tell(Place& place, const Share& share);
  void balanceLater();  // the thread that balances after kRebalanceDelay

  const Budget budget_;
  const std::chrono::milliseconds rebalance_delay_;
  TurnQueue turns_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Place*> running_;  // in arrival order
  std::optional<std::chrono::steady_clock::time_point> balance_at_;
  bool stopping_ = false;
  std::thread balancer_;
};

// A share as the engine settings that carry it.
std::vector<zygote_wire::Setting> SettingsOf(const Share& share);

}  // namespace brintel::run
