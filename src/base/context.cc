/*
 * Keeps contexts as a tree of shared states. A child owns a reference to its parent, while the
 * parent holds its children weakly, so an abandoned child can go away. Cancelling stores the
 * reason under the state's mutex, writes to its eventfd to wake pollers, then goes on to the
 * children. Deadlines have no timer: Err and PollTimeoutMs compare them with the clock when
 * called.
 */
#include "base/context.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace brintel {

const Error ErrCanceled = Error::New("context canceled");
const Error ErrDeadlineExceeded = Error::New("context deadline exceeded");

struct Context::State {
  std::shared_ptr<State> parent;
  std::optional<Clock::time_point> deadline;  // already the earliest along the chain
  int efd = -1;

  std::mutex mu;
  Error err;  // set once by cancellation
  std::vector<std::weak_ptr<State>> children;

  ~State() {
    if (efd >= 0) close(efd);
  }

  // The first reason stays and later calls return early. The children are moved out under the lock
  // but cancelled after its release, so a parent's mutex is not held while a child's is taken.
  void CancelWith(const Error& why) {
    std::vector<std::weak_ptr<State>> kids;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (err) return;
      err = why;
      kids.swap(children);
    }
    // Nothing here reads the counter back, so the descriptor stays readable. Background has none
    // to write to.
    if (efd >= 0) {
      uint64_t one = 1;
      [[maybe_unused]] ssize_t n = write(efd, &one, sizeof one);
    }
    for (auto& k : kids) {
      if (auto child = k.lock()) child->CancelWith(why);
    }
  }
};

Context Context::Background() {
  static const std::shared_ptr<State> root = std::make_shared<State>();
  return Context(root);
}

// The maximum time point means no deadline of its own; an inherited one still applies.
Context Context::WithCancel() const { return WithDeadline(Clock::time_point::max()); }

Context Context::WithTimeout(Clock::duration timeout) const {
  return WithDeadline(Clock::now() + timeout);
}

Context Context::WithDeadline(Clock::time_point deadline) const {
  auto child = std::make_shared<State>();
  child->parent = s_;
  child->deadline = s_->deadline;
  // A child can only shorten the inherited deadline: asking for 5 s under a parent with 2 s left
  // keeps the 2 s.
  if (deadline != Clock::time_point::max() && (!child->deadline || deadline < *child->deadline)) {
    child->deadline = deadline;
  }
  child->efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  Error inherited;
  {
    // Checking `err` and adding the child under one lock leaves no gap: a cancellation either came
    // first and is inherited, or finds the child in the list.
    std::lock_guard<std::mutex> lock(s_->mu);
    if (s_->err) {
      inherited = s_->err;
    } else {
      auto& kids = s_->children;
      // Without this sweep, the list of a long-lived parent would keep an entry for each child
      // dropped without Cancel.
      kids.erase(std::remove_if(kids.begin(), kids.end(), [](auto& w) { return w.expired(); }),
                 kids.end());
      kids.push_back(child);
    }
  }
  if (inherited) child->CancelWith(inherited);
  return Context(child);
}

void Context::Cancel() const {
  if (!s_->parent) return;  // Background is never done
  // Past its deadline a context is already done for that reason.
  const bool expired = s_->deadline && Clock::now() >= *s_->deadline;
  s_->CancelWith(expired ? ErrDeadlineExceeded : ErrCanceled);
  // Released: the parent no longer needs to reach us.
  {
    std::lock_guard<std::mutex> lock(s_->parent->mu);
    auto& kids = s_->parent->children;
    kids.erase(std::remove_if(kids.begin(), kids.end(),
                              [this](auto& w) {
                                auto p = w.lock();
                                return !p || p == s_;
                              }),
               kids.end());
  }
}

Error Context::Err() const {
  {
    std::lock_guard<std::mutex> lock(s_->mu);
    if (s_->err) return s_->err;
  }
  if (s_->deadline && Clock::now() >= *s_->deadline) return ErrDeadlineExceeded;
  return Error();
}

int Context::fd() const { return s_->efd; }

std::optional<Context::Clock::time_point> Context::Deadline() const { return s_->deadline; }

int Context::PollTimeoutMs(int cap_ms) const {
  if (!s_->deadline) return cap_ms;
  auto left = *s_->deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // Rounding up matters near the end: 0.4 ms left gives 1, where 0 would make the caller poll in a
  // busy loop.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  if (cap_ms >= 0 && ms > cap_ms) return cap_ms;
  return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}

}  // namespace brintel
