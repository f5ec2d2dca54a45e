/*
 * Queues calls per database key and hands a key directly from one holder to the next. Wait takes a
 * free key by inserting it in held_, or else queues a waiter on its own stack and polls its
 * eventfd along with the context. The Turn it returns calls release when destroyed, which wakes
 * the front waiter. mu_ guards held_, the queues and the granted flags.
 */
#include "app/database_turns.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "base/text.h"

namespace brintel::app {

std::string databaseTurns::Key(std::string_view database) {
  if (database.empty() || database == ":memory:") return std::string();
  if (database.front() == '/') return text::CleanPath(database);
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return text::CleanPath(database);
  return text::Join({cwd, database});
}

Result<databaseTurns::Turn> databaseTurns::Wait(const Context& ctx, const std::string& key) {
  if (key.empty()) return Turn();
  waiter self;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto [it, fresh] = held_.try_emplace(key);
    if (fresh) return Turn(this, key);
    self.efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (self.efd < 0) return Error::FromErrno(errno, "eventfd");
    it->second.waiting.push_back(&self);
  }
  for (;;) {
    pollfd fds[2] = {{self.efd, POLLIN, 0}, {ctx.fd(), POLLIN, 0}};
    poll(fds, 2, ctx.PollTimeoutMs());
    std::lock_guard<std::mutex> lock(mu_);
    // Tested before the context: a turn granted just as ctx ends must still be taken, or the key
    // would stay held by nobody.
    if (self.granted) {
      close(self.efd);
      return Turn(this, key);
    }
    if (Error err = ctx.Err()) {
      auto& waiting = held_[key].waiting;
      // Not granted means still queued, since release pops and grants under one lock; a pointer
      // left behind would dangle once this frame ends.
      waiting.erase(std::find(waiting.begin(), waiting.end(), &self));
      close(self.efd);
      return err;
    }
  }
}

size_t databaseTurns::Calls(const std::string& key) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = held_.find(key);
  return it == held_.end() ? 0 : 1 + it->second.waiting.size();
}

void databaseTurns::release(const std::string& key) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = held_.find(key);
  if (it == held_.end()) return;
  auto& waiting = it->second.waiting;
  if (waiting.empty()) {
    held_.erase(it);
    return;
  }
  // The entry stays in held_ during the handover, so a call arriving next queues instead of taking
  // the key.
  waiter* next = waiting.front();
  waiting.pop_front();
  next->granted = true;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(next->efd, &one, sizeof one);
}

}  // namespace brintel::app
