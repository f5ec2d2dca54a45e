// The engine's log entries (warnings such as a deprecated lambda arrow, and
// whatever enable_logging asks for) as the program prints them: the sink is
// registered as the log storage "shell_log_storage", the one the DuckDB
// program uses, and logging starts at the warning level into it.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_api.h"

namespace shell {

struct LogEntry {
  std::string level;  // "WARNING", "TRACE", …
  std::string message;
};

class LogSink {
 public:
  // Registers the sink with `db` and points the engine's logging at it.
  // False, with the engine's message in `error`, on failure.
  bool Attach(duckdb_database db, duckdb_connection conn, std::string* error);
  // The entries kept since the last call, in order; each message is kept
  // once for the life of the process.
  std::vector<LogEntry> Take();

 private:
  static void Write(void* sink, duckdb_timestamp* timestamp, const char* level,
                    const char* log_type, const char* message);

  // Entries come from whichever engine thread logs them.
  std::mutex mutex_;
  std::vector<LogEntry> pending_;
  std::set<std::string> seen_;
};

}  // namespace shell
