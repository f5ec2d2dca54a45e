#include "app/hangup.h"

#include <pthread.h>

#include <csignal>
#include <memory>
#include <new>

namespace brintel::app {
namespace {

struct watch {
  sigset_t set;
  std::function<void()> onHangup;
};

void* waitForHangups(void* arg) {
  std::unique_ptr<watch> w(static_cast<watch*>(arg));
  for (;;) {
    int sig = 0;
    if (sigwait(&w->set, &sig) == 0) w->onHangup();
  }
  return nullptr;
}

}  // namespace

Error WatchHangup(std::function<void()> onHangup) {
  sigset_t hup;
  sigemptyset(&hup);
  sigaddset(&hup, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &hup, nullptr);
  auto* w = new (std::nothrow) watch{hup, std::move(onHangup)};
  // The watcher starts with every signal blocked: SIGINT and SIGTERM are
  // for the shutdown watcher, whenever that starts.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_t thread;
  const int rc = w ? pthread_create(&thread, nullptr, waitForHangups, w) : ENOMEM;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (rc != 0) {
    delete w;
    return Error::FromErrno(rc, "start SIGHUP watcher");
  }
  pthread_detach(thread);
  return Error();
}

}  // namespace brintel::app
