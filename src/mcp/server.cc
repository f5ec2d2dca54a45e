/*
 * Serves MCP over a pair of descriptors, one message per line. The reading thread sorts messages
 * by kind and answers requests itself, except that a valid tools/call is run and answered by a
 * detached thread. Such a thread uses this object, so calls_ and sending_, guarded by mu_, record
 * the calls still running and the answers still being written, and the end of Serve waits on them
 * for a limited time. The calls' contexts derive from session_, so cancelling that one reaches
 * them all.
 */
#include "mcp/server.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "app/methods.h"
#include "base/json.h"
#include "base/logger.h"
#include "mcp/answer.h"
#include "mcp/jsonrpc.h"
#include "mcp/line_reader.h"

namespace brintel::mcp {
namespace {

// How long the end waits for the calls it cancelled: their children are
// killed at once, and the runner bounds the drains after a kill.
constexpr auto kDrainWait = run::killGrace + std::chrono::seconds(1);

// Whole seconds, the rest cut off: 1500 ms gives "1s".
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

}  // namespace

// tools_ is built from config_, not from the parameter, which has been moved from by then; this
// needs config_ declared before tools_. The context made here is a placeholder until Serve puts
// one derived from `stop` in its place.
Server::Server(const run::Runner& runner, ServerConfig config)
    : runner_(runner),
      config_(std::move(config)),
      tools_(config_.mode),
      session_(Context::Background().WithCancel()) {}

std::string Server::Instructions() const {
  const Mode& m = config_.mode;
  std::string t = "DuckDB SQL, one program run per call with a " +
                  Seconds(app::Methods().front().timeout) +
                  " deadline. Pass `database`: an absolute path to a DuckDB file, or `:memory:` "
                  "for a scratch database that lives for one call";
  t += m.database.empty() ? " (the default)." : " (default here: " + m.database + ").";
  t += " CSV, Parquet and JSON files can be queried in place from any database, e.g. SELECT * "
       "FROM '/data/sales.parquet'.";
  if (m.read_write) {
    t += " Database files open read-write: statements change them.";
  } else {
    t += " Read-only: database files open read-only, so writes to them fail; `:memory:` stays "
         "writable within one call.";
  }
  // The limit quoted is the one callTool passes to ToolResult, so the text and the cut agree.
  t += " Explore with duckdb_tables and duckdb_schema first. Keep answers small: results past " +
       std::to_string(config_.max_chars) +
       " characters are cut, so use LIMIT, select only the columns you need, and aggregate; "
       "duckdb_query_json gives rows to parse, duckdb_query a readable table.";
  return t;
}

void Server::send(const std::string& line) {
  // Held for the whole line, since write may take only part of it and another thread's answer must
  // not land in between. callTool can get here with mu_ held, so the lock order is mu_ before
  // out_mu_, and mu_ must not be taken in here.
  std::lock_guard<std::mutex> lock(out_mu_);
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(out_fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the client is gone: the end of input follows
    done += static_cast<size_t>(n);
  }
}

void Server::Serve(const Context& stop, int in_fd, int out_fd) {
  // Set before the first message is read, because callTool derives the context of each call from
  // it.
  session_ = stop.WithCancel();
  out_fd_ = out_fd;
  LineReader reader(in_fd);
  std::string line;
  for (;;) {
    const LineReader::Status st = reader.Next(session_, line);
    if (st == LineReader::kLine) {
      if (line.find_first_not_of(" \t") != std::string::npos) handle(line);
      continue;
    }
    if (st == LineReader::kTooLong) {
      // The message was not parsed, so its id is unknown and the error carries null. Reading then
      // goes on with the next message.
      send(ErrorLine("null", kInvalidRequest,
                     "Invalid Request: a message longer than 16 MiB is refused"));
      continue;
    }
    break;
  }
  // Cancelled before the wait, so that running calls stop early. A call that finishes from now on
  // sees session_.Done() and drops its answer.
  session_.Cancel();
  std::unique_lock<std::mutex> lock(mu_);
  // An empty table is not enough: a call leaves calls_ before its answer is written, and sending_
  // covers that gap.
  idle_.wait_for(lock, kDrainWait, [this] { return calls_.empty() && sending_ == 0; });
}

void Server::handle(std::string_view line) {
  Message msg = ParseMessage(line);
  switch (msg.kind) {
    case Message::kRefused:
      send(ErrorLine(msg.id, msg.code, msg.error));
      return;
    case Message::kResponse:
      Log("brintel-mcp: ignored a response to id " + msg.id + ": this server sends no requests");
      return;
    case Message::kNotification:
      if (msg.method == "notifications/cancelled") cancel(msg.params);
      return;  // initialized, and any other notification, need nothing
    case Message::kRequest:
      request(msg.id, msg.method, msg.params);
      return;
  }
}

void Server::request(const std::string& id, const std::string& method, std::string_view params) {
  // Tested first, so that a notification sent with an id gets this error and not "Method not
  // found".
  if (method.starts_with("notifications/")) {
    send(ErrorLine(id, kInvalidRequest,
                   "Invalid Request: " + method + " is a notification and takes no id"));
  } else if (method == "initialize") {
    send(ResultLine(id, initializeResult(params)));
  } else if (method == "ping") {
    send(ResultLine(id, "{}"));
  } else if (method == "tools/list") {
    send(ResultLine(id, tools_.ListResult()));
  } else if (method == "tools/call") {
    callTool(id, params);
  } else {
    send(ErrorLine(id, kMethodNotFound, "Method not found: " + method));
  }
}

// Params that do not parse, or that lack a protocolVersion string, leave `asked` empty. That
// matches no known revision, so the preferred one is answered: "2024-11-05" is echoed, an unknown
// one gets "2025-11-25".
std::string Server::initializeResult(std::string_view params) const {
  std::string_view version = kProtocolVersions[0];
  Result<std::vector<json::Member>> members = json::DecodeObject(params.empty() ? "{}" : params);
  std::string asked;
  if (members) {
    if (Result<std::string> v = json::DecodeString(Member(*members, "protocolVersion")); v) {
      asked = std::move(v).value();
    }
  }
  for (std::string_view known : kProtocolVersions) {
    if (asked == known) version = known;
  }
  std::string out = "{\"protocolVersion\":";
  json::AppendString(out, version);
  out +=
      ",\"capabilities\":{\"tools\":{\"listChanged\":false}},\"serverInfo\":{\"name\":"
      "\"brintel\",\"version\":";
  json::AppendString(out, config_.version);
  out += "},\"instructions\":";
  json::AppendString(out, Instructions());
  out += "}";
  return out;
}

// Faults in the request itself, such as a missing name or an unknown tool, are answered as
// JSON-RPC errors. Arguments that Prepare refuses come back as a tool result holding the error.
void Server::callTool(const std::string& id, std::string_view params) {
  Result<std::vector<json::Member>> members = json::DecodeObject(params.empty() ? "{}" : params);
  if (!members) {
    send(ErrorLine(id, kInvalidParams, "Invalid params: " + members.error().message()));
    return;
  }
  Result<std::string> name = json::DecodeString(Member(*members, "name"));
  if (!name || name->empty()) {
    send(ErrorLine(id, kInvalidParams, "Invalid params: tools/call needs the tool's \"name\""));
    return;
  }
  const Tool* tool = tools_.Find(*name);
  if (tool == nullptr) {
    send(ErrorLine(id, kInvalidParams, "Unknown tool: " + *name));
    return;
  }
  Result<ToolCall> prepared = tools_.Prepare(*tool, Member(*members, "arguments"));
  if (!prepared) {
    send(ResultLine(id, ToolError(prepared.error().message())));
    return;
  }
  Context ctx = session_.WithCancel();
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The entry must be in the table before the thread starts, since the thread looks its id up
    // without checking that it is there. A second call with an id in use is refused and leaves the
    // first one's entry as it was.
    if (!calls_.try_emplace(id, running{ctx}).second) {
      send(ErrorLine(id, kInvalidRequest, "Invalid Request: id " + id + " is still in use"));
      return;
    }
  }
  // Read-only opens share a file, so only read-write calls take turns.
  app::databaseTurns* turns = config_.mode.read_write ? &turns_ : nullptr;
  // Holds `this` as a plain pointer, so the Server must outlive the thread.
  std::thread([this, id, tool, call = std::move(prepared).value(), ctx, turns] {
    Result<run::RunOutcome> outcome = app::callMethod(ctx, runner_, *call.method, call.call, turns);
    const std::string result =
        outcome ? ToolResult(*outcome, tool->rows, config_.max_chars, Seconds(call.method->timeout))
                : ToolError(outcome.error().message());
    bool answer;
    {
      // A client that stops reading must not hold up the reading thread, so
      // the answer is written after the call has left the table.
      std::lock_guard<std::mutex> lock(mu_);
      auto it = calls_.find(id);
      // Read under the lock that cancel takes: a cancellation that came first silences the answer,
      // and a later one finds no entry.
      answer = !it->second.cancelled && !session_.Done();
      calls_.erase(it);
      // Raised in the same locked section as the erase, so the wait in Serve cannot see an empty
      // table and a zero count while this answer is still to be written.
      if (answer) ++sending_;
      idle_.notify_all();
    }
    if (!answer) return;
    send(ResultLine(id, result));
    std::lock_guard<std::mutex> lock(mu_);
    --sending_;
    idle_.notify_all();
  }).detach();
}

void Server::cancel(std::string_view params) {
  Result<std::vector<json::Member>> members = json::DecodeObject(params.empty() ? "{}" : params);
  if (!members) return;
  std::string_view raw = Member(*members, "requestId");
  if (raw.empty()) return;
  // Brought to the canonical form, so that it can match the key the call is stored under.
  const std::string id = CanonicalId(raw);
  std::lock_guard<std::mutex> lock(mu_);
  auto it = calls_.find(id);
  if (it == calls_.end()) return;  // finished already, or never known
  // The flag is needed beside the context: a run that has already finished no longer notices the
  // context, yet its answer must still be dropped.
  it->second.cancelled = true;
  it->second.ctx.Cancel();
}

}  // namespace brintel::mcp
