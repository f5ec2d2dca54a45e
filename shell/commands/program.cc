#include "commands/program.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/dot_commands.h"
#include "commands/help.h"
#include "commands/options.h"
#include "session/interactive.h"
#include "session/interrupt.h"
#include "session/shell.h"
#include "terminal/background.h"
#include "terminal/terminal_io.h"

namespace shell {
namespace {

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// A closed standard descriptor would be the number the next open file gets,
// the database's own file say, and results written to standard output would
// land in it; the null device holds each such number instead.
bool FillStandardDescriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd < 0) return false;
    if (null_fd != fd) {
      int moved = dup2(null_fd, fd);
      close(null_fd);
      if (moved < 0) return false;
    }
  }
  return true;
}

// The pre-opened database of a run that never opens one.
void CloseUnused(duckdb_database db) {
  if (db) duckdb_close(&db);
}

// The engine's complaint about a storage version it does not know, or empty
// when it takes it.
std::string StorageVersionError(const std::string& version) {
  duckdb_config config = nullptr;
  if (duckdb_create_config(&config) == DuckDBError) return "";
  duckdb_state state = duckdb_set_config(config, "storage_compatibility_version", version.c_str());
  duckdb_destroy_config(&config);
  if (state == DuckDBSuccess) return "";
  // The configuration call gives no reason; the same setting made by SQL does.
  std::string message = "invalid storage version";
  duckdb_database db = nullptr;
  duckdb_connection conn = nullptr;
  if (duckdb_open_ext(nullptr, &db, nullptr, nullptr) == DuckDBSuccess &&
      duckdb_connect(db, &conn) == DuckDBSuccess) {
    duckdb_result result;
    std::memset(&result, 0, sizeof result);
    std::string sql = "SET storage_compatibility_version = '";
    for (char c : version) sql += c == '\'' ? std::string("''") : std::string(1, c);
    sql += "'";
    if (duckdb_query(conn, sql.c_str(), &result) == DuckDBError && duckdb_result_error(&result)) {
      message = duckdb_result_error(&result);
    }
    duckdb_destroy_result(&result);
  }
  if (conn) duckdb_disconnect(&conn);
  if (db) duckdb_close(&db);
  return message;
}

// The start-up file: -init FILE, else ~/.duckdbrc when there is a home.
std::optional<std::string> StartupFile(const Invocation& inv, Shell& sh) {
  if (inv.no_init) return std::nullopt;
  if (inv.init_file) return inv.init_file;
  const char* home = getenv("HOME");
  if (!home || !*home) {
    const passwd* user = getpwuid(getuid());
    home = user ? user->pw_dir : nullptr;
  }
  if (!home || !*home) {
    sh.WriteError("-- warning: cannot find home directory; cannot read ~/.duckdbrc\n");
    return std::nullopt;
  }
  std::string path = std::string(home) + "/.duckdbrc";
  // One that cannot be opened (missing, or denied to a confined call) is
  // skipped, as DuckDB does; only an -init file that cannot be read fails.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  close(fd);
  return path;
}

// Runs the start-up file; false (after saying so) when it failed.
bool RunStartupFile(const std::string& path, Shell& sh) {
  // "-- Loading resources" unless the file starts by choosing its own text.
  if (FILE* in = fopen(path.c_str(), "re")) {
    char first[16] = {0};
    if (!fgets(first, sizeof first, in) || std::strncmp(first, ".startup_text", 13) != 0) {
      sh.WriteError("-- Loading resources from " + path + "\n");
    }
    fclose(in);
  }
  bool failed_before = sh.failed();
  bool ok = sh.RunFile(path, Source::kInit, "IO Error: Failed to open file \"" + path + "\"");
  // With .bail off in force at its end, the file's failures were reported
  // and are forgiven: the program goes on and they do not count.
  if (!ok && sh.bail == Bail::kOff && !Shell::Interrupted()) {
    if (!failed_before) sh.clear_failed();
    return true;
  }
  if (!ok && !Shell::Interrupted()) {
    sh.WriteError("Encountered errors while executing init file \"" + path + "\". Exiting.\n");
  }
  return ok;
}

