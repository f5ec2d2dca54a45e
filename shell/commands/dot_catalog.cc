// Dot-commands that show what the catalogue holds: .tables and .databases
// as cards, .indexes as columns of names, .schema and .dump as SQL.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <tuple>

#include "cards/catalog_cards.h"
#include "commands/dot_commands.h"
#include "render/renderer.h"
#include "text/sql_keywords.h"
#include "text/sql_text.h"

namespace shell {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// .indexes lays its names out in this many cells.
constexpr size_t kNameColumnsWidth = 80;

bool HasGlob(std::string_view pattern) {
  return pattern.find_first_of("*?[") != std::string_view::npos;
}

// A name pattern as SQL over `column`: GLOB when it has * ? or [, else LIKE
// with \ as escape; both against the lower-cased name.
std::string PatternFilter(const std::string& column, const std::string& pattern) {
  std::string lower = "lower(" + column + ")";
  if (HasGlob(pattern)) return lower + " GLOB " + SqlLiteral(pattern);
  return lower + " LIKE " + SqlLiteral(pattern) + " ESCAPE '\\'";
}

// One part of a .tables pattern against `column`, whatever the letter
// case: LIKE anywhere in the name ("b%" finds "ab").
std::string TablesPartFilter(const std::string& column, const std::string& part) {
  return "lower(" + column + ") LIKE lower(" + SqlLiteral("%" + part + "%") + ") ESCAPE '\\'";
}

// .tables PATTERN: SCHEMA.TABLE (words after a second dot ignored; no
// table part matches nothing), else the table's name.
std::string TablesFilter(const std::string& pattern) {
  size_t dot = pattern.find('.');
  if (dot != std::string::npos) {
    std::string schema = pattern.substr(0, dot);
    std::string table = pattern.substr(dot + 1);
    table = table.substr(0, table.find('.'));
    if (table.empty()) return "false";
    return TablesPartFilter("schema_name", schema) + " AND " +
           TablesPartFilter("table_name", table);
  }
  return TablesPartFilter("table_name", pattern);
}

// Runs `sql` and prints its rows through `settings`' renderer, chunk by
// chunk as the engine streams them.
bool RenderQuery(Shell& shell, const std::string& sql, const Settings& settings) {
  duckdb_prepared_statement statement = nullptr;
  duckdb_result result;
  std::memset(&result, 0, sizeof result);
  bool ok = duckdb_prepare(shell.connection(), sql.c_str(), &statement) == DuckDBSuccess;
  if (!ok) {
    const char* error = duckdb_prepare_error(statement);
    shell.ReportError(error ? error : "query failed");
  } else if (duckdb_execute_prepared_streaming(statement, &result) == DuckDBError) {
    const char* error = duckdb_result_error(&result);
    shell.ReportError(error ? error : "query failed");
    ok = false;
  } else {
    ResultShape shape;
    idx_t columns = duckdb_column_count(&result);
    for (idx_t i = 0; i < columns; i++) {
      shape.names.emplace_back(duckdb_column_name(&result, i));
      shape.types.emplace_back(duckdb_column_logical_type(&result, i));
    }
    std::unique_ptr<Renderer> renderer = NewRenderer(settings, shell.output());
    renderer->Begin(shape);
    while (duckdb_data_chunk chunk = duckdb_fetch_chunk(result)) {
      renderer->Rows(ChunkRows(shape, chunk));
      duckdb_destroy_data_chunk(&chunk);
      shell.output().Flushed();
    }
    if (const char* error = duckdb_result_error(&result)) {
      shell.ReportError(error);
      ok = false;
    } else {
      renderer->End();
    }
  }
  duckdb_destroy_result(&result);
  duckdb_destroy_prepare(&statement);
  return ok;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string QualifiedName(const std::string& schema, const std::string& name) {
  std::string out;
  AppendIdentifier(out, schema);
  out += '.';
  AppendIdentifier(out, name);
  return out;
}

}  // namespace

bool DotTables(const DotCall& call) {
  std::string filter = call.args.empty() ? "true" : TablesFilter(call.args[0]);
  Rows objects;
  if (!call.shell.QueryText(
          "SELECT database_name, schema_name, table_name, rows FROM ("
          "SELECT database_name, schema_name, table_name, estimated_size::VARCHAR AS rows "
          "FROM duckdb_tables() WHERE NOT internal UNION ALL "
          "SELECT database_name, schema_name, view_name, NULL FROM duckdb_views() "
          "WHERE NOT internal) WHERE " +
              filter + " ORDER BY database_name, schema_name, table_name",
          &objects)) {
    return false;
  }
  if (objects.empty()) return true;
  Rows columns;
  // Primary key columns are painted apart.
  if (!call.shell.QueryText(
          "SELECT database_name, schema_name, table_name, column_name, data_type, EXISTS (SELECT 1 "
          "FROM duckdb_constraints() k WHERE k.constraint_type = 'PRIMARY KEY' AND "
          "k.database_name = c.database_name AND k.schema_name = c.schema_name AND k.table_name = "
          "c.table_name AND list_contains(k.constraint_column_names, c.column_name)) "
          "FROM duckdb_columns() c WHERE NOT internal "
          "ORDER BY database_name, schema_name, table_name, column_index",
          &columns)) {
    return false;
  }
  std::vector<CardGroup> groups;
  size_t next_column = 0;
  for (const auto& object : objects) {
    if (groups.empty() || groups.back().database != object[0] ||
        groups.back().schema != object[1]) {
      groups.push_back({object[0], object[1], {}});
    }
    Card card;
    card.title = object[2];
    if (!object[3].empty()) card.rows = std::stoull(object[3]);
    card.view = object[3].empty();
    // Both lists are sorted the same way: skip columns of tables filtered out.
    auto key = [](const std::vector<std::string>& row) { return std::tie(row[0], row[1], row[2]); };
    while (next_column < columns.size() && key(columns[next_column]) < key(object)) next_column++;
    for (; next_column < columns.size() && key(columns[next_column]) == key(object);
         next_column++) {
      const auto& column = columns[next_column];
      card.lines.push_back({column[3], CardTypeName(column[4]), "", column[5] == "true"});
    }
    groups.back().cards.push_back(std::move(card));
  }
  call.shell.output().buffer() +=
      RenderCardGroups(groups, CardWidth(call.shell.settings().max_width),
                       call.shell.settings().highlight.ForCards());
  return true;
}

bool DotDatabases(const DotCall& call) {
  Rows rows;
  if (!call.shell.QueryText("SELECT database_name, coalesce(path, '(memory)') FROM "
                            "duckdb_databases() WHERE NOT internal ORDER BY database_oid",
                            &rows)) {
    return false;
  }
  if (rows.empty()) return true;
  Card card;
  card.title = "databases";
  // The path takes the place of a column's type, lower-cased as types are.
  for (const auto& row : rows) card.lines.push_back({row[0], Lower(row[1]), ""});
  const Settings& settings = call.shell.settings();
  call.shell.output().buffer() +=
      RenderCard(card, CardWidth(settings.max_width), settings.highlight.ForCards());
  return true;
}

bool DotIndexes(const DotCall& call) {
  std::string filter =
      call.args.empty() ? "true" : "table_name LIKE " + SqlLiteral(call.args[0]) + " ESCAPE '\\'";
  Rows rows;
  if (!call.shell.QueryText(
          "SELECT index_name FROM duckdb_indexes() WHERE " + filter + " ORDER BY index_name",
          &rows)) {
    return false;
  }
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row[0]);
  call.shell.output().buffer() += RenderNameColumns(names, kNameColumnsWidth);
  return true;
}

