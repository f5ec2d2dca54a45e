/*
 * Runs SQL and dot-commands against one DuckDB connection, which Open must set up first along with
 * the value formatter. RunStream gathers script lines into whole statements and hands them to
 * Execute, which picks RunDotCommand or RunSql; RunSql prepares and runs statements one by one,
 * and RunPrepared streams their rows to a renderer built on the shared output_. Query failures go
 * through ReportError, which sets failed_, and stopped() reads that flag to end a stream when bail
 * is on. Execute finishes with FinishOutput, so a lost write also counts as a failure.
 */
#include "shell.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "renderer.h"
#include "statement_splitter.h"

namespace shell {
namespace {

// .read may nest, but a script that reads itself must end.
constexpr int kMaxScriptDepth = 64;

struct Times {
  double real;
  double user;
  double sys;
};

// Only differences between two calls mean anything. The CPU times cover every thread of the
// process, so user time can exceed real time.
Times Now() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](timeval tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
  double real =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return {real, seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// Statements that only report a row count or success print nothing, as
// opposed to queries (and INSERT ... RETURNING) whose rows are the point.
bool PrintsRows(duckdb_result& result) {
  // Tested before the column name, so SELECT 1::BIGINT AS "Count" still prints, while the single
  // BIGINT "Count" of a plain INSERT does not.
  if (duckdb_result_statement_type(result) == DUCKDB_STATEMENT_TYPE_SELECT) return true;
  if (duckdb_column_count(&result) != 1) return true;
  std::string_view name = duckdb_column_name(&result, 0);
  duckdb_type type = duckdb_column_type(&result, 0);
  return !((name == "Count" && type == DUCKDB_TYPE_BIGINT) ||
           (name == "Success" && type == DUCKDB_TYPE_BOOLEAN));
}

// Owns a result filled by the engine; the caller provides its storage.
class ResultHolder {
 public:
  // Zeroed so that the destructor finds nothing to free if the engine never filled it.
  ResultHolder() { std::memset(&result_, 0, sizeof result_); }
  ~ResultHolder() { duckdb_destroy_result(&result_); }
  duckdb_result* get() { return &result_; }

 private:
  duckdb_result result_;
};

// Owns one fetched chunk, null at the end of a result. Must not be copied, or two holders would
// destroy the same chunk.
class ChunkHolder {
 public:
  explicit ChunkHolder(duckdb_data_chunk chunk) : chunk_(chunk) {}
  ~ChunkHolder() {
    if (chunk_) duckdb_destroy_data_chunk(&chunk_);
  }
  duckdb_data_chunk get() const { return chunk_; }

 private:
  duckdb_data_chunk chunk_;
};

}  // namespace

// The order matters: the formatter was started on both handles and goes before them, and the
// connection closes before its database. Handles are null when opening failed or never happened.
Shell::~Shell() {
  output_.Flush();
  engine_text_.reset();
  if (conn_) duckdb_disconnect(&conn_);
  if (db_) duckdb_close(&db_);
}

// Expects no database to be open yet, since the handles are overwritten without being closed. If
// only Connect fails, db_ stays set and the destructor closes it.
bool Shell::Open(const std::string& path, bool read_only, std::string* error,
                 duckdb_database preopened) {
  if (preopened && path == ":memory:" && !read_only) {
    db_ = preopened;
    return Connect(error);
  }
  if (preopened) duckdb_close(&preopened);
  duckdb_config config = nullptr;
  if (duckdb_create_config(&config) == DuckDBError) {
    *error = "cannot create the database configuration";
    return false;
  }
  if (read_only) duckdb_set_config(config, "access_mode", "READ_ONLY");
  char* open_error = nullptr;
  // DuckDB takes a null path as a request for an in-memory database.
  const char* engine_path = path == ":memory:" ? nullptr : path.c_str();
  duckdb_state state = duckdb_open_ext(engine_path, &db_, config, &open_error);
  duckdb_destroy_config(&config);
  if (state == DuckDBError) {
    *error = open_error ? open_error : "unknown error";
    duckdb_free(open_error);
    db_ = nullptr;
    return false;
  }
  return Connect(error);
}

bool Shell::Connect(std::string* error) {
  if (duckdb_connect(db_, &conn_) == DuckDBError) {
    *error = "cannot connect to the database";
    conn_ = nullptr;
    return false;
  }
  engine_text_ = std::make_unique<EngineText>();
  if (!engine_text_->Start(db_, conn_)) {
    *error = "cannot prepare the value formatter";
    return false;
  }
  return true;
}

// Sets failed_ for good as far as this file goes, so with bail on one report stops the running
// streams.
void Shell::ReportError(std::string_view message) {
  failed_ = true;
  // Results printed so far come first when both streams go to one place.
  output_.Flush();
  // Without a line break the position is npos and substr takes the whole message; "a\nb" is
  // reported as "Error: a".
  size_t nl = message.find('\n');
  std::string line = "Error: ";
  line += message.substr(0, nl);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  line += '\n';
  ssize_t ignored = write(2, line.data(), line.size());
  (void)ignored;
}

bool Shell::FinishOutput() {
  output_.Flush();
  if (!output_.failed()) return true;
  std::string message = "cannot write output: " + output_.write_error();
  // Drop the failure so the report itself is not lost with it.
  std::string ignored;
  output_.Redirect("", &ignored);
  ReportError(message);
  return false;
}

bool Shell::Execute(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  // Blank input succeeds, and past this point text is not empty, so text[0] and text.back() are
  // valid.
  if (first == std::string_view::npos) return true;
  text.remove_prefix(first);
  // Sampled before the command runs, so the .once that arms the flag does not also use it up; the
  // command after it does.
  bool restore_after = once_armed_;
  if (echo_) {
    output_.buffer() += text;
    if (text.back() != '\n') output_.buffer() += '\n';
  }
  bool ok = text[0] == '.' ? RunDotCommand(text) : RunSql(text);
  // The flag is tested again because the command may itself have reached Execute and cleared it. A
  // repeated .once keeps it armed.
  if (restore_after && once_armed_ && text.substr(0, 5) != ".once") {
    once_armed_ = false;
    // Flushes before the destination changes, so the rows reach the file; called ahead of ok so
    // that it runs after a failed command too.
    ok = FinishOutput() && ok;
    std::string ignored;
    output_.Redirect("", &ignored);
  }
  return FinishOutput() && ok;
}

bool Shell::RunSql(std::string_view sql) {
  duckdb_extracted_statements extracted = nullptr;
  // The C interface needs a terminated string, which a view does not promise.
  std::string text(sql);
  idx_t count = duckdb_extract_statements(conn_, text.c_str(), &extracted);
  // No statements means either a parse error or text with nothing to run, such as a lone comment,
  // which succeeds.
  if (count == 0) {
    const char* error = extracted ? duckdb_extract_statements_error(extracted) : nullptr;
    bool ok = error == nullptr;
    if (!ok) ReportError(error);
    duckdb_destroy_extracted(&extracted);
    return ok;
  }
  bool ok = true;
  // The whole text was parsed above, so a syntax error anywhere keeps all of it from running.
  // Preparing waits until each statement's turn, so a SELECT can use a table created just before
  // it; the first failure skips the rest.
  for (idx_t i = 0; i < count && ok && !quit_; i++) {
    duckdb_prepared_statement statement = nullptr;
    if (duckdb_prepare_extracted_statement(conn_, extracted, i, &statement) == DuckDBError) {
      // The message belongs to the statement, so it is reported before the statement is destroyed.
      const char* error = duckdb_prepare_error(statement);
      ReportError(error ? error : "cannot prepare statement");
      ok = false;
    } else {
      Times start = timer_ ? Now() : Times{};
      // The timed span covers execution and printing but not preparation.
      ok = RunPrepared(statement);
      if (timer_) {
        Times end = Now();
        char line[128];
        snprintf(line, sizeof line, "Run Time (s): real %.3f user %.6f sys %.6f\n",
                 end.real - start.real, end.user - start.user, end.sys - start.sys);
        output_.buffer() += line;
      }
    }
    duckdb_destroy_prepare(&statement);
  }
  duckdb_destroy_extracted(&extracted);
  return ok;
}

bool Shell::RunPrepared(duckdb_prepared_statement statement) {
  ResultHolder result;
  if (duckdb_execute_prepared_streaming(statement, result.get()) == DuckDBError) {
    const char* error = duckdb_result_error(result.get());
    ReportError(error ? error : "query failed");
    return false;
  }
  std::unique_ptr<Renderer> renderer;
  ResultShape shape;
  if (PrintsRows(*result.get())) {
    idx_t columns = duckdb_column_count(result.get());
    for (idx_t i = 0; i < columns; i++) {
      shape.names.emplace_back(duckdb_column_name(result.get(), i));
      shape.types.emplace_back(duckdb_column_logical_type(result.get(), i));
    }
    renderer = NewRenderer(settings_, output_);
    renderer->Begin(shape);
  }
  // Runs even without a renderer, so the result is drained and a late error is noticed.
  while (true) {
    ChunkHolder chunk(duckdb_fetch_chunk(*result.get()));
    if (!chunk.get()) break;
    if (renderer) renderer->Rows(ChunkRows(shape, chunk.get()));
    // Returns without a report, because the FinishOutput call in Execute makes it.
    if (output_.failed()) return false;
  }
  // A null chunk marks an error as well as the end, and a streamed query can fail after rows were
  // printed; End is then skipped.
  if (const char* error = duckdb_result_error(result.get())) {
    ReportError(error);
    return false;
  }
  if (renderer) renderer->End();
  return true;
}

bool Shell::RunStream(FILE* in) {
  // Depths 0 to 63 are accepted, so the 65th nested stream is refused.
  if (script_depth_ >= kMaxScriptDepth) {
    ReportError("scripts nested too deeply");
    return false;
  }
  script_depth_++;
  StatementSplitter pending;
  bool ok = true;
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t length;
  while (!stopped() && (length = getline(&line, &capacity, in)) >= 0) {
    std::string_view text(line, static_cast<size_t>(length));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    // A leading dot counts only between statements: after "SELECT 1 +", the line ".5;" is still
    // SQL.
    if (pending.Blank()) {
      size_t first = text.find_first_not_of(" \t");
      if (first != std::string_view::npos && text[first] == '.') {
        // Drops comment lines gathered so far, which would otherwise be put before the next
        // statement.
        pending.Clear();
        ok = Execute(text.substr(first)) && ok;
        continue;
      }
    }
    pending.AddLine(text);
    if (pending.Complete()) {
      // Execute gets a view into the pending text, so clearing must wait until it returns. A line
      // with several statements goes over in one piece.
      ok = Execute(pending.text()) && ok;
      pending.Clear();
    }
  }
  free(line);
  // Runs a last statement that lacks its semicolon, unless the stream was stopped.
  if (!stopped() && !pending.Blank()) ok = Execute(pending.text()) && ok;
  script_depth_--;
  return ok;
}

bool Shell::RunFile(const std::string& path) {
  FILE* in = fopen(path.c_str(), "re");
  if (!in) {
    ReportError("cannot open \"" + path + "\": " + strerror(errno));
    return false;
  }
  bool ok = RunStream(in);
  fclose(in);
  return ok;
}

// Appends to rows without clearing them. Only column types are filled in, as no header is printed.
bool Shell::QueryText(const std::string& sql, std::vector<std::vector<std::string>>* rows) {
  ResultHolder result;
  if (duckdb_query(conn_, sql.c_str(), result.get()) == DuckDBError) {
    const char* error = duckdb_result_error(result.get());
    ReportError(error ? error : "query failed");
    return false;
  }
  ResultShape shape;
  idx_t columns = duckdb_column_count(result.get());
  for (idx_t i = 0; i < columns; i++) {
    shape.types.emplace_back(duckdb_column_logical_type(result.get(), i));
  }
  while (true) {
    ChunkHolder chunk(duckdb_fetch_chunk(*result.get()));
    if (!chunk.get()) break;
    ChunkRows view(shape, chunk.get());
    for (idx_t r = 0; r < view.size(); r++) {
      std::vector<std::string> row(columns);
      for (idx_t c = 0; c < columns; c++) {
        if (!view.Null(c, r)) view.Text(c, r, row[c]);
      }
      rows->push_back(std::move(row));
    }
  }
  return true;
}

std::string Shell::VersionLine() {
  std::vector<std::vector<std::string>> rows;
  // A failed query has already been reported and recorded; the library's own version string still
  // gives a usable line.
  if (!QueryText("SELECT library_version, codename, source_id FROM pragma_version()", &rows) ||
      rows.empty()) {
    return duckdb_library_version();
  }
  const auto& row = rows[0];
  std::string line = row[0];
  if (!row[1].empty()) line += " (" + row[1] + ")";
  if (!row[2].empty()) line += " " + row[2];
  return line;
}

}  // namespace shell
