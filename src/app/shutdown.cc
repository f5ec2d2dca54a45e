/*
 * Turns the first SIGINT or SIGTERM into a cancelled context by parking a detached thread in
 * sigwait on a set blocked beforehand.
 */
#include "app/shutdown.h"

#include <pthread.h>

#include <csignal>
#include <memory>
#include <new>

namespace brintel::app {
namespace {

struct watch {
  sigset_t set;
  Context ctx;
};

void* waitForSignal(void* arg) {
  std::unique_ptr<watch> w(static_cast<watch*>(arg));
  int sig = 0;
  while (sigwait(&w->set, &sig) != 0) {
  }
  w->ctx.Cancel();
  return nullptr;
}

}  // namespace

Result<Context> ShutdownContext() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Must come before pthread_create: the watcher inherits this mask, and sigwait needs the signals
  // blocked, or their default action would end the process.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  Context ctx = Context::Background().WithCancel();
  auto* w = new (std::nothrow) watch{set, ctx};
  pthread_t thread;
  const int rc = w ? pthread_create(&thread, nullptr, waitForSignal, w) : ENOMEM;
  if (rc != 0) {
    delete w;
    return Error::FromErrno(rc, "start signal watcher");
  }
  pthread_detach(thread);
  return ctx;
}

}  // namespace brintel::app
