// The dot-commands: settings, catalogue listings, files in and out.
#include <cstdlib>
#include <optional>

#include "help.h"
#include "shell.h"
#include "sql_text.h"

namespace shell {
namespace {

// Splits a dot-command line into words; single or double quotes group words,
// and inside double quotes \n, \t, \" and \\ are escapes.
std::vector<std::string> SplitWords(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    if (i >= line.size()) break;
    std::string word;
    // A quote groups only as the first character of a word: a"b c" splits at the blank into a"b
    // and c".
    char quote = line[i] == '\'' || line[i] == '"' ? line[i++] : '\0';
    while (i < line.size()) {
      char c = line[i];
      if (quote ? c == quote : (c == ' ' || c == '\t')) break;
      if (quote == '"' && c == '\\' && i + 1 < line.size()) {
        char e = line[++i];
        // Any escaped character other than n and t stands for itself, which covers the quote and
        // the backslash.
        word += e == 'n' ? '\n' : e == 't' ? '\t' : e;
      } else {
        word += c;
      }
      i++;
    }
    if (quote && i < line.size()) i++;  // the closing quote
    // Pushed even when empty, so '' passes an empty argument. Text right after a closing quote
    // starts a new word.
    words.push_back(std::move(word));
  }
  return words;
}

// Separators may be written with C escapes: "\t", "\n", "\r", "\\".
std::string Unescape(std::string_view text) {
  // SplitWords leaves backslashes alone outside double quotes, so an unquoted \t arrives here as
  // two characters and leaves as one tab.
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    // A backslash at the very end has nothing to escape and is kept.
    if (text[i] == '\\' && i + 1 < text.size()) {
      char e = text[++i];
      out += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Matching is case-sensitive: "ON" gives nullopt, which on_off turns into a usage error.
std::optional<bool> ParseSwitch(std::string_view word) {
  if (word == "on" || word == "1" || word == "yes" || word == "true") return true;
  if (word == "off" || word == "0" || word == "no" || word == "false") return false;
  return std::nullopt;
}

}  // namespace

// Runs one dot-command and returns whether it succeeded. The first word picks the branch and the
// rest become its arguments. The first character is dropped unchecked, so the line must not be
// empty: substr(1) would throw.
bool Shell::RunDotCommand(std::string_view line) {
  std::vector<std::string> words = SplitWords(line.substr(1));
  if (words.empty()) {
    ReportError("empty dot-command");
    return false;
  }
  std::string name = words[0];
  std::vector<std::string> args(words.begin() + 1, words.end());
  // This helper and on_off report the usage error themselves and leave the target untouched on
  // failure, so a caller can simply return.
  auto one_arg = [&](std::string* out) {
    if (args.size() != 1) {
      ReportError("usage: ." + name + (name == "nullvalue" ? " TEXT" : " FILE"));
      return false;
    }
    *out = args[0];
    return true;
  };
  auto on_off = [&](bool* target) {
    // A missing, surplus or unknown argument ends as nullopt alike, so one check covers all three.
    std::optional<bool> value = args.size() == 1 ? ParseSwitch(args[0]) : std::nullopt;
    if (!value) {
      ReportError("usage: ." + name + " on|off");
      return false;
    }
    *target = *value;
    return true;
  };

  if (name == "quit" || name == "exit") {
    quit_ = true;
    return true;
  }
  if (name == "help") {
    output_.buffer() += DotCommandHelp();
    return true;
  }
  if (name == "print") {
    // Words are rejoined with single blanks, so runs of blanks survive only inside quotes.
    for (size_t i = 0; i < args.size(); i++) {
      if (i) output_.buffer() += ' ';
      output_.buffer() += args[i];
    }
    output_.buffer() += '\n';
    return true;
  }
  if (name == "headers" || name == "header") return on_off(&settings_.headers);
  if (name == "bail") return on_off(&bail_);
  if (name == "echo") return on_off(&echo_);
  if (name == "timer") return on_off(&timer_);
  if (name == "nullvalue") {
    std::string text;
    if (!one_arg(&text)) return false;
    settings_.null_value = text;
    return true;
  }
  if (name == "read") {
    std::string path;
    return one_arg(&path) && RunFile(path);
  }
  if (name == "mode") return DotMode(args);
  if (name == "maxrows" || name == "maxwidth") {
    // Bound by reference, so the code below shows or sets whichever limit was named.
    int64_t& limit = name == "maxrows" ? settings_.max_rows : settings_.max_width;
    if (args.empty()) {
      output_.buffer() += "current max rows: " + std::to_string(limit) + "\n";
      return true;
    }
    // strtoll stops at the first character that is no digit: "12x" sets 12, and plain text sets 0.
    limit = std::strtoll(args[0].c_str(), nullptr, 10);
    return true;
  }
  if (name == "width") {
    // The list is replaced rather than extended, so .width alone clears it.
    settings_.widths.clear();
    for (const auto& a : args) settings_.widths.push_back(std::atoi(a.c_str()));
    return true;
  }
  if (name == "separator") return DotSeparator(args);
  if (name == "tables") return DotTables(args);
  if (name == "schema") return DotSchema(args);
  if (name == "import") return DotImport(args);
  if (name == "output") return DotOutput(args, false);
  if (name == "once") return DotOutput(args, true);
  ReportError("unknown dot-command \"." + name + "\"; .help lists them");
  return false;
}

// The name is looked up before the settings are touched, so a mistyped mode leaves the current one
// in force.
bool Shell::DotMode(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    ReportError(std::string("usage: .mode MODE, one of ") + ModeNameList());
    return false;
  }
  std::optional<Mode> mode = ModeByName(args[0]);
  if (!mode) {
    ReportError("unknown mode \"" + args[0] + "\"; use one of " + ModeNameList());
    return false;
  }
  settings_.SetMode(*mode);
  return true;
}

// With one argument only the column separator changes and the row separator stays as it was.
bool Shell::DotSeparator(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) {
    ReportError("usage: .separator COL [ROW]");
    return false;
  }
  settings_.column_separator = Unescape(args[0]);
  if (args.size() == 2) settings_.row_separator = Unescape(args[1]);
  return true;
}

