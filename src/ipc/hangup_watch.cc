#include "ipc/hangup_watch.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace brintel::ipc {
namespace {

// The watched connections. A token pairs the descriptor with a serial number,
// so an event fetched just before a connection was unwatched (and its number
// reused by a new connection) cancels nothing.
class watcher {
 public:
  static watcher* Get() {
    static watcher* w = start();  // lives until the process ends
    return w;
  }

  uint64_t Add(int fd, const Context& ctx) {
    std::lock_guard<std::mutex> lock(mu_);
    const uint64_t token = (++serial_ << 32) | static_cast<uint32_t>(fd);
    // Only hang-ups and errors are reported; one-shot, so a closed peer does
    // not wake us again while its request winds down.
    epoll_event ev{};
    ev.events = EPOLLONESHOT;
    ev.data.u64 = token;
    if (epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev) != 0) return 0;
    watched_.emplace(fd, entry{token, ctx});
    return token;
  }

  void Remove(int fd, uint64_t token) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = watched_.find(fd);
    if (it == watched_.end() || it->second.token != token) return;
    epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, nullptr);
    watched_.erase(it);
  }

 private:
  struct entry {
    uint64_t token;
    Context ctx;
  };

  static watcher* start() {
    int epfd = epoll_create1(EPOLL_CLOEXEC);
    if (epfd < 0) return nullptr;
    auto* w = new watcher(epfd);
    try {
      std::thread([w] { w->loop(); }).detach();
    } catch (...) {  // no thread to be had: requests are not watched
      close(epfd);
      delete w;
      return nullptr;
    }
    return w;
  }

  explicit watcher(int epfd) : epfd_(epfd) {}

  void loop() {
    epoll_event events[64];
    for (;;) {
      const int n = epoll_wait(epfd_, events, 64, -1);
      for (int i = 0; i < n; ++i) {
        const uint64_t token = events[i].data.u64;
        const int fd = static_cast<int>(static_cast<uint32_t>(token));
        std::optional<Context> hung;
        {
          std::lock_guard<std::mutex> lock(mu_);
          auto it = watched_.find(fd);
          if (it == watched_.end() || it->second.token != token) continue;
          hung = it->second.ctx;
        }
        hung->Cancel();
      }
    }
  }

  const int epfd_;
  std::mutex mu_;
  uint64_t serial_ = 0;
  std::unordered_map<int, entry> watched_;
};

}  // namespace

Error StartHangupWatcher() {
  if (watcher::Get() == nullptr) return Error::New("cannot start the hang-up watcher");
  return Error();
}

HangupWatch::HangupWatch(int fd, const Context& ctx) : fd_(fd) {
  if (watcher* w = watcher::Get()) token_ = w->Add(fd, ctx);
}

HangupWatch::~HangupWatch() {
  if (token_ != 0) watcher::Get()->Remove(fd_, token_);
}

}  // namespace brintel::ipc
