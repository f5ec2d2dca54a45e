// Admission of running calls and their shares of the service's budget.
//
// At most budget.max_calls programs run at once; a call past that waits in
// arrival order for a place, each only until its context ends (its deadline
// or its caller's hang-up), and says so in one log line. Every admitted
// call holds a share of the budget (SplitBudget over the calls running):
// a lone call has all of it, and each admission or end divides it anew.
//
// The share reaches the program through its settings (SettingsOf, given at
// its start) and, while it runs, through its share channel: the read end of
// a pipe the program holds, on whose write end the service sends each new
// share as a whole list of settings (shell/warm/zygote_protocol.h). Before
// a new call starts, the calls already running are told their smaller
// shares; when a call ends, the rest are told their larger ones.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "process/fd.h"
#include "run/budget.h"
#include "run/turn_queue.h"
#include "zygote_protocol.h"

namespace brintel::run {

class Admission : public std::enable_shared_from_this<Admission> {
 public:
  explicit Admission(Budget budget);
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
  // Gives every running call its share of the moment, telling those whose
  // share changed; under mu_.
  void divide();

  const Budget budget_;
  TurnQueue turns_;
  mutable std::mutex mu_;
  std::vector<Place*> running_;  // in arrival order
};

// A share as the engine settings that carry it.
std::vector<zygote_wire::Setting> SettingsOf(const Share& share);

}  // namespace brintel::run
