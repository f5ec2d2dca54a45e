#include "app/shutdown.h"

#include <csignal>
#include <thread>

namespace brintel::app {

Context ShutdownContext() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  Context ctx = Context::Background().WithCancel();
  std::thread([set, ctx] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    ctx.Cancel();
  }).detach();
  return ctx;
}

}  // namespace brintel::app
