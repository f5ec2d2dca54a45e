// brintel-mcp: the DuckDB methods as MCP tools on standard input and output,
// for any MCP client that starts it. The same methods, runner and
// provisioning as the socket service, answered in process.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/hangup.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "base/logger.h"
#include "mcp/http/bearer_authorization.h"
#include "mcp/http/http_server.h"
#include "mcp/options.h"
#include "mcp/service.h"
#include "mcp/stdio_server.h"

namespace brintel::mcp {
namespace {

int Main(int argc, char** argv) {
  // A client that goes away must fail a write, never end the process.
  std::signal(SIGPIPE, SIG_IGN);

  const std::string program = argc > 0 ? argv[0] : "brintel-mcp";
  McpParse parsed =
      ParseMcpOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (parsed.kind == FlagOutcome::kHelp) {
    std::fputs(McpUsage(program).c_str(), stderr);
    return 0;
  }
  if (parsed.kind == FlagOutcome::kError) {
    std::fprintf(stderr, "%s\n%s", parsed.message.c_str(), McpUsage(program).c_str());
    return 2;
  }
  const McpOptions& opts = parsed.options;

  // The authorization comes first: its token file is read now, and the
  // SIGHUP watcher that reads it again starts before any other thread.
  std::shared_ptr<http::BearerAuthorization> authorization;
  if (opts.auth.Required()) {
    Result<std::shared_ptr<http::BearerAuthorization>> made =
        http::BearerAuthorization::New(opts.auth, opts.read_write);
    if (!made) Fatal("brintel-mcp: " + made.error().message());
    authorization = *made;
  }
  if (authorization && !opts.auth.token_file.empty()) {
    Error err = app::WatchHangup([authorization, file = opts.auth.token_file] {
      if (Error e = authorization->authorizer().ReloadTokenFile()) {
        Log("brintel-mcp: SIGHUP: the token file was not read again, its tokens stay: " +
            e.message());
      } else {
        Log("brintel-mcp: SIGHUP: read the token file " + file + " again");
      }
    });
    if (err) Fatal("brintel-mcp: " + err.message());
  }

  // Signals are taken over before staging, as in the service: a stop during
  // start-up ends it cleanly.
  Result<Context> shutdown = app::ShutdownContext();
  if (!shutdown) Fatal("brintel-mcp: " + shutdown.error().message());
  Result<app::ConfineRequest> confine = ConfineRequestOf(opts);
  if (!confine) Fatal("brintel-mcp: " + confine.error().message());
  Result<app::Backend> started =
      app::StartBackend(opts.manifest, *shutdown, &*confine, opts.budget);
  if (!started) Fatal("brintel-mcp: " + started.error().message());

  Mode mode{opts.database, opts.read_write};
  if (confine->on) {
    mode.confined = true;
    mode.read = confine->read;
    mode.write = confine->write;
    mode.network = confine->network;
  }
  ServerConfig config{std::move(mode), static_cast<size_t>(opts.max_chars), started->version};
  const std::string mode_text = std::string(opts.read_write ? "read-write" : "read-only") +
                                ", database " +
                                (opts.database.empty() ? std::string(":memory:") : opts.database);
  // Call threads are awaited only for a while, so what they share lives
  // until the process ends.
  auto* service = new Service(started->runner, std::move(config));
  if (opts.http.listen.empty()) {
    Log("brintel-mcp: serving MCP on standard input, " + mode_text);
    StdioServer(*service).Serve(*shutdown, STDIN_FILENO, STDOUT_FILENO);
  } else {
    Result<http::ListenAddress> address = http::ParseListenAddress(opts.http.listen);
    if (!address) Fatal("brintel-mcp: " + address.error().message());
    http::HttpConfig hc;
    hc.address = *address;
    hc.allow_origins = opts.http.allow_origins;
    hc.tls_cert = opts.http.tls_cert;
    hc.tls_key = opts.http.tls_key;
    hc.behind_proxy = opts.http.behind_proxy;
    hc.max_sessions = static_cast<size_t>(opts.http.max_sessions);
    hc.session_idle = opts.http.session_idle;
    hc.authorization = authorization;  // null: only a loopback --listen starts
    // Connection threads are not awaited either: the server lives on too.
    auto* server = new http::HttpServer(*service, std::move(hc), *shutdown);
    if (Error err = server->Open()) {
      started->Stop();
      Fatal("brintel-mcp: " + err.message());
    }
    Log("brintel-mcp: " + server->Describe() + ", " + mode_text);
    if (authorization) {
      // The keys are fetched beside the serving, so that the first token
      // rarely waits for them; a failure is tried again when one needs them.
      std::thread([authorization] {
        if (Error err = authorization->authorizer().Prefetch()) {
          Log("brintel-mcp: authorization server keys not fetched yet: " + err.message());
        }
      }).detach();
    }
    server->Serve();
  }
  // Calls still running were cancelled; nothing they started outlives us.
  started->Stop();
  return 0;
}

}  // namespace
}  // namespace brintel::mcp

int main(int argc, char** argv) {
  int status = 1;
  try {
    status = brintel::mcp::Main(argc, argv);
  } catch (const std::exception& e) {
    brintel::Fatal(std::string("brintel-mcp: ") + e.what());
  } catch (...) {
    brintel::Fatal("brintel-mcp: unexpected exception");
  }
  // Call threads are not awaited past their drain: end without running
  // destructors under their feet.
  std::fflush(stderr);
  _exit(status);
}
