// Shell: one open database and connection, the print settings, and the
// running of SQL, dot-commands and scripts against them.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine_api.h"
#include "engine/engine_text.h"
#include "output/output.h"
#include "output/settings.h"
#include "session/engine_share.h"
#include "session/last_result.h"
#include "session/log_sink.h"

namespace shell {

struct Card;  // catalog_cards.h

// Whether a failure ends the input it came from. Auto: a command-line
// command, -f file, .read file or start-up file stops; standard input goes on.
enum class Bail { kAuto, kOn, kOff };

// Where a command came from, which decides what a failure or .exit ends.
enum class Source { kCommand, kFile, kRead, kInit, kStdin };

struct OpenOptions {
  std::string path = ":memory:";
  bool read_only = false;
  bool allow_unsigned = false;
  bool unredacted = false;
  std::string storage_version;  // empty: the engine's default
  bool safe = false;            // enter safe mode once open
};

class Shell {
 public:
  Shell();
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Opens a database (":memory:" or a file, created if missing) in place of
  // the current one. A plain in-memory database is `preopened` when one is
  // given; the shell owns `preopened` in every case and closes it when it is
  // not used. On failure the engine's message is in `error`.
  bool Open(const OpenOptions& options, std::string* error, duckdb_database preopened = nullptr);
  // The service's share for this run (see engine_share.h), applied to every
  // database opened from now on; given before the first Open.
  void TakeShare(EngineShare share) { share_.Take(std::move(share)); }
  const std::string& database_path() const { return open_options_.path; }
  duckdb_connection connection() const { return conn_; }

  duckdb_database database() const { return db_; }
  Settings& settings() { return settings_; }
  Output& output() { return output_; }
  Bail bail = Bail::kAuto;
  bool echo = false;
  bool timer = false;
  bool changes = false;
  // Commands come from the command line, so standard input is data that SQL
  // may read as /dev/stdin (see stdin_data.h).
  bool stdin_is_data = false;

  // Safe mode: no file access from SQL, configuration locked, and the
  // dot-commands that touch files or the process refused. Cannot be undone.
  bool safe_mode() const { return safe_mode_; }
  bool EnterSafeMode();

  // Runs SQL text or, when it starts with '.', one dot-command line, from
  // `source`. False on failure (already reported).
  bool Execute(std::string_view text, Source source);
  // Runs the lines of `in` until its end, a failure that ends it, or .exit.
  bool RunStream(FILE* in, Source source);
  // Runs FILE as a stream; `open_error` is what to print when it cannot be
  // opened.
  bool RunFile(const std::string& path, Source source, const std::string& open_error);

  // .exit: the code asked for, until the input it ends has ended.
  std::optional<int> exit_request;
  // Set by SIGINT: the running query is interrupted and input stops.
  static bool Interrupted();

  // Writes `message` and a line break to standard error (unless SIGINT
  // silenced the program) after the results printed so far. With
  // .highlight_errors on a typed message is painted, as is any message
  // when `painted` says it is one DuckDB paints too.
  void ReportError(std::string_view message, bool painted = false);
  // Writes text to standard error as it is.
  void WriteError(std::string_view text);
  // Writes text to standard output, not the .output destination.
  void WriteStdout(std::string_view text);
  bool failed() const { return failed_; }
  void set_failed() { failed_ = true; }
  void clear_failed() { failed_ = false; }
  // Flushes results and reports a failed write; false if output was lost.
  bool FinishOutput();

  // "v1.5.6 (Variegata) 069cc9f9b5": the engine's version, codename and
  // (when asked) source id.
  std::string VersionLine(bool source_id = true);
  // Runs a small catalogue query and returns its cells as text (NULL as "");
  // on failure reports the engine's message.
  bool QueryText(const std::string& sql, std::vector<std::vector<std::string>>* rows);
  // Runs `sql` and keeps the rows of the result it returns as text, NULL as
  // none (a statement that changes rows returns none); the engine's message
  // on failure.
  using Cells = std::vector<std::vector<std::optional<std::string>>>;
  std::optional<std::string> QueryCells(const std::string& sql, Cells* rows, size_t* columns);
  // Runs statements whose results are not printed; on failure reports the
  // engine's message.
  bool RunQuiet(const std::string& sql);
  // Runs statements whose results are not printed; the engine's message on
  // failure.
  std::optional<std::string> TryQuery(const std::string& sql);

  // The last result a materialising mode printed (.last, the table `_`).
  const LastResult& last_result() const { return last_result_; }

  // .once: the next command's output goes to a file, then back to stdout.
  void ArmOnce() { once_armed_ = true; }

 private:
  // Opens the engine `options` name into db_.
  bool OpenEngine(const OpenOptions& options, std::string* error);
  bool Connect(std::string* error);
  void Close();
  // Runs `text` as one dot-command line when `dot`, else as SQL.
  bool Run(std::string_view text, Source source, bool dot);
  bool RunSql(std::string_view sql);
  // .echo: writes `text` and a line break to standard output.
  void EchoLine(std::string_view text);
  // `card`: print a DESCRIBE result as this card (duckbox).
  bool RunStatement(duckdb_prepared_statement statement, const Card* card);
  bool RunDotCommand(std::string_view line, Source source);
  bool StopsOnError(Source source) const;
  // Prints the engine's log entries kept since the last call to the output
  // ("WARNING:", the message, a blank line).
  void PrintLog();

  duckdb_database db_ = nullptr;
  duckdb_connection conn_ = nullptr;
  std::unique_ptr<EngineText> engine_text_;
  OpenOptions open_options_;
  Settings settings_;
  Output output_;
  LastResult last_result_;
  LogSink log_sink_;
  ShareKeeper share_;
  bool safe_mode_ = false;
  bool failed_ = false;
  bool once_armed_ = false;
  bool stdin_spooled_ = false;
  int script_depth_ = 0;
  // .changes: rows changed by the last statement that changed rows, and in all.
  int64_t last_changes_ = 0;
  int64_t total_changes_ = 0;
};

}  // namespace shell
