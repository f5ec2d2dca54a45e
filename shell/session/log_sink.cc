/*
 * Queues the engine's log entries for printing: Attach registers Write as the storage callback and
 * turns logging on, Write appends from engine threads, and Take empties the queue under the same
 * mutex.
 */
#include "session/log_sink.h"

#include <cstring>

namespace shell {

bool LogSink::Attach(duckdb_database db, duckdb_connection conn, std::string* error) {
  duckdb_log_storage storage = duckdb_create_log_storage();
  duckdb_log_storage_set_name(storage, "shell_log_storage");
  duckdb_log_storage_set_write_log_entry(storage, Write);
  // The sink outlives the database: the shell closes it first.
  duckdb_log_storage_set_extra_data(storage, this, nullptr);
  duckdb_state state = duckdb_register_log_storage(db, storage);
  duckdb_destroy_log_storage(&storage);
  if (state == DuckDBError) {
    *error = "cannot register the log storage";
    return false;
  }
  duckdb_result result;
  std::memset(&result, 0, sizeof result);
  // The storage must already be registered under this name; logging is enabled last, once storage
  // and level are set.
  bool ok = duckdb_query(conn,
                         "SET logging_storage = 'shell_log_storage'; "
                         "SET logging_level = 'warning'; SET enable_logging = true",
                         &result) == DuckDBSuccess;
  if (!ok) {
    // The message belongs to the result, so it is copied before the destroy below.
    const char* message = duckdb_result_error(&result);
    *error = message ? message : "cannot start logging";
  }
  duckdb_destroy_result(&result);
  return ok;
}

std::vector<LogEntry> LogSink::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<LogEntry> entries;
  // seen_ stays as it is, so a message already taken is not queued again.
  entries.swap(pending_);
  return entries;
}

void LogSink::Write(void* sink, duckdb_timestamp*, const char* level, const char*,
                    const char* message) {
  auto* self = static_cast<LogSink*>(sink);
  std::string text = message ? message : "";
  std::lock_guard<std::mutex> lock(self->mutex_);
  // Only the text counts: the same message at a second level is dropped too.
  if (!self->seen_.insert(text).second) return;
  self->pending_.push_back({level ? level : "", std::move(text)});
}

}  // namespace shell
