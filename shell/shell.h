// Shell: one open database and connection, the print settings, and the
// running of SQL, dot-commands and scripts against them.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine_api.h"
#include "engine_text.h"
#include "output.h"
#include "settings.h"

namespace shell {

class Shell {
 public:
  Shell() = default;
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Opens `path` (":memory:" or a file, created if missing). A plain
  // in-memory database is `preopened` when one is given; the shell owns
  // `preopened` in every case and closes it when it is not used.
  bool Open(const std::string& path, bool read_only, std::string* error,
            duckdb_database preopened = nullptr);

  Settings& settings() { return settings_; }
  Output& output() { return output_; }
  void set_bail(bool on) { bail_ = on; }
  void set_echo(bool on) { echo_ = on; }

  // Runs SQL or, when it starts with '.', a dot-command. False on failure.
  bool Execute(std::string_view text);
  // Runs a script of SQL statements and dot-commands.
  bool RunStream(FILE* in);
  bool RunFile(const std::string& path);

  // "v1.5.4 (Variegata) 08e34c447b": the engine's version, codename and source id.
  std::string VersionLine();

  // Writes "Error: <first line of message>" to standard error and records
  // the failure.
  void ReportError(std::string_view message);
  bool failed() const { return failed_; }
  // True once .quit ran or, with bail on, anything failed.
  bool stopped() const { return quit_ || (bail_ && failed_); }
  // Flushes results and reports a failed write; false if output was lost.
  bool FinishOutput();

 private:
  bool Connect(std::string* error);
  bool RunSql(std::string_view sql);
  bool RunPrepared(duckdb_prepared_statement statement);
  bool RunDotCommand(std::string_view line);
  // Runs a small catalogue query and returns its cells as text (NULL as "").
  bool QueryText(const std::string& sql, std::vector<std::vector<std::string>>* rows);

  // Dot-commands, in dot_commands.cc.
  bool DotTables(const std::vector<std::string>& args);
  bool DotSchema(const std::vector<std::string>& args);
  bool DotImport(const std::vector<std::string>& args);
  bool DotMode(const std::vector<std::string>& args);
  bool DotSeparator(const std::vector<std::string>& args);
  bool DotOutput(const std::vector<std::string>& args, bool once);

  duckdb_database db_ = nullptr;
  duckdb_connection conn_ = nullptr;
  std::unique_ptr<EngineText> engine_text_;
  Settings settings_;
  Output output_;
  bool bail_ = false;
  bool echo_ = false;
  bool timer_ = false;
  bool quit_ = false;
  bool failed_ = false;
  // .once: the next command's output goes to a file, then back to stdout.
  bool once_armed_ = false;
  int script_depth_ = 0;
};

}  // namespace shell