// .schema --indent: a long CREATE statement (more than 78 characters) is
// broken after its first parenthesis and at each ", " directly inside it,
// two spaces deep, and the parenthesis that closes it goes on a line of its
// own. Quotes are not looked into, as the DuckDB program does not.
std::string IndentedSql(const std::string& sql) {
  constexpr size_t kLongStatement = 78;
  if (sql.size() <= kLongStatement || sql.starts_with("CREATE VIEW")) return sql;
  std::string out;
  int depth = 0;
  bool opened = false;
  for (size_t i = 0; i < sql.size(); i++) {
    char c = sql[i];
    if (c == '(') {
      depth++;
      out += c;
      if (!opened) out += "\n  ";
      opened = true;
    } else if (c == ')') {
      if (--depth == 0) out += '\n';
      out += c;
    } else if (c == ',' && depth == 1 && i + 1 < sql.size() && sql[i + 1] == ' ') {
      out += ",\n  ";
      i++;
    } else {
      out += c;
    }
  }
  return out;
}

bool DotSchema(const DotCall& call) {
  bool indent = false;
  std::optional<std::string> pattern;
  for (const auto& arg : call.args) {
    if (arg == "--indent" || arg == "-indent") {
      indent = true;
    } else if (!pattern) {
      // Any other word, one with dashes too, is the pattern.
      pattern = arg;
    } else {
      call.shell.ReportError("Usage: .schema ?--indent? ?LIKE-PATTERN?");
      return false;
    }
  }
  // A pattern with a dot is matched against "schema.name".
  std::string filter = "true";
  if (pattern && pattern->find('.') != std::string::npos) {
    filter = PatternFilter("schema_name || '.' || name", *pattern);
  } else if (pattern && !pattern->empty()) {
    filter = PatternFilter("name", *pattern);
  }
  Rows rows;
  if (!call.shell.QueryText(
          "SELECT sql FROM ("
          "SELECT table_name AS name, table_name AS sort, schema_name, sql FROM duckdb_tables() "
          "WHERE NOT internal "
          "UNION ALL SELECT view_name, view_name, schema_name, sql FROM duckdb_views() "
          "WHERE NOT internal "
          "UNION ALL SELECT table_name, index_name, schema_name, sql FROM duckdb_indexes()) "
          "WHERE sql IS NOT NULL AND " +
              filter + " ORDER BY sort, schema_name, sql",
          &rows)) {
    return false;
  }
  for (const auto& row : rows) {
    std::string sql = row[0];
    while (!sql.empty() && (sql.back() == '\n' || sql.back() == ' ')) sql.pop_back();
    if (sql.empty() || sql.back() != ';') sql += ';';
    // Indented, every statement gets a second semicolon, as the DuckDB
    // program prints it.
    call.shell.output().buffer() += (indent ? IndentedSql(sql) + ";" : sql) + "\n";
  }
  return true;
}

