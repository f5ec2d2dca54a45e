/*
 * Lets calls in through a turn queue and keeps the running ones' shares of one budget in step.
 * Enter takes a turn, makes the pipe and picks a share; destroying the Place undoes this through
 * leave. A background thread evens out shares that were given from the free part. The list of
 * running calls, their shares and the balancing deadline are guarded by mu_.
 */
#include "run/admission.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "base/logger.h"
#include "zygote_protocol.h"

namespace brintel::run {

// Whole mebibytes are written as such, anything else in bytes, so no size is rounded: 2097152
// gives "2MiB", 1000 gives "1000B".
std::vector<zygote_wire::Setting> SettingsOf(const Share& share) {
  constexpr uint64_t kMiB = 1 << 20;
  auto size = [](uint64_t bytes) {
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + "MiB" : std::to_string(bytes) + "B";
  };
  return {
      {"memory_limit", size(share.memory)},
      {"threads", std::to_string(share.threads)},
      {"max_temp_directory_size", size(share.temp_space)},
  };
}

Admission::Admission(Budget budget, std::chrono::milliseconds rebalance_delay)
    : budget_(budget),
      rebalance_delay_(rebalance_delay),
      turns_(std::numeric_limits<size_t>::max(), std::max<uint64_t>(1, budget.max_calls)),
      balancer_([this] { balanceLater(); }) {}

Admission::~Admission() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  balancer_.join();
}

void Admission::balanceLater() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    // The deadline is read again after each wake-up, so an early or spurious one only repeats the
    // wait.
    if (!balance_at_) {
      changed_.wait(lock);
    } else if (changed_.wait_until(lock, *balance_at_) == std::cv_status::timeout) {
      balance_at_.reset();
      divide();
    }
  }
}

size_t Admission::running() const {
  std::lock_guard<std::mutex> lock(mu_);
  return running_.size();
}

Result<std::unique_ptr<Admission::Place>> Admission::Enter(const Context& ctx) {
  auto onWait = [this](size_t ahead) {
    Log("brintel: a call waits for one of " + std::to_string(budget_.max_calls) +
        " running places (" + std::to_string(ahead) + " ahead of it)");
  };
  switch (turns_.Take(ctx, onWait)) {
    case TurnQueue::Outcome::kTaken:
      break;
    case TurnQueue::Outcome::kDone:
      return ctx.Err();
    case TurnQueue::Outcome::kFull:
    case TurnQueue::Outcome::kClosed:
      return Error::New("cannot wait for a running place");
  }
  std::unique_ptr<Place> place(new Place());
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    // errno is saved before Release can change it. The turn is given back by hand because owner_
    // is still null, so ~Place does not call leave.
    const int e = errno;
    turns_.Release();
    return Error::FromErrno(e, "pipe");
  }
  place->read_ = process::Fd(fds[0]);
  place->write_ = process::Fd(fds[1]);
  // A program that stops reading never holds up the service: an update
  // that does not fit is dropped, and a later whole one replaces it.
  fcntl(place->write_.get(), F_SETFL, O_NONBLOCK);
  place->owner_ = shared_from_this();
  std::lock_guard<std::mutex> lock(mu_);
  Share taken;
  for (const Place* p : running_) {
    taken.memory += p->share_.memory;
    taken.threads += p->share_.threads;
    taken.temp_space += p->share_.temp_space;
  }
  running_.push_back(place.get());
  // taken was summed before the newcomer joined the list, while the count includes it.
  if (std::optional<Share> own = NewcomerShare(budget_, taken, running_.size())) {
    place->share_ = *own;
    // No balancing is due if the newcomer already holds its balanced share. A deadline already set
    // is kept, so steady arrivals cannot push it back.
    if (*own != SplitBudget(budget_, running_.size()).back() && !balance_at_) {
      balance_at_ = std::chrono::steady_clock::now() + rebalance_delay_;
      changed_.notify_all();
    }
  } else {
    divide();
  }
  return place;
}

// The place leaves the list before its turn is released, so a waiting call cannot enter while the
// old one still counts.
void Admission::leave(Place* place) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::erase(running_, place);
    divide();
  }
  turns_.Release();
}

void Admission::divide() {
  if (running_.empty()) return;
  const std::vector<Share> shares = SplitBudget(budget_, running_.size());
  for (size_t i = 0; i < running_.size(); ++i) tell(*running_[i], shares[i]);
}

// Needs mu_ held. A share whose memory is 0 marks a call not yet given one: its share is only
// recorded, nothing is sent.
void Admission::tell(Place& p, const Share& share) {
  if (p.share_ == share) return;
  // A call that is only starting learns its share from its settings.
  const bool told_before = p.share_.memory != 0;
  p.share_ = share;
  if (!told_before) return;
  std::string update;
  zygote_wire::EncodeSettings(SettingsOf(share), &update);
  update += "\n";
  if (write(p.write_.get(), update.data(), update.size()) < 0) {
    // A full channel: the program is behind and reads a later share.
  }
}

Admission::Place::~Place() {
  if (owner_) owner_->leave(this);
}

std::vector<zygote_wire::Setting> Admission::Place::settings() const {
  std::lock_guard<std::mutex> lock(owner_->mu_);
  return SettingsOf(share_);
}

Share Admission::Place::share() const {
  std::lock_guard<std::mutex> lock(owner_->mu_);
  return share_;
}

}  // namespace brintel::run
