/*
 * Holds one client's MCP conversation, apart from how messages travel: Receive takes parsed
 * messages, and what goes out passes through the sink. A valid tools/call runs in a detached
 * thread that keeps the session alive. When calls are confined, that thread first gets the
 * client's roots, which may mean a question to the client through Ask, whose reply comes back
 * through Receive. mu_ guards the state these threads share, and reply handlers run outside it
 * because they may lock it themselves. To shut down, End cancels the calls and open questions, and
 * WaitIdle then waits for the calls to leave.
 */
#include "mcp/session.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "app/methods.h"
#include "base/json.h"
#include "base/logger.h"
#include "mcp/answer.h"
#include "mcp/roots.h"

namespace brintel::mcp {
namespace {

std::string Seconds(std::chrono::nanoseconds d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + "s";
}

// A member of a params object, raw; empty when absent.
std::string_view Member(const std::vector<json::Member>& members, std::string_view name) {
  std::string_view raw;
  for (const json::Member& m : members) {
    if (m.name == name) raw = m.raw;
  }
  return raw;
}

// The "message" of a JSON-RPC error object, or the object itself.
std::string ErrorMessage(std::string_view error) {
  // Falls back to the raw JSON when the error is no object or has no "message" string, so the log
  // still shows what the client sent.
  if (Result<std::vector<json::Member>> members = json::DecodeObject(error); members) {
    if (Result<std::string> m = json::DecodeString(Member(*members, "message")); m) return *m;
  }
  return std::string(error);
}

}  // namespace

// The session must be owned by a shared_ptr, because callTool uses shared_from_this and
// currentRoots uses weak_from_this.
std::shared_ptr<Session> Session::Start(Service& service, const Context& parent, Sink sink) {
  return std::make_shared<Session>(service, parent, std::move(sink));
}

// A child of the parent's context: the session ends with its parent, while End cancels this
// session alone.
Session::Session(Service& service, const Context& parent, Sink sink)
    : service_(service), sink_(std::move(sink)), ctx_(parent.WithCancel()) {}

// Reached from call threads as well as from Receive, so the sink has to bear concurrent calls.
// callTool refuses a used id with mu_ held, so the sink must not call back into a method that
// locks mu_.
void Session::send(std::string line, const std::string& related, bool answer) {
  sink_(Outgoing{std::move(line), related, answer});
}

void Session::Receive(const Message& msg, bool may_write) {
  switch (msg.kind) {
    case Message::kRefused:
      send(ErrorLine(msg.id, msg.code, msg.error), msg.id == "null" ? "" : msg.id, true);
      return;
    case Message::kResponse:
      respond(msg);
      return;
    case Message::kNotification:
      if (msg.method == "notifications/cancelled") cancelled(msg.params);
      // A confined session reads the roots once the client is ready, and
      // again whenever it says they changed.
      if ((msg.method == "notifications/initialized" ||
           msg.method == "notifications/roots/list_changed") &&
          service_.config().mode.confined && OffersRoots(ClientCapabilities())) {
        // Only marks the list as stale; the next call asks for it in currentRoots. The lock is
        // taken after the condition, since ClientCapabilities locks mu_ itself.
        std::lock_guard<std::mutex> lock(mu_);
        roots_stale_ = true;
      }
      return;  // any other notification needs nothing
    case Message::kRequest:
      request(msg, may_write);
      return;
  }
}

void Session::request(const Message& msg, bool may_write) {
  const std::string& id = msg.id;
  const std::string& method = msg.method;
  if (method.starts_with("notifications/")) {
    send(ErrorLine(id, kInvalidRequest,
                   "Invalid Request: " + method + " is a notification and takes no id"),
         id, true);
  } else if (method == "initialize") {
    send(ResultLine(id, initialize(msg.params)), id, true);
  } else if (method == "ping") {
    send(ResultLine(id, "{}"), id, true);
  } else if (method == "tools/list") {
    send(ResultLine(id, service_.tools().ListResult()), id, true);
  } else if (method == "tools/call") {
    callTool(id, msg.params, may_write);
  } else if (method == "logging/setLevel") {
    setLevel(id, msg.params);
  } else {
    send(ErrorLine(id, kMethodNotFound, "Method not found: " + method), id, true);
  }
}

std::string Session::initialize(std::string_view params) {
  Result<std::vector<json::Member>> members = json::DecodeObject(params.empty() ? "{}" : params);
  std::string asked, capabilities = "{}";
  if (members) {
    if (Result<std::string> v = json::DecodeString(Member(*members, "protocolVersion")); v) {
      asked = std::move(v).value();
    }
    std::string_view caps = Member(*members, "capabilities");
    std::string compact;
    // Capabilities that are absent, not an object or not compactable leave "{}", which offers no
    // roots.
    if (!caps.empty() && caps.front() == '{' && !json::AppendCompact(compact, caps)) {
      capabilities = std::move(compact);
    }
  }
  std::string result = service_.InitializeResult(asked);
  std::lock_guard<std::mutex> lock(mu_);
  // The same choice as in Service::InitializeResult, so the revision kept is the one the client
  // was told.
  protocol_version_ = KnownProtocolVersion(asked) ? asked : std::string(kProtocolVersions[0]);
  client_capabilities_ = std::move(capabilities);
  return result;
}

std::string Session::ProtocolVersion() const {
  std::lock_guard<std::mutex> lock(mu_);
  return protocol_version_;
}

std::string Session::ClientCapabilities() const {
  std::lock_guard<std::mutex> lock(mu_);
  return client_capabilities_;
}

void Session::callTool(const std::string& id, std::string_view params, bool may_write) {
  Result<std::vector<json::Member>> members = json::DecodeObject(params.empty() ? "{}" : params);
  if (!members) {
    send(ErrorLine(id, kInvalidParams, "Invalid params: " + members.error().message()), id, true);
    return;
  }
  Result<std::string> name = json::DecodeString(Member(*members, "name"));
  if (!name || name->empty()) {
    send(ErrorLine(id, kInvalidParams, "Invalid params: tools/call needs the tool's \"name\""), id,
         true);
    return;
  }
  const Tool* tool = service_.tools().Find(*name);
  if (tool == nullptr) {
    send(ErrorLine(id, kInvalidParams, "Unknown tool: " + *name), id, true);
    return;
  }
  Result<ToolCall> prepared =
      service_.tools().Prepare(*tool, Member(*members, "arguments"), may_write);
  if (!prepared) {
    send(ResultLine(id, ToolError(prepared.error().message())), id, true);
    return;
  }
  Context ctx = ctx_.WithCancel();
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Entered before the thread starts, since the thread takes its entry for granted. An id still
    // in use is refused and the running call keeps its entry.
    if (!calls_.try_emplace(id, running{ctx}).second) {
      send(ErrorLine(id, kInvalidRequest, "Invalid Request: id " + id + " is still in use"), id,
           true);
      return;
    }
  }
  // `self` keeps the session alive until the thread is done, even when its other owners have let
  // go. The lambda is mutable because the call's read trees are filled in below.
  std::thread([self = shared_from_this(), id, tool, call = std::move(prepared).value(),
               ctx]() mutable {
    const ServerConfig& config = self->service_.config();
    // Fetched here and not in callTool: the client's reply arrives through Receive, so waiting on
    // the receiving thread could hold up the very answer awaited.
    if (config.mode.confined) call.call.ReadTrees = self->currentRoots(id, ctx);
    app::databaseTurns* turns = self->service_.turns();
    if (turns != nullptr && call.opens_file && call.call.Params) {
      if (auto db = call.call.Params->find("database"); db != call.call.Params->end()) {
        // The count is a snapshot used for the log line alone; callMethod is what gets `turns` to
        // take the turn itself.
        if (const size_t ahead = turns->Calls(app::databaseTurns::Key(db->second)); ahead > 0) {
          self->logLine(1,
                        "waits for its turn on " + db->second + " behind " + std::to_string(ahead) +
                            (ahead == 1 ? " call" : " calls"),
                        id);
        }
      }
    }
    Result<run::RunOutcome> outcome =
        app::callMethod(ctx, self->service_.runner(), *call.method, call.call, turns);
    // Log lines about the run go out ahead of its answer.
    if (outcome) self->logOutcome(*outcome, Seconds(call.method->timeout), id);
    const std::string result =
        outcome ? ToolResult(*outcome, tool->rows, config.max_chars, Seconds(call.method->timeout))
                : ToolError(outcome.error().message());
    bool answer;
    {
      // A client that stops reading must not hold up the reading thread, so
      // the answer is handed over after the call has left the table.
      std::lock_guard<std::mutex> lock(self->mu_);
      auto it = self->calls_.find(id);
      // Decided under mu_, as Cancel sets the flag under it: a cancellation is either seen here or
      // finds the entry gone.
      answer = !it->second.cancelled && !self->ctx_.Done();
      self->calls_.erase(it);
      // Counted before the lock is released, so WaitIdle cannot report idle between the erase and
      // the sending of the answer.
      if (answer) ++self->sending_;
      self->idle_.notify_all();
    }
    ctx.Cancel();
    if (!answer) return;
    self->send(ResultLine(id, result), id, true);
    std::lock_guard<std::mutex> lock(self->mu_);
    --self->sending_;
    self->idle_.notify_all();
  }).detach();
}

