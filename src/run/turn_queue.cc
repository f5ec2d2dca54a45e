/*
 * Hands out a fixed number of turns in arrival order. Take gets a free turn at once, or puts a
 * waiter from its own stack in the line and polls that waiter's eventfd; Release and Close answer
 * waiters under the mutex. Each kTaken must be matched by one Release.
 */
#include "run/turn_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "process/fd.h"

namespace brintel::run {

struct TurnQueue::waiter {
  process::Fd ready;  // readable once the waiter has been answered
  Outcome outcome = Outcome::kDone;
  bool answered = false;
};

// Called with mu_ held: Take needs the lock before it can return, so the waiter outlives this
// write.
void TurnQueue::wake(waiter* w) {
  w->answered = true;
  uint64_t one = 1;
  if (write(w->ready.get(), &one, sizeof one) < 0) {
    // A fresh eventfd cannot overflow.
  }
}

TurnQueue::Outcome TurnQueue::Take(const Context& ctx,
                                   const std::function<void(size_t ahead)>& on_wait) {
  waiter w;
  size_t ahead = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return Outcome::kClosed;
    if (held_ < holders_) {
      ++held_;
      return Outcome::kTaken;
    }
    if (line_.size() >= bound_) return Outcome::kFull;
    w.ready = process::Fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // Without a descriptor to wait on, the caller goes elsewhere.
    if (!w.ready.open()) return Outcome::kFull;
    ahead = line_.size();
    line_.push_back(&w);
  }
  if (on_wait) on_wait(ahead);
  for (;;) {
    pollfd fds[2] = {{w.ready.get(), POLLIN, 0}, {ctx.fd(), POLLIN, 0}};
    const int n = poll(fds, ctx.fd() >= 0 ? 2 : 1, ctx.PollTimeoutMs());
    if (n < 0 && errno != EINTR) break;
    if (fds[0].revents || ctx.Done()) break;
  }
  std::unique_lock<std::mutex> lock(mu_);
  // The answer decides, not what ended the poll: a turn may be handed over just after the context
  // ended.
  if (w.answered) {
    if (w.outcome != Outcome::kTaken || !ctx.Done()) return w.outcome;
    // The turn came as the context ended: it goes to the next in line.
    lock.unlock();
    Release();
    return Outcome::kDone;
  }
  // Unanswered means still in line, so the pointer must be removed before w goes out of scope.
  line_.erase(std::find(line_.begin(), line_.end(), &w));
  return Outcome::kDone;
}

void TurnQueue::Release() {
  std::lock_guard<std::mutex> lock(mu_);
  if (line_.empty()) {
    --held_;
    return;
  }
  // The turn changes hands, so held_ stays: with one holder and two waiting, it remains 1 and one
  // still waits. No newcomer can slip in between.
  waiter* next = line_.front();
  line_.pop_front();
  next->outcome = Outcome::kTaken;
  wake(next);
}

void TurnQueue::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  for (waiter* w : line_) {
    w->outcome = Outcome::kClosed;
    wake(w);
  }
  // Later Releases find no line and count held_ down.
  line_.clear();
}

bool TurnQueue::held() const {
  std::lock_guard<std::mutex> lock(mu_);
  return held_ >= holders_;
}

size_t TurnQueue::waiting() const {
  std::lock_guard<std::mutex> lock(mu_);
  return line_.size();
}

}  // namespace brintel::run