// Redirects output for .output and .once. Only .output may come without a file, in which case
// Redirect gets an empty path.
bool Shell::DotOutput(const std::vector<std::string>& args, bool once) {
  if (args.size() > 1 || (once && args.empty())) {
    ReportError(once ? "usage: .once FILE" : "usage: .output [FILE]");
    return false;
  }
  std::string error;
  // This has to succeed before the target changes; on failure neither Redirect nor once_armed_ is
  // reached.
  if (!FinishOutput()) return false;
  if (!output_.Redirect(args.empty() ? "" : args[0], &error)) {
    ReportError(error);
    return false;
  }
  // Assigned for both commands, so a later .output disarms an earlier .once.
  once_armed_ = once;
  return true;
}

bool Shell::DotTables(const std::vector<std::string>& args) {
  if (args.size() > 1) {
    ReportError("usage: .tables [PATTERN]");
    return false;
  }
  std::string pattern = SqlLiteral(args.empty() ? "%" : args[0]);
  std::vector<std::vector<std::string>> rows;
  // LIKE is case-sensitive in DuckDB, so the pattern Foo% does not list foo1.
  if (!QueryText("SELECT DISTINCT name FROM ("
                 "SELECT table_name AS name FROM duckdb_tables() WHERE NOT internal "
                 "UNION ALL SELECT view_name FROM duckdb_views() WHERE NOT internal) "
                 "WHERE name LIKE " +
                     pattern + " ORDER BY name",
                 &rows)) {
    return false;
  }
  for (const auto& row : rows) output_.buffer() += row[0] + "\n";
  return true;
}

bool Shell::DotSchema(const std::vector<std::string>& args) {
  if (args.size() > 1) {
    ReportError("usage: .schema [PATTERN]");
    return false;
  }
  std::string pattern = SqlLiteral(args.empty() ? "%" : args[0]);
  std::vector<std::vector<std::string>> rows;
  // Indexes are selected by table_name, so .schema t prints table t and then the indexes on it.
  // Entries without SQL text are left out.
  if (!QueryText("SELECT sql FROM ("
                 "SELECT 1 AS kind, table_name AS name, sql FROM duckdb_tables() "
                 "WHERE NOT internal "
                 "UNION ALL SELECT 2, view_name, sql FROM duckdb_views() WHERE NOT internal "
                 "UNION ALL SELECT 3, table_name, sql FROM duckdb_indexes()) "
                 "WHERE sql IS NOT NULL AND name LIKE " +
                     pattern + " ORDER BY kind, name, sql",
                 &rows)) {
    return false;
  }
  for (const auto& row : rows) {
    std::string sql = row[0];
    while (!sql.empty() && (sql.back() == '\n' || sql.back() == ' ')) sql.pop_back();
    if (sql.empty() || sql.back() != ';') sql += ';';
    output_.buffer() += sql + "\n";
  }
  return true;
}

// Loads a CSV file into a table: appends when the catalogue already has the table, otherwise
// creates it from the file.
bool Shell::DotImport(const std::vector<std::string>& args) {
  std::vector<std::string> rest;
  for (const auto& a : args) {
    // The flag is dropped wherever it stands, so it may come before or after the file and the
    // table.
    if (a != "--csv") rest.push_back(a);  // CSV is the only format read
  }
  if (rest.size() != 2) {
    ReportError("usage: .import FILE TABLE");
    return false;
  }
  const std::string& file = rest[0];
  const std::string& table = rest[1];
  // The last dot separates schema from table: s.t looks for table t in schema s. Both sides are
  // lower-cased because DuckDB matches identifiers without regard to case.
  size_t dot = table.rfind('.');
  std::string where = "lower(table_name) = lower(" +
                      SqlLiteral(dot == std::string::npos ? table : table.substr(dot + 1)) + ")";
  if (dot != std::string::npos) {
    where += " AND lower(schema_name) = lower(" + SqlLiteral(table.substr(0, dot)) + ")";
  } else {
    where += " AND schema_name = current_schema() AND database_name = current_database()";
  }
  std::vector<std::vector<std::string>> found;
  if (!QueryText("SELECT count(*) FROM duckdb_tables() WHERE " + where, &found)) return false;
  // An ungrouped count(*) gives one row, and its text "0" means there is no such table.
  bool exists = !found.empty() && found[0][0] != "0";
  std::string source = "SELECT * FROM read_csv(" + SqlLiteral(file) + ")";
  std::string target = SqlQualifiedName(table);
  std::vector<std::vector<std::string>> ignored;
  // INSERT pairs columns by position, so the file must follow the table's column order. CREATE
  // TABLE AS takes names and types from what read_csv detects.
  return QueryText(
      exists ? "INSERT INTO " + target + " " + source : "CREATE TABLE " + target + " AS " + source,
      &ignored);
}

}  // namespace shell
