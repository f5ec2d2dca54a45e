#include "session/shell.h"

#include <errno.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "cards/describe_card.h"
#include "engine/engine_value.h"
#include "output/error_highlight.h"
#include "render/renderer.h"
#include "session/cli_functions.h"
#include "session/interrupt.h"
#include "session/stdin_data.h"
#include "text/statement_splitter.h"

namespace shell {
namespace {

// .read may nest, but a script that reads itself must end.
constexpr int kMaxScriptDepth = 64;

constexpr char kParametersError[] =
    "Prepared statement parameters cannot be used directly\n"
    "To use prepared statement parameters, use PREPARE to prepare a statement, followed by "
    "EXECUTE";

struct Times {
  double real;
  double user;
  double sys;
};

Times Now() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](timeval tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
  double real =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return {real, seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

void WriteFd(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) EndByBrokenPipe();
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Owns a result filled by the engine; the caller provides its storage.
class ResultHolder {
 public:
  ResultHolder() { std::memset(&result_, 0, sizeof result_); }
  ~ResultHolder() { duckdb_destroy_result(&result_); }
  duckdb_result* get() { return &result_; }

 private:
  duckdb_result result_;
};

class ChunkHolder {
 public:
  explicit ChunkHolder(duckdb_data_chunk chunk) : chunk_(chunk) {}
  ~ChunkHolder() {
    if (chunk_) duckdb_destroy_data_chunk(&chunk_);
  }
  duckdb_data_chunk get() const { return chunk_; }
  duckdb_data_chunk release() {
    duckdb_data_chunk chunk = chunk_;
    chunk_ = nullptr;
    return chunk;
  }

 private:
  duckdb_data_chunk chunk_;
};

class PendingHolder {
 public:
  PendingHolder() = default;
  PendingHolder(const PendingHolder&) = delete;
  PendingHolder& operator=(const PendingHolder&) = delete;
  ~PendingHolder() {
    if (pending_) duckdb_destroy_pending(&pending_);
  }
  duckdb_pending_result get() const { return pending_; }
  duckdb_pending_result* out() { return &pending_; }

 private:
  duckdb_pending_result pending_ = nullptr;
};

class PreparedHolder {
 public:
  ~PreparedHolder() { duckdb_destroy_prepare(&statement_); }
  duckdb_prepared_statement* out() { return &statement_; }
  duckdb_prepared_statement get() const { return statement_; }

 private:
  duckdb_prepared_statement statement_ = nullptr;
};

// Runs `sql` and keeps its cells as text (NULL as ""); the engine's message
// in `error` on failure.
bool FetchText(duckdb_connection conn, const std::string& sql,
               std::vector<std::vector<std::string>>* rows, std::string* error) {
  ResultHolder result;
  if (duckdb_query(conn, sql.c_str(), result.get()) == DuckDBError) {
    const char* message = duckdb_result_error(result.get());
    *error = message ? message : "query failed";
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

// The card a DESCRIBE or SHOW of a table, a view, a file or a query prints
// in duckbox, titled by what it describes; none for other statements.
std::optional<Card> DescribeCard(duckdb_connection conn, std::string_view sql) {
  if (!MayDescribe(sql)) return std::nullopt;
  std::vector<std::vector<std::string>> rows;
  std::string ignored;
  if (!FetchText(conn, DescribeTitleQuery(sql), &rows, &ignored) || rows.empty() ||
      rows[0][0].empty()) {
    return std::nullopt;
  }
  Card card;
  card.title = rows[0][0];
  return card;
}

// Runs `statement`, a statement of `conn`, into `result`; the error if it
// failed to start.
std::optional<std::string> ExecuteStreaming(duckdb_connection conn,
                                            duckdb_prepared_statement statement,
                                            duckdb_result& result) {
  PendingHolder pending;
  if (duckdb_pending_prepared_streaming(statement, pending.out()) == DuckDBError) {
    const char* error = duckdb_pending_error(pending.get());
    return error ? error : "query failed";
  }
  // Starting the query cleared the engine's interrupt flag and may already
  // have set its tasks running, so a SIGINT that came before this point is
  // passed on again; one arriving later interrupts the query itself.
  if (InterruptReceived()) duckdb_interrupt(conn);
  if (duckdb_execute_pending(pending.get(), &result) == DuckDBError) {
    const char* error = duckdb_result_error(&result);
    return error ? error : "query failed";
  }
  return std::nullopt;
}

enum class LineRead { kLine, kEnd, kNulByte };

// Reads one line, without its line break, into `line`. A NUL byte stops the
// reading: no SQL text holds one, and a stream of them (/dev/zero) would
// otherwise be one endless line.
LineRead ReadLine(FILE* in, std::string& line) {
  line.clear();
  int c;
  while ((c = getc_unlocked(in)) != EOF) {
    if (c == '\n') return LineRead::kLine;
    if (c == '\0') return LineRead::kNulByte;
    line.push_back(static_cast<char>(c));
  }
  return line.empty() ? LineRead::kEnd : LineRead::kLine;
}

}  // namespace

Shell::Shell() = default;

Shell::~Shell() {
  output_.Flush();
  Close();
}

void Shell::Close() {
  SetInterruptTarget(nullptr);
  share_.Detach();
  engine_text_.reset();
  // Kept chunks hold memory of the database they came from.
  last_result_.Clear();
  if (conn_) duckdb_disconnect(&conn_);
  if (db_) duckdb_close(&db_);
}

bool Shell::Open(const OpenOptions& options, std::string* error, duckdb_database preopened) {
  Close();
  open_options_ = options;
  bool plain = options.path == ":memory:" && !options.read_only && !options.allow_unsigned &&
               !options.unredacted && options.storage_version.empty() && !options.safe &&
               !safe_mode_;
  if (preopened && plain) {
    db_ = preopened;
  } else {
    if (preopened) duckdb_close(&preopened);
    if (!OpenEngine(options, error)) return false;
  }
  if (!Connect(error)) return false;
  if (!plain) {
    share_.Attach(db_, conn_);
    return true;
  }
  // A held engine was opened with one thread (to be forked), and this
  // connection gives it back the default, so that no connection other than
  // ours is ever made. A fresh in-memory engine runs the same statement, a
  // no-op there, so that both number their queries alike
  // (current_query_id()).
  // The service's share is set in the same transaction, so that the
  // transactions are numbered as without it (current_transaction_id()).
  const std::string sql =
      share_.active() ? "BEGIN; RESET threads; " + share_.Statements() + "COMMIT" : "RESET threads";
  duckdb_result result;
  std::memset(&result, 0, sizeof result);
  const bool reset = duckdb_query(conn_, sql.c_str(), &result) == DuckDBSuccess;
  if (!reset) {
    const char* message = duckdb_result_error(&result);
    *error = share_.active() && message ? message : "cannot restore the thread count";
  }
  duckdb_destroy_result(&result);
  if (!reset) return false;
  share_.Attach(db_, conn_);
  return true;
}

bool Shell::OpenEngine(const OpenOptions& options, std::string* error) {
  duckdb_config config = nullptr;
  if (duckdb_create_config(&config) == DuckDBError) {
    *error = "cannot create the database configuration";
    return false;
  }
  duckdb_set_config(config, "duckdb_api", "cli");
  if (options.read_only) duckdb_set_config(config, "access_mode", "READ_ONLY");
  if (options.allow_unsigned) duckdb_set_config(config, "allow_unsigned_extensions", "true");
  if (options.unredacted) duckdb_set_config(config, "allow_unredacted_secrets", "true");
  if (!options.storage_version.empty()) {
    duckdb_set_config(config, "storage_compatibility_version", options.storage_version.c_str());
  }
  share_.Configure(config);
  char* open_error = nullptr;
  const char* engine_path = options.path == ":memory:" ? nullptr : options.path.c_str();
  duckdb_state state = duckdb_open_ext(engine_path, &db_, config, &open_error);
  duckdb_destroy_config(&config);
  if (state == DuckDBError) {
    *error = open_error ? open_error : "unknown error";
    duckdb_free(open_error);
    db_ = nullptr;
    return false;
  }
  return true;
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
  if (!RegisterCliFunctions(conn_, error)) return false;
  if (!RegisterLastResultTable(db_, conn_, &last_result_, error)) return false;
  if (!log_sink_.Attach(db_, conn_, error)) return false;
  SetInterruptTarget(conn_);
  if (open_options_.safe || safe_mode_) {
    safe_mode_ = false;
    if (!EnterSafeMode()) {
      *error = "cannot enter safe mode";
      return false;
    }
  }
  return true;
}

bool Shell::EnterSafeMode() {
  if (safe_mode_) return true;
  safe_mode_ = true;
  return RunQuiet("SET enable_external_access=false; SET lock_configuration=true");
}

bool Shell::Interrupted() { return InterruptReceived(); }

void Shell::WriteError(std::string_view text) {
  // Results printed so far come first when both streams go to one place.
  output_.Flush();
  WriteFd(2, text);
}

void Shell::WriteStdout(std::string_view text) {
  if (output_.to_stdout()) {
    output_.buffer() += text;
    return;
  }
  WriteFd(1, text);
}

void Shell::ReportError(std::string_view message, bool painted) {
  failed_ = true;
  // After SIGINT the interrupted query's error is not news.
  if (Interrupted()) return;
  // Highlighted errors keep their shape under .highlight off, unpainted.
  const Highlight& highlight = settings_.highlight;
  std::string line(message);
  if (highlight.errors && HasErrorType(message)) {
    line = HighlightedError(highlight, message);
  } else if (highlight.errors && painted) {
    line = HighlightedErrorText(highlight, message);
  }
  line += '\n';
  WriteError(line);
}

bool Shell::FinishOutput() {
  output_.Flush();
  if (!output_.failed()) return true;
  std::string message = "Error: cannot write output: " + output_.write_error();
  // Drop the failure so the report itself is not lost with it.
  std::string ignored;
  output_.Redirect("", &ignored);
  ReportError(message);
  return false;
}

bool Shell::StopsOnError(Source source) const {
  if (bail == Bail::kOn) return true;
  if (bail == Bail::kOff) return false;
  return source != Source::kStdin;
}

bool Shell::Execute(std::string_view text, Source source) {
  // A dot-command starts in the first column; anything else is SQL.
  return Run(text, source, !text.empty() && text[0] == '.');
}

bool Shell::Run(std::string_view text, Source source, bool dot) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return true;
  // .once lasts until a dot-command or a script's statement has run; SQL
  // given on the command line leaves it armed, so every -c after it goes to
  // the file.
  bool restore_after = once_armed_ && (dot || source != Source::kCommand);
  // SQL is echoed statement by statement, as it runs.
  if (echo && dot) EchoLine(text);
  bool ok;
  if (dot) {
    ok = RunDotCommand(text, source);
  } else {
    Times start = timer ? Now() : Times{};
    ok = RunSql(text);
    if (timer) {
      Times end = Now();
      char line[128];
      snprintf(line, sizeof line, "Run Time (s): real %.3f user %.6f sys %.6f\n",
               end.real - start.real, end.user - start.user, end.sys - start.sys);
      WriteStdout(line);
    }
  }
  if (restore_after && once_armed_) {
    once_armed_ = false;
    ok = FinishOutput() && ok;
    std::string ignored;
    output_.Redirect("", &ignored);
  }
  return FinishOutput() && ok;
}

void Shell::EchoLine(std::string_view text) {
  WriteStdout(text);
  if (text.empty() || text.back() != '\n') WriteStdout("\n");
}

bool Shell::RunSql(std::string_view sql) {
  if (stdin_is_data && !stdin_spooled_ && !safe_mode_ && NamesStandardInput(sql)) {
    stdin_spooled_ = true;
    std::string error;
    if (!SpoolStandardInput(&error)) {
      ReportError(error);
      return false;
    }
  }
  std::string text(sql);
  duckdb_extracted_statements extracted = nullptr;
  idx_t count = duckdb_extract_statements(conn_, text.c_str(), &extracted);
  if (count == 0) {
    const char* error = extracted ? duckdb_extract_statements_error(extracted) : nullptr;
    bool ok = error == nullptr;
    if (!ok) ReportError(error);
    duckdb_destroy_extracted(&extracted);
    return ok;
  }
  // The engine quotes an error's line from the extracted statement: all of a
  // lone statement, the first of several up to its ';', none for later ones.
  std::vector<std::string_view> pieces = SplitStatements(sql);
  bool own_text = pieces.size() == count;
  bool ok = true;
  for (idx_t i = 0; i < count && ok; i++) {
    if (echo && (count == 1 || !own_text)) {
      if (i == 0) EchoLine(sql);
    } else if (echo) {
      // DuckDB echoes as many characters of the text as the statement has,
      // counted from the text's start: the first one up to its ';', the
      // last one to the end.
      size_t own = i + 1 == count ? sql.size() - static_cast<size_t>(pieces[i].data() - sql.data())
                                  : pieces[i].size() - 1;
      EchoLine(sql.substr(0, own));
    }
    PreparedHolder statement;
    duckdb_state state = duckdb_prepare_extracted_statement(conn_, extracted, i, statement.out());
    if (state == DuckDBError) {
      const char* error = duckdb_prepare_error(statement.get());
      ReportError(error ? error : "cannot prepare statement");
      ok = false;
    } else if (duckdb_nparams(statement.get()) > 0) {
      ReportError(kParametersError);
      ok = false;
    } else {
      std::optional<Card> card;
      if (own_text && settings_.mode == Mode::kDuckbox) card = DescribeCard(conn_, pieces[i]);
      ok = RunStatement(statement.get(), card ? &*card : nullptr);
      // Any statement but a query may have set what the share caps.
      share_.Check(duckdb_prepared_statement_type(statement.get()) != DUCKDB_STATEMENT_TYPE_SELECT);
    }
    if (Interrupted()) ok = false;
  }
  duckdb_destroy_extracted(&extracted);
  return ok;
}

void Shell::PrintLog() {
  for (const LogEntry& entry : log_sink_.Take()) {
    std::string head = entry.level + ":\n";
    std::string body = entry.message + "\n\n";
    const Highlight& highlight = settings_.highlight;
    std::optional<HighlightElement> element;
    if (entry.level == "WARNING") element = HighlightElement::kLogWarning;
    if (entry.level == "INFO") element = HighlightElement::kLogInfo;
    if (entry.level == "DEBUG") element = HighlightElement::kLogDebug;
    if (entry.level == "TRACE") element = HighlightElement::kLogTrace;
    if (element && highlight.enabled && highlight.results) {
      head = highlight.Paint(*element, head);
      body = highlight.Paint(*element, body);
    }
    output_.buffer() += head + body;
  }
}

bool Shell::RunStatement(duckdb_prepared_statement statement, const Card* card) {
  ResultHolder result;
  std::optional<std::string> failure = ExecuteStreaming(conn_, statement, *result.get());
  PrintLog();
  if (failure) {
    ReportError(*failure);  // silent after SIGINT
    return false;
  }
  duckdb_result_type kind = duckdb_result_return_type(*result.get());
  std::unique_ptr<Renderer> renderer;
  ResultShape shape;
  bool plan = false;
  // Chunks of a materialising mode's result, kept for .last and `_`.
  std::optional<ResultKeeper> keeper;
  if (kind == DUCKDB_RESULT_TYPE_QUERY_RESULT) {
    idx_t columns = duckdb_column_count(result.get());
    for (idx_t i = 0; i < columns; i++) {
      shape.names.emplace_back(duckdb_column_name(result.get(), i));
      shape.types.emplace_back(duckdb_column_logical_type(result.get(), i));
    }
    // A plan is kept as the last result in every mode.
    plan = duckdb_result_statement_type(*result.get()) == DUCKDB_STATEMENT_TYPE_EXPLAIN &&
           IsExplainResult(shape);
    if (plan || Materializes(settings_.mode)) keeper.emplace();
    // Into a file named by .output or .once, duckbox shows every row unless
    // .maxwidth set a width.
    const Settings* settings = &settings_;
    Settings unlimited;
    if (!output_.to_stdout() && settings_.max_width == 0) {
      unlimited = settings_;
      unlimited.no_limits = true;
      settings = &unlimited;
    }
    if (plan) {
      renderer = NewExplainRenderer(output_);
    } else if (card && IsDescribeResult(shape)) {
      renderer = NewDescribeCardRenderer(*card, CardWidth(settings_.max_width),
                                         settings_.highlight.ForCards(), output_);
    } else {
      renderer = NewRenderer(*settings, output_);
    }
    renderer->Begin(shape);
  }
  TakeEngineTextFailure();
  while (true) {
    ChunkHolder chunk(duckdb_fetch_chunk(*result.get()));
    if (!chunk.get()) break;
    if (renderer) {
      renderer->ChunkArrived();
      size_t mark = output_.buffer().size();
      uint64_t flushes = output_.flushes();
      renderer->Rows(ChunkRows(shape, chunk.get()));
      // A value the engine failed to spell fails the statement; as in DuckDB,
      // no row of its chunk is printed, and duckbox prints the error in
      // place of the result.
      if (std::optional<std::string> cast_failure = TakeEngineTextFailure()) {
        if (output_.flushes() == flushes) output_.buffer().resize(mark);
        if (settings_.mode == Mode::kDuckbox && !plan && !card) {
          failed_ = true;
          output_.buffer() += *cast_failure + "\n";
        } else {
          ReportError(*cast_failure);
        }
        return false;
      }
      if (keeper) keeper->Add(shape, chunk.release());
    } else if (kind == DUCKDB_RESULT_TYPE_CHANGED_ROWS &&
               duckdb_data_chunk_get_size(chunk.get()) > 0) {
      // The one row holds the count of changed rows.
      auto* count = static_cast<int64_t*>(
          duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk.get(), 0)));
      last_changes_ = *count;
      total_changes_ += *count;
    }
    if (output_.failed()) return false;
  }
  if (const char* error = duckdb_result_error(result.get())) {
    ReportError(error);
    return false;
  }
  if (renderer) renderer->End();
  PrintLog();
  if (keeper) last_result_.Keep(std::move(shape), *keeper, plan);
  return true;
}

bool Shell::RunStream(FILE* in, Source source) {
  if (script_depth_ >= kMaxScriptDepth) {
    ReportError("Error: scripts nested too deeply");
    return false;
  }
  script_depth_++;
  StatementSplitter pending;
  bool ok = true;
  std::string line;
  auto run = [&](std::string_view text, bool dot) {
    bool done = Run(text, source, dot);
    // A failed statement changed nothing worth a count.
    if (changes && done && !dot) {
      char report[96];
      snprintf(report, sizeof report, "changes: %3lld   total_changes: %lld\n",
               static_cast<long long>(last_changes_), static_cast<long long>(total_changes_));
      WriteStdout(report);
    }
    ok = done && ok;
    // A failure anywhere earlier in this input ends it once .bail on is in
    // force, even when .bail off let it pass at the time.
    return ok || !StopsOnError(source);
  };
  bool go_on = true;
  while (go_on && !exit_request && !Interrupted()) {
    output_.Flush();
    LineRead got = ReadLine(in, line);
    if (got == LineRead::kEnd) break;
    if (got == LineRead::kNulByte) {
      ReportError("Error: the input holds a NUL byte; the rest of it is not read");
      ok = go_on = false;
      break;
    }
    std::string_view text(line);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (pending.Blank()) {
      pending.Clear();
      if (!text.empty() && text[0] == '.') {
        go_on = run(text, true);
        continue;
      }
      if (!text.empty() && text[0] == '#') continue;
    }
    pending.AddLine(text);
    if (pending.Complete()) {
      go_on = run(pending.text(), false);
      pending.Clear();
    }
  }
  if (go_on && !exit_request && !Interrupted() && !pending.Blank()) run(pending.text(), false);
  script_depth_--;
  if (Interrupted()) ok = false;
  return ok;
}

bool Shell::RunFile(const std::string& path, Source source, const std::string& open_error) {
  struct stat info {};
  FILE* in = nullptr;
  // .read takes regular files only; -f and start-up files take any stream.
  if (source != Source::kRead || (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))) {
    in = fopen(path.c_str(), "re");
  }
  if (!in) {
    ReportError(open_error);
    return false;
  }
  bool ok = RunStream(in, source);
  fclose(in);
  // .exit (or .exit 0) in a file ends that file only.
  if (exit_request && *exit_request == 0) exit_request.reset();
  return ok;
}