bool DotDump(const DotCall& call) {
  bool newlines = false;
  std::vector<std::string> patterns;
  // Every option is checked before anything is printed.
  for (const auto& arg : call.args) {
    if (arg == "--newlines" || arg == "-newlines") {
      newlines = true;
    } else if (arg.starts_with("-")) {
      call.shell.ReportError("Unknown option \"" + arg + "\" on \".dump\"");
      return false;
    } else {
      patterns.push_back(arg);
    }
  }
  std::string filter = "true";
  if (!patterns.empty()) {
    filter = "(false";
    for (const auto& p : patterns) {
      filter += " OR name LIKE " + SqlLiteral(p) + " ESCAPE '\\'";
    }
    filter += ")";
  }
  std::string& out = call.shell.output().buffer();
  Rows objects;
  if (!call.shell.QueryText(
          "SELECT kind, schema_name, name, sql FROM ("
          "SELECT 1 AS kind, schema_name, table_name AS name, sql FROM duckdb_tables() "
          "WHERE NOT internal AND database_name = current_database() "
          "UNION ALL SELECT 2, schema_name, view_name, sql FROM duckdb_views() "
          "WHERE NOT internal AND database_name = current_database() "
          "UNION ALL SELECT 3, schema_name, table_name, sql FROM duckdb_indexes() "
          "WHERE database_name = current_database()) "
          "WHERE sql IS NOT NULL AND " +
              filter + " ORDER BY kind, schema_name, name, sql",
          &objects)) {
    out += "ROLLBACK; -- due to errors\n";
    return false;
  }
  out += "BEGIN TRANSACTION;\n";
  std::vector<std::string> schemas;
  for (const auto& object : objects) {
    const std::string& schema = object[1];
    if (schema != "main" && std::find(schemas.begin(), schemas.end(), schema) == schemas.end()) {
      schemas.push_back(schema);
      out += "CREATE SCHEMA IF NOT EXISTS ";
      AppendIdentifier(out, schema);
      out += ";;\n";
    }
  }
  Settings inserts = call.shell.settings();
  inserts.mode = Mode::kInsert;
  inserts.headers = false;
  inserts.insert_newlines = newlines;
  bool ok = true;
  for (const auto& object : objects) {
    out += object[3] + ";\n";
    if (object[0] != "1") continue;
    inserts.insert_table = object[1] + "." + object[2];
    ok = RenderQuery(call.shell, "SELECT * FROM " + QualifiedName(object[1], object[2]), inserts) &&
         ok;
  }
  out += ok ? "COMMIT;\n" : "ROLLBACK; -- due to errors\n";
  return ok;
}

}  // namespace shell
