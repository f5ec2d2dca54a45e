// brintel: the DuckDB command-line program as a set of named methods on a
// Unix-domain socket, for the host daemon that starts it.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/methods.h"
#include "app/options.h"
#include "app/server.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "base/logger.h"
#include "ipc/dispatcher.h"

namespace brintel::app {
namespace {

int Main(int argc, char** argv) {
  // A peer that goes away must fail a write, never end the process.
  std::signal(SIGPIPE, SIG_IGN);

  const std::string program = argc > 0 ? argv[0] : "brintel";
  auto parsed = ParseOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (parsed.kind == ParseOutcome::kHelp) {
    std::fputs(Usage(program).c_str(), stderr);
    return 0;
  }
  if (parsed.kind == ParseOutcome::kError) {
    std::fprintf(stderr, "%s\n%s", parsed.message.c_str(), Usage(program).c_str());
    return 2;
  }
  const Options& opts = parsed.options;
  if (opts.socket.empty()) Fatal("brintel: --socket is required (the vantle daemon supplies it)");

  // Signals are taken over before staging: a stop during a download, an
  // unpack or an install step then ends start-up cleanly (child killed,
  // download removed, one fatal line) instead of killing the process midway.
  Result<Context> shutdown = ShutdownContext();
  if (!shutdown) Fatal("brintel: " + shutdown.error().message());

  Result<Backend> started = StartBackend(opts.manifest, *shutdown);
  if (!started) Fatal("brintel: " + started.error().message());

  // Connection threads are never awaited and may still be answering after
  // serve returns, so the dispatcher lives until the process ends.
  auto* dispatcher = new ipc::Dispatcher(ipc::NewDispatcher());
  registerHandlers(*dispatcher, started->runner, started->version);

  if (Error err = serve(*shutdown, opts.socket, *dispatcher)) {
    Fatal("brintel: serve: " + err.message());
  }
  // Requests still running get no answer, but their children do not outlive us.
  started->Stop();
  return 0;
}

}  // namespace
}  // namespace brintel::app

int main(int argc, char** argv) {
  int status = 1;
  // Failures are values throughout; an exception here (memory exhausted in a
  // library call) still ends the service with one fatal line, not an abort.
  try {
    status = brintel::app::Main(argc, argv);
  } catch (const std::exception& e) {
    brintel::Fatal(std::string("brintel: ") + e.what());
  } catch (...) {
    brintel::Fatal("brintel: unexpected exception");
  }
  // Connection threads are not awaited: end without running destructors
  // under their feet.
  std::fflush(stderr);
  _exit(status);
}
