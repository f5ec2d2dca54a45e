// One MCP session, whatever transport carries it. The transport hands it the
// client's messages one at a time (from any thread) and gives it a sink for
// what it sends: answers, notifications and its own requests to the client,
// each marked with the client request it belongs to, so that HTTP can put it
// on that request's stream and stdio simply writes it out. Lifecycle, ping
// and tools/list are answered at once; each tools/call runs in a thread of
// its own, so a long call never delays another message. Responses to the
// server's own requests (Ask) are routed back to whoever asked.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "mcp/jsonrpc.h"
#include "mcp/service.h"

namespace brintel::mcp {

// The levels of logging/setLevel and notifications/message, least severe
// first.
inline constexpr std::string_view kLogLevels[] = {"debug", "info",     "notice", "warning",
                                                  "error", "critical", "alert",  "emergency"};

// One message the session sends.
struct Outgoing {
  std::string line;     // one JSON-RPC message with its line break
  std::string related;  // the id (as Message holds it) of the client request it
                        // belongs to; empty when it belongs to none
  bool answer = false;  // the answer to `related`: nothing more belongs to it
};
// Called from any thread, one message at a time or concurrently: the
// transport orders and delivers. It must not call back into the session.
using Sink = std::function<void(Outgoing)>;

class Session : public std::enable_shared_from_this<Session> {
 public:
  // Calls hold the session while they run, so it is always shared.
  static std::shared_ptr<Session> Start(Service& service, const Context& parent, Sink sink);

  // Takes one message. A refused one is answered with its error.
  // `may_write` false: a tools/call in it runs read-only whatever the mode
  // (the request's authorization does not extend to writing).
  void Receive(const Message& msg, bool may_write = true);

  // Cancels the running call `id` as notifications/cancelled does: its child
  // is killed and it gets no answer. Unknown ids are ignored.
  void Cancel(const std::string& id);
  // True while the call `id` runs.
  bool Running(const std::string& id) const;

  // Ends the session: every running call is cancelled (no answers), every
  // request of the server's fails with ErrCanceled, nothing more is sent.
  // A done parent context cancels the calls too; the transport still calls
  // End when it leaves the session.
  void End();
  bool Ended() const { return ctx_.Done(); }
  // Waits until no call runs and no answer is being handed to the sink, at
  // most `wait`; false when calls still run.
  bool WaitIdle(std::chrono::nanoseconds wait);

  // Sends a request to the client; `done` gets its result's JSON text, or an
  // error with the client's message, or ErrCanceled when the session ends
  // first. `related`: the client request it is asked for (empty: none).
  // `done` runs on the thread that delivers the response (or ends the
  // session) and must be quick.
  using Reply = std::function<void(Result<std::string>)>;
  void Ask(std::string_view method, std::string_view params, const std::string& related,
           Reply done);
  // Sends a notification (`params` JSON text or empty).
  void Notify(std::string_view method, std::string_view params, const std::string& related);

  // What initialize settled: the revision answered (empty before it) and the
  // client's capabilities as JSON text ("{}" when it sent none).
  std::string ProtocolVersion() const;
  std::string ClientCapabilities() const;

  // Use Start.
  Session(Service& service, const Context& parent, Sink sink);

 private:
  void request(const Message& msg, bool may_write);
  void respond(const Message& msg);
  void callTool(const std::string& id, std::string_view params, bool may_write);
  void cancelled(std::string_view params);
  void setLevel(const std::string& id, std::string_view params);
  // Sends a log line of a call to the client when `level` is at or above
  // the level it set with logging/setLevel (nothing before it set one).
  void logLine(int level, std::string_view text, const std::string& related);
  void logOutcome(const run::RunOutcome& outcome, const std::string& timeout,
                  const std::string& id);
  std::string initialize(std::string_view params);
  void send(std::string line, const std::string& related, bool answer);

  Service& service_;
  const Sink sink_;
  const Context ctx_;

  struct running {
    Context ctx;
    bool cancelled = false;
  };
  mutable std::mutex mu_;
  std::condition_variable idle_;
  std::map<std::string, running> calls_;  // by id, while running
  int sending_ = 0;                       // answers being handed to the sink
  std::map<std::string, Reply> asked_;    // the server's requests, by id
  uint64_t next_ask_ = 1;
  int log_level_ = -1;  // index into kLogLevels; -1: the client asked for none
  std::string protocol_version_;
  std::string client_capabilities_ = "{}";

  // The client's roots (file:// ones, as paths): read trees of the calls
  // while the session is confined. Once the client is ready, and whenever it
  // says they changed, the list is stale; the next call asks roots/list (as
  // part of its own request, so that HTTP carries the question on that
  // call's stream) and waits for the answer, so that a call started after a
  // change gets the new list.
  std::vector<std::string> currentRoots(const std::string& id, const Context& ctx);
  std::condition_variable roots_changed_;
  std::vector<std::string> roots_;
  bool roots_stale_ = false;
  uint64_t roots_asked_ = 0;     // roots/list requests sent
  uint64_t roots_answered_ = 0;  // the latest of them whose answer is in
  uint64_t roots_given_up_ = 0;  // the latest a call stopped waiting for
};

}  // namespace brintel::mcp