// At a terminal the colours follow its background, unless -dark-mode or
// -light-mode chose them.
void FollowBackground(const Invocation& inv, Highlight& highlight) {
  if (!IsTerminal(STDIN_FILENO) || !IsTerminal(STDOUT_FILENO)) return;
  for (const Argument& arg : inv.arguments) {
    if (arg.option &&
        (arg.option->kind == OptionKind::kDarkMode || arg.option->kind == OptionKind::kLightMode))
      return;
  }
  std::optional<Background> background = AskBackground(STDIN_FILENO, STDOUT_FILENO);
  if (!background) {
    WriteAll(2,
             "Timeout trying to read terminal background color (> 5s elapsed).\n"
             "Disable terminal background color detection by using duckdb -dark-mode or duckdb "
             "-light-mode.\n");
  } else if (*background == Background::kDark) {
    highlight.SetMode("dark");
  } else if (*background == Background::kLight) {
    highlight.SetMode("light");
  }
}

// The exit status a run ends with once nothing more is to run.
int FinalStatus(Shell& sh) { return sh.failed() || Shell::Interrupted() ? 1 : 0; }

// Runs everything after option parsing; returns the exit status.
int Drive(const Invocation& inv, Shell& sh, duckdb_database preopened) {
  if (!inv.open.storage_version.empty()) {
    std::string problem = StorageVersionError(inv.open.storage_version);
    if (!problem.empty()) {
      CloseUnused(preopened);
      sh.WriteError(inv.program + ": Error: unknown argument (" + inv.open.storage_version +
                    ") for '-storage-version': " + problem + "\n");
      return 0;  // as DuckDB does, though nothing ran
    }
  }
  sh.stdin_is_data = inv.stdin_off;
  OpenOptions open = inv.open;
  open.safe = inv.safe;
  std::string error;
  if (!sh.Open(open, &error, preopened)) {
    sh.ReportError(error);
    return 1;
  }
  if (std::optional<std::string> startup = StartupFile(inv, sh)) {
    if (!RunStartupFile(*startup, sh)) return 1;
    if (sh.exit_request) return *sh.exit_request;
  }

  // Options in the order given; each affects only what follows it.
  for (const Argument& arg : inv.arguments) {
    if (!arg.option) continue;  // positional commands run after the options
    Settings& settings = sh.settings();
    bool ran = false;
    bool ok = true;
    bool failed_before = sh.failed();
    switch (arg.option->kind) {
      case OptionKind::kMode:
        if (std::optional<Mode> mode = ModeByName(arg.option->name))
          settings.SetModeFromOption(*mode);
        break;
      case OptionKind::kBail:
        sh.bail = Bail::kOn;
        break;
      case OptionKind::kEcho:
        sh.echo = true;
        break;
      case OptionKind::kHeader:
      case OptionKind::kNoHeader:
        settings.headers = arg.option->kind == OptionKind::kHeader;
        settings.headers_from_option = true;
        break;
      case OptionKind::kNullValue:
        settings.null_value = arg.value;
        break;
      case OptionKind::kSeparator:
        settings.column_separator = arg.value;
        break;
      case OptionKind::kNewline:
        settings.row_separator = arg.value;
        break;
      case OptionKind::kDarkMode:
        settings.highlight.SetMode("dark");
        break;
      case OptionKind::kLightMode:
        settings.highlight.SetMode("light");
        break;
      case OptionKind::kCmd:
      case OptionKind::kCommand:
        ok = sh.Execute(arg.value, Source::kCommand);
        ran = true;
        break;
      case OptionKind::kUi:
        ok = sh.Execute("CALL start_ui()", Source::kCommand);
        ran = true;
        break;
      case OptionKind::kFile:
        ok = sh.RunFile(arg.value, Source::kFile,
                        "IO Error: Failed to open file \"" + arg.value + "\"");
        if (!ok) return 1;
        ran = true;
        break;
      case OptionKind::kHelp:
        sh.output().buffer() += HelpText(inv.program);
        return 0;
      case OptionKind::kVersion:
        sh.output().buffer() += sh.VersionLine() + "\n";
        return 0;
      default:
        break;  // applied before the database was opened, or no effect here
    }
    if (!ran) continue;
    if (Shell::Interrupted()) return 1;
    if (!ok && sh.bail != Bail::kOff) return 1;
    // Under .bail off a failed command is reported and does not count.
    if (!ok && !failed_before) sh.clear_failed();
    // A bare .exit, .quit or .exit 0 in a command does nothing.
    if (sh.exit_request && *sh.exit_request != 0) return *sh.exit_request;
    sh.exit_request.reset();
  }

  if (inv.stdin_off) {
    for (const Argument& arg : inv.arguments) {
      if (arg.option) continue;
      if (!sh.Execute(arg.value, Source::kCommand)) return 1;
      if (sh.exit_request) return *sh.exit_request;
    }
    return FinalStatus(sh);
  }
  // A terminal at both ends makes the session interactive, as -interactive
  // does; -batch (the later of the two wins) makes it a plain stream.
  bool at_terminal = IsTerminal(STDIN_FILENO) && IsTerminal(STDOUT_FILENO);
  bool interactive = at_terminal;
  for (const Argument& arg : inv.arguments) {
    if (arg.option && arg.option->kind == OptionKind::kInteractive) interactive = true;
    if (arg.option && arg.option->kind == OptionKind::kBatch) interactive = false;
  }
  if (interactive) {
    std::string hint = "Enter \".help\" for usage hints.\n";
    if (at_terminal) hint = sh.settings().highlight.Paint(HighlightElement::kStartupText, hint);
    sh.WriteStdout("DuckDB " + sh.VersionLine(false) + "\n" + hint);
  }
  // Off a terminal, -interactive greets and signs off as the session does,
  // though input stays a plain stream.
  if (interactive && at_terminal) {
    RunTerminalSession(sh, DotCommandNamesToComplete());
  } else {
    sh.RunStream(stdin, Source::kStdin);
  }
  if (interactive) sh.WriteStdout("\n");
  if (sh.exit_request && *sh.exit_request != 0) return *sh.exit_request;
  return FinalStatus(sh);
}

}  // namespace

