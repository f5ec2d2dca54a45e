/*
 * Counts SIGINTs and hands the first two to the connection set as target. The handler can run at
 * any moment, so it shares only two atomics with the rest of the program.
 */
#include "session/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace shell {
namespace {

std::atomic<duckdb_connection> target{nullptr};
std::atomic<int> interrupts{0};

void OnInterrupt(int) {
  // fetch_add returns the count before this signal, so the third sees 2 + 1. _exit may be called
  // in a signal handler, unlike exit.
  if (interrupts.fetch_add(1) + 1 >= 3) _exit(1);
  // The engine's interrupt only sets a flag its threads poll.
  if (duckdb_connection conn = target.load()) duckdb_interrupt(conn);
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGTERM, SIG_DFL);
  // A blocked signal mask is inherited from the parent process, and the handler would then not
  // run.
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGINT);
  sigaddset(&unblock, SIGTERM);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

void SetInterruptTarget(duckdb_connection connection) { target.store(connection); }

bool InterruptReceived() { return interrupts.load() > 0; }

void ClearInterrupt() { interrupts.store(0); }

}  // namespace shell