// Gives the client's shared folders, asking for them when they are stale. Questions are numbered
// by roots_asked_, and a call waits until roots_answered_ reaches its `want`; 0 means no wait. If
// question 1 is open, a second call also wants 1 and shares its answer. If it times out,
// roots_given_up_ becomes 1 and later calls go on with the old list, but a late answer is still
// taken in.
std::vector<std::string> Session::currentRoots(const std::string& id, const Context& ctx) {
  // Long enough for any client that answers at all; a call does not hang on
  // one that never does: it runs with the roots known so far, and later
  // calls do not wait for that question again.
  constexpr auto kRootsWait = std::chrono::seconds(5);
  uint64_t want = 0;
  bool ask = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (roots_stale_) {
      // Cleared under the lock, so only one of several calls starting together sends the question.
      roots_stale_ = false;
      ask = true;
      want = ++roots_asked_;
    } else if (roots_asked_ > roots_given_up_) {
      want = roots_asked_;  // one under way
    }
  }
  if (ask) {
    // Weak, since the handler is stored in asked_ of this same session: a shared_ptr would be a
    // cycle keeping the session alive until the client replied. Ask is called without mu_, which
    // it locks itself.
    std::weak_ptr<Session> weak = weak_from_this();
    Ask("roots/list", "{}", id, [weak, want](Result<std::string> result) {
      std::shared_ptr<Session> self = weak.lock();
      if (!self) return;
      Result<std::vector<std::string>> paths =
          result ? RootPaths(*result) : Result<std::vector<std::string>>(result.error());
      std::lock_guard<std::mutex> lock(self->mu_);
      // When the answer to question 2 came in first, that of question 1 is dropped here and cannot
      // bring back an older list.
      if (want <= self->roots_answered_) return;  // a later answer is in already
      // Set for a failed answer too, so that the waiting calls go on with the old list at once.
      self->roots_answered_ = want;
      if (paths) {
        self->roots_ = std::move(paths).value();
      } else if (!result.error().SameAs(ErrCanceled)) {
        // The old list stays: a client that cannot say is not taken to share less.
        Log("brintel-mcp: " + paths.error().message());
      }
      self->roots_changed_.notify_all();
    });
  }
  std::unique_lock<std::mutex> lock(mu_);
  const auto until = std::chrono::steady_clock::now() + kRootsWait;
  // Woken by the answer; the call's own end is looked at every 50 ms.
  while (roots_answered_ < want && !ctx.Done() && !ctx_.Done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) {
      // The larger number is kept, so a call giving up on an older question does not undo a later
      // one's mark.
      roots_given_up_ = std::max(roots_given_up_, want);
      break;
    }
    roots_changed_.wait_until(lock, std::min(until, now + std::chrono::milliseconds(50)));
  }
  return roots_;
}