std::optional<std::string> Shell::TryQuery(const std::string& sql) {
  ResultHolder result;
  if (duckdb_query(conn_, sql.c_str(), result.get()) == DuckDBSuccess) return std::nullopt;
  const char* error = duckdb_result_error(result.get());
  return error ? error : "query failed";
}

std::optional<std::string> Shell::QueryCells(const std::string& sql, Cells* rows, size_t* columns) {
  ResultHolder result;
  if (duckdb_query(conn_, sql.c_str(), result.get()) == DuckDBError) {
    const char* message = duckdb_result_error(result.get());
    return message ? message : "query failed";
  }
  *columns = duckdb_column_count(result.get());
  if (duckdb_result_return_type(*result.get()) != DUCKDB_RESULT_TYPE_QUERY_RESULT)
    return std::nullopt;
  ResultShape shape;
  for (idx_t i = 0; i < *columns; i++) {
    shape.types.emplace_back(duckdb_column_logical_type(result.get(), i));
  }
  while (true) {
    ChunkHolder chunk(duckdb_fetch_chunk(*result.get()));
    if (!chunk.get()) break;
    ChunkRows view(shape, chunk.get());
    for (idx_t r = 0; r < view.size(); r++) {
      std::vector<std::optional<std::string>> row(*columns);
      for (idx_t c = 0; c < *columns; c++) {
        if (view.Null(c, r)) continue;
        row[c].emplace();
        view.Text(c, r, *row[c]);
      }
      rows->push_back(std::move(row));
    }
  }
  return std::nullopt;
}

bool Shell::RunQuiet(const std::string& sql) {
  std::optional<std::string> error = TryQuery(sql);
  if (error) ReportError(*error);
  return !error;
}

bool Shell::QueryText(const std::string& sql, std::vector<std::vector<std::string>>* rows) {
  std::string error;
  if (FetchText(conn_, sql, rows, &error)) return true;
  ReportError(error);
  return false;
}

std::string Shell::VersionLine(bool source_id) {
  std::vector<std::vector<std::string>> rows;
  if (!QueryText("SELECT library_version, codename, source_id FROM pragma_version()", &rows) ||
      rows.empty()) {
    return duckdb_library_version();
  }
  const auto& row = rows[0];
  std::string line = row[0];
  if (!row[1].empty()) line += " (" + row[1] + ")";
  if (source_id && !row[2].empty()) line += " " + row[2];
  return line;
}

}  // namespace shell