int RunProgram(int argc, char** argv, const ProgramHooks& hooks) {
  if (!FillStandardDescriptors()) {
    CloseUnused(hooks.preopened);
    return 1;
  }
  // Writes report a closed pipe as EPIPE, and the output code then ends the
  // program by SIGPIPE itself, once it is sure that output is what failed.
  signal(SIGPIPE, SIG_IGN);
  InstallSignalHandlers();
  Invocation inv;
  std::string error;
  if (!ParseCommandLine(argc, argv, &inv, &error)) {
    CloseUnused(hooks.preopened);
    WriteAll(2, error);
    return 1;
  }
  Shell sh;
  sh.TakeShare(EngineShare{hooks.settings, hooks.share_channel});
  // On a terminal results and errors are painted, as DuckDB paints them.
  Highlight& highlight = sh.settings().highlight;
  if (IsTerminal(STDOUT_FILENO)) highlight.results = highlight.asked = true;
  if (IsTerminal(STDERR_FILENO)) highlight.errors = true;
  FollowBackground(inv, highlight);
  int status = Drive(inv, sh, hooks.preopened);
  if (!sh.FinishOutput() && status == 0) status = 1;
  if (hooks.finished && hooks.preopened && sh.database() == hooks.preopened) {
    hooks.finished(sh.connection(), status);
  }
  return status;
}

}  // namespace shell