void Session::setLevel(const std::string& id, std::string_view params) {
  Result<std::vector<json::Member>> members = json::DecodeObject(params.empty() ? "{}" : params);
  Result<std::string> level = members ? json::DecodeString(Member(*members, "level"))
                                      : Result<std::string>(members.error());
  int found = -1;
  // Not entered when the params or the level failed to decode, so `found` stays -1 and the same
  // error covers bad JSON, a missing level and an unknown name.
  for (int i = 0; level && i < static_cast<int>(std::size(kLogLevels)); ++i) {
    if (*level == kLogLevels[i]) found = i;
  }
  if (found < 0) {
    send(ErrorLine(id, kInvalidParams,
                   "Invalid params: \"level\" must be one of debug, info, notice, warning, "
                   "error, critical, alert, emergency"),
         id, true);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    log_level_ = found;
  }
  send(ResultLine(id, "{}"), id, true);
}

// `level` is an index into kLogLevels, and so is log_level_, the lowest one the client wants;
// below zero nothing is sent. With log_level_ at 3, a line of level 1 is dropped and one of level
// 4 goes out. The lock is released before Notify reaches the sink.
void Session::logLine(int level, std::string_view text, const std::string& related) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (log_level_ < 0 || level < log_level_) return;
  }
  std::string params = "{\"level\":";
  json::AppendString(params, kLogLevels[level]);
  params += ",\"logger\":\"brintel\",\"data\":";
  json::AppendString(params, text);
  params += "}";
  Notify("notifications/message", params, related);
}

