// Dot-commands that read or write files, or change which database or
// directory is used. Safe mode refuses each of them.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <optional>

#include "commands/dot_commands.h"
#include "commands/help.h"
#include "text/sql_text.h"

namespace shell {
namespace {

// True (after reporting) when safe mode forbids `what`.
bool RefusedInSafeMode(const DotCall& call, const char* what) {
  if (!call.shell.safe_mode()) return false;
  call.shell.ReportError(std::string(what) + " cannot be used in -safe mode");
  return true;
}

bool StartsWithPipe(const std::string& target) { return !target.empty() && target[0] == '|'; }

bool RefusePipe(const DotCall& call, const char* command) {
  call.shell.ReportError(std::string("Error: ") + command +
                         " to a command ('|cmd') is disabled in this program: it does not start "
                         "other programs");
  return false;
}

// .output and .once: [--bom] [FILE], options with one dash or two; -x and
// -e would open another program. A malformed line prints its complaint and
// the command's help where results go.
bool Redirect(const DotCall& call, bool once) {
  const char* name = once ? ".once" : ".output";
  if (RefusedInSafeMode(call, ".output/.once/.excel")) return false;
  auto malformed = [&](const std::string& complaint) {
    call.shell.output().buffer() +=
        "ERROR: " + complaint + ".  Usage:\n" + DotCommandHelp(name + 1);
    call.shell.set_failed();
    return false;
  };
  bool bom = false;
  std::optional<std::string> target;
  for (const auto& arg : call.args) {
    std::string option = arg.starts_with("--") ? arg.substr(1) : arg;
    if (option == "-bom") {
      bom = true;
    } else if (option == "-x" || option == "-e") {
      call.shell.ReportError(std::string("Error: ") + name + " " + arg +
                             " is disabled in this program: it does not start other programs");
      return false;
    } else if (arg.starts_with("-")) {
      return malformed("unknown option: \"" + arg + "\"");
    } else if (!target) {
      target = arg;
    } else {
      return malformed("extra parameter: \"" + arg + "\"");
    }
  }
  if (target && StartsWithPipe(*target)) return RefusePipe(call, name);
  if (target && *target == "off") {
    call.shell.ReportError("Error: cannot write to \"off\"");
    return false;
  }
  if (!call.shell.FinishOutput()) return false;
  std::string error;
  if (!call.shell.output().Redirect(target.value_or(""), &error)) {
    call.shell.ReportError("Error: cannot open \"" + *target + "\"");
    return false;
  }
  // Without a FILE, the mark goes to standard output.
  if (bom) call.shell.output().buffer() += "\xEF\xBB\xBF";
  if (once && target) call.shell.ArmOnce();
  return true;
}

// The reader .import uses for `file` when no --csv/--json/--parquet is given.
std::string ReaderFor(std::string file) {
  auto strip = [&](std::string_view suffix) {
    if (file.size() > suffix.size() && file.ends_with(suffix)) {
      file.resize(file.size() - suffix.size());
    }
  };
  for (auto& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  strip(".gz");
  strip(".zst");
  for (std::string_view ext : {".json", ".jsonl", ".ndjson"}) {
    if (file.ends_with(ext)) return "read_json";
  }
  if (file.ends_with(".parquet")) return "read_parquet";
  if (file.ends_with(".avro")) return "read_avro";
  if (file.ends_with(".xlsx")) return "read_xlsx";
  return "read_csv";
}

bool PlainIdentifier(std::string_view name) {
  if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) {
    return false;
  }
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// What a malformed .import prints after its complaint: its .help entry.
std::string ImportUsage() { return DotCommandHelp("import"); }

}  // namespace

bool DotRead(const DotCall& call) {
  if (RefusedInSafeMode(call, ".read")) return false;
  const std::string& path = call.args[0];
  return call.shell.RunFile(path, Source::kRead, "Error: cannot open \"" + path + "\"");
}

// .open --sql QUERY: the file is the single value QUERY returns, read in
// the database open now; empty for an in-memory database.
std::optional<std::string> PathFromQuery(Shell& shell, const std::string& query) {
  Shell::Cells rows;
  size_t columns = 0;
  if (std::optional<std::string> error = shell.QueryCells(query, &rows, &columns)) {
    shell.ReportError("Error: failed to evaluate --sql query '" + query + "': " + *error);
    return std::nullopt;
  }
  const char* problem = nullptr;
  if (columns > 1) {
    problem = "Error: --sql query returned multiple columns, expected single value";
  } else if (rows.empty()) {
    problem = "Error: --sql query returned no rows, expected single value";
  } else if (rows.size() > 1) {
    problem = "Error: --sql query returned multiple rows, expected single value";
  } else if (!rows[0][0]) {
    problem = "Error: --sql query returned a null value";
  }
  if (problem) {
    shell.ReportError(problem);
    return std::nullopt;
  }
  return *rows[0][0];
}

bool DotOpen(const DotCall& call) {
  if (RefusedInSafeMode(call, ".open")) return false;
  OpenOptions options;
  bool fresh = false;
  std::optional<std::string> query;
  bool file_given = false;  // a FILE before --sql wins over it
  for (size_t i = 0; i < call.args.size(); i++) {
    const std::string& word = call.args[i];
    // Options take one dash or two.
    std::string arg = word.starts_with("-") && !word.starts_with("--") ? "-" + word : word;
    if (arg == "--new") {
      fresh = true;
    } else if (arg == "--readonly") {
      options.read_only = true;
    } else if (arg == "--nofollow") {
      // Symbolic links are followed by the engine either way.
    } else if (arg == "--sql") {
      if (query) {
        call.shell.ReportError("Error: --sql provided multiple times");
        return false;
      }
      if (++i == call.args.size()) {
        call.shell.ReportError("Error: missing SQL query after --sql");
        return false;
      }
      query = call.args[i];
    } else if (arg.starts_with("--")) {
      call.shell.ReportError("unknown option: " + word);
      return false;
    } else if (query) {
      call.shell.ReportError("Error: cannot use both --sql and a FILE argument");
      return false;
    } else {
      options.path = word;
      file_given = true;
    }
  }
  if (query && !file_given) {
    std::optional<std::string> path = PathFromQuery(call.shell, *query);
    if (!path) return false;
    options.path = path->empty() ? ":memory:" : *path;
  }

  if (fresh && options.path != ":memory:") unlink(options.path.c_str());
  std::string error;
  if (call.shell.Open(options, &error)) return true;
  // The failure is reported and the shell goes on with an in-memory database.
  call.shell.WriteError(error + "\n");
  std::string ignored;
  OpenOptions memory;
  return call.shell.Open(memory, &ignored);
}

bool DotOutput(const DotCall& call) { return Redirect(call, false); }
bool DotOnce(const DotCall& call) { return Redirect(call, true); }

bool DotImport(const DotCall& call) {
  if (RefusedInSafeMode(call, ".import")) return false;
  std::string reader;
  std::vector<std::pair<std::string, std::string>> params;
  std::vector<std::string> rest;
  const DotArgs& args = call.args;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    // Any word with a dash is an option, named without one or two dashes;
    // all but the readers' names take the next word as their value.
    std::string name = arg.starts_with("--") ? arg.substr(2) : arg.substr(arg.starts_with("-"));
    if (!arg.starts_with("-")) {
      rest.push_back(arg);
    } else if (name == "csv" || name == "json" || name == "parquet") {
      reader = "read_" + name;
    } else if (i + 1 == args.size()) {
      call.shell.output().buffer() +=
          "ERROR: expected an argument for generic parameter: \"" + name + "\".  Usage:\n";
      call.shell.output().buffer() += ImportUsage();
      call.shell.set_failed();
      return false;
    } else {
      params.emplace_back(name, args[++i]);
    }
  }
  if (rest.size() != 2) {
    call.shell.output().buffer() += rest.empty() ? "ERROR: missing FILE argument. Usage:\n"
                                    : rest.size() == 1
                                        ? "ERROR: missing TABLE argument. Usage:\n"
                                        : "ERROR: extra argument: \"" + rest[2] + "\".  Usage:\n";
    call.shell.output().buffer() += ImportUsage();
    call.shell.set_failed();
    return false;
  }
  const std::string& file = rest[0];
  const std::string& table = rest[1];
  if (reader.empty()) reader = ReaderFor(file);
  std::string source = reader + "(" + SqlLiteral(file);
  for (const auto& [name, value] : params) source += ", " + name + "=" + SqlLiteral(value);
  // Malformed CSV rows are skipped rather than ending the import.
  if (reader == "read_csv") source += ", ignore_errors='true'";
  source += ")";
  std::string target = table;
  if (!PlainIdentifier(table)) {
    target = "\"";
    for (char c : table) target += c == '"' ? std::string("\"\"") : std::string(1, c);
    target += "\"";
  }
  Shell& sh = call.shell;
  std::vector<std::vector<std::string>> found;
  if (!sh.QueryText("SELECT count(*) FROM duckdb_tables() WHERE lower(table_name) = lower(" +
                        SqlLiteral(table) +
                        ") AND schema_name = current_schema() AND database_name = "
                        "current_database()",
                    &found)) {
    return false;
  }
  bool exists = !found.empty() && found[0][0] != "0";
  std::string statement = exists ? "INSERT INTO " + target + " SELECT * FROM " + source
                                 : "CREATE TABLE " + target + " AS SELECT * FROM " + source;
  // One transaction, unless the session already has one open.
  bool own_transaction = !sh.TryQuery("BEGIN TRANSACTION");
  std::optional<std::string> error = sh.TryQuery(statement);
  if (own_transaction) {
    if (error) {
      sh.TryQuery("ROLLBACK");
    } else {
      error = sh.TryQuery("COMMIT");
    }
  }
  if (!error) return true;
  // Two errors, as DuckDB reports them: the import's and its cause's.
  sh.ReportError("Failed To Import Error: Failed to import from file '" + file + "'\n");
  sh.ReportError(*error);
  return false;
}

bool DotCd(const DotCall& call) {
  if (RefusedInSafeMode(call, ".cd")) return false;
  if (chdir(call.args[0].c_str()) != 0) {
    call.shell.ReportError("Cannot change to directory \"" + call.args[0] + "\"");
    return false;
  }
  return true;
}

bool DotLog(const DotCall& call) {
  if (RefusedInSafeMode(call, ".log")) return false;
  const std::string& target = call.args[0];
  if (target == "off" || target == "stdout" || target == "stderr") return true;
  // Nothing is written to the log; the file is created as the reference does.
  int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    call.shell.ReportError("Error: cannot open \"" + target + "\"");
    return false;
  }
  close(fd);
  return true;
}

}  // namespace shell
