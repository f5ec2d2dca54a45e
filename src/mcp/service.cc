/*
 * Builds the texts of the initialize answer from the configuration fixed at construction.
 * InitializeResult settles the protocol revision and embeds the instructions, which are put
 * together from the mode: default database, read-only or read-write, confined or not. The texts
 * are made anew on each call and change no state.
 */
#include "mcp/service.h"

#include <chrono>

#include "app/methods.h"
#include "base/json.h"

namespace brintel::mcp {
namespace {

std::string Seconds(std::chrono::nanoseconds d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + "s";
}

}  // namespace

bool KnownProtocolVersion(std::string_view version) {
  // Revisions match as whole strings, so an empty one, as when the client named none, is unknown.
  for (std::string_view known : kProtocolVersions) {
    if (version == known) return true;
  }
  return false;
}

// tools_ takes its mode from config_, since the parameter has been moved from; config_ must stay
// declared before tools_.
Service::Service(const run::Runner& runner, ServerConfig config)
    : runner_(runner), config_(std::move(config)), tools_(config_.mode) {}

std::string Service::Instructions() const {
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
  if (m.confined) {
    // The promise about shared folders rests on the session, which fetches the roots when a call
    // starts and not while it runs.
    t += " Calls are confined by the kernel to their folders. " + FoldersText(m) +
         " Anything else is refused with a Permission denied error; a folder the client shares "
         "as a root becomes readable for calls started after it is shared.";
  } else {
    t += " Calls run unconfined: SQL can read and write any file the server's user can.";
  }
  t += " Explore with duckdb_tables and duckdb_schema first. Keep answers small: results past " +
       std::to_string(config_.max_chars) +
       " characters are cut, so use LIMIT, select only the columns you need, and aggregate; "
       "duckdb_query_json gives rows to parse, duckdb_query a readable table.";
  return t;
}

std::string Service::InitializeResult(std::string_view asked) const {
  const std::string_view version = KnownProtocolVersion(asked) ? asked : kProtocolVersions[0];
  std::string out = "{\"protocolVersion\":";
  json::AppendString(out, version);
  out +=
      ",\"capabilities\":{\"logging\":{},\"tools\":{\"listChanged\":false}},\"serverInfo\":{"
      "\"name\":"
      "\"brintel\",\"version\":";
  json::AppendString(out, config_.version);
  out += "},\"instructions\":";
  // The instructions can contain quotes or backslashes, for one from the database path, so they go
  // in as an escaped JSON string.
  json::AppendString(out, Instructions());
  out += "}";
  return out;
}

}  // namespace brintel::mcp