// The conditions are independent, so one run can give several lines.
void Session::logOutcome(const run::RunOutcome& outcome, const std::string& timeout,
                         const std::string& id) {
  if (outcome.stdout_truncated) {
    logLine(3, "standard output reached the 4 MiB cap and was cut there", id);
  }
  if (outcome.stderr_truncated) {
    logLine(3, "standard error reached the 4 MiB cap and was cut there", id);
  }
  if (outcome.context_err.SameAs(ErrDeadlineExceeded)) {
    logLine(4, "the " + timeout + " deadline passed; the program was killed", id);
  }
}

void Session::cancelled(std::string_view params) {
  Result<std::vector<json::Member>> members = json::DecodeObject(params.empty() ? "{}" : params);
  if (!members) return;
  std::string_view raw = Member(*members, "requestId");
  if (raw.empty()) return;
  Cancel(CanonicalId(raw));
}

void Session::Cancel(const std::string& id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = calls_.find(id);
  if (it == calls_.end()) return;  // finished already, or never known
  // Set along with the context, because a run already past the point of noticing it must still go
  // unanswered.
  it->second.cancelled = true;
  it->second.ctx.Cancel();
}

bool Session::Running(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_.contains(id);
}

void Session::End() {
  // Must come before the swap: Ask checks ctx_ under mu_, so a question is either in the table
  // when it is swapped out or is refused. None can be left behind without a reply.
  ctx_.Cancel();
  std::map<std::string, Reply> asked;
  {
    std::lock_guard<std::mutex> lock(mu_);
    asked.swap(asked_);
  }
  // Run on the swapped-out map with mu_ free, because the roots handler locks it.
  for (auto& [id, done] : asked) done(ErrCanceled);
}

// False when the time runs out first. It cancels nothing itself, so without End before it, it
// waits for the calls to finish by themselves.
bool Session::WaitIdle(std::chrono::nanoseconds wait) {
  std::unique_lock<std::mutex> lock(mu_);
  return idle_.wait_for(lock, wait, [this] { return calls_.empty() && sending_ == 0; });
}

// `done` runs once at most: with the client's reply, or with ErrCanceled when the session has
// ended or ends before a reply. It may run before Ask returns, so callers must not hold mu_.
void Session::Ask(std::string_view method, std::string_view params, const std::string& related,
                  Reply done) {
  std::string id;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!ctx_.Done()) {
      id = std::to_string(next_ask_++);
      asked_.emplace(id, std::move(done));
    }
  }
  // An empty id means the session was over and `done` was not moved away, so it can still be
  // called.
  if (id.empty()) {
    done(ErrCanceled);
    return;
  }
  // Sent after the handler is stored, so even an immediate reply finds it.
  send(RequestLine(id, method, params), related, false);
}

void Session::Notify(std::string_view method, std::string_view params, const std::string& related) {
  // The empty id makes this a notification, for which no reply is expected and nothing is stored.
  if (!ctx_.Done()) send(RequestLine("", method, params), related, false);
}

void Session::respond(const Message& msg) {
  Reply done;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = asked_.find(msg.id);
    if (it != asked_.end()) {
      // Taken out of the table before it runs, so a repeated response to the same id finds no
      // handler and is only logged.
      done = std::move(it->second);
      asked_.erase(it);
    }
  }
  if (!done) {
    Log("brintel-mcp: ignored a response to id " + msg.id + ": no request of the server has it");
    return;
  }
  if (msg.failed) {
    done(Error::New("the client answered: " + ErrorMessage(msg.reply)));
  } else {
    done(msg.reply);
  }
}

}  // namespace brintel::mcp
