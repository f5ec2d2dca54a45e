// Dot-commands that list what the catalogue holds.
#include "dot_commands.h"
#include "sql_text.h"

namespace shell {

bool DotTables(const DotCall& call) {
  // With no argument the pattern is %, which matches every name.
  std::string pattern = SqlLiteral(call.args.empty() ? "%" : call.args[0]);
  std::vector<std::vector<std::string>> rows;
  // DISTINCT folds a name found in several schemas into one line.
  if (!call.shell.QueryText("SELECT DISTINCT name FROM ("
                            "SELECT table_name AS name FROM duckdb_tables() WHERE NOT internal "
                            "UNION ALL SELECT view_name FROM duckdb_views() WHERE NOT internal) "
                            "WHERE name LIKE " +
                                pattern + " ORDER BY name",
                            &rows)) {
    return false;
  }
  for (const auto& row : rows) call.shell.output().buffer() += row[0] + "\n";
  return true;
}

bool DotSchema(const DotCall& call) {
  // The last word is the pattern here, whereas DotTables takes the first.
  std::string pattern = SqlLiteral(call.args.empty() ? "%" : call.args.back());
  std::vector<std::vector<std::string>> rows;
  // The kind column puts tables before views and views before indexes. An index goes by its
  // table's name, so a pattern that picks a table also brings its indexes.
  if (!call.shell.QueryText(
          "SELECT sql FROM ("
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
    // Trailing blanks are gone by now, so a statement ending in ";" and a newline gets no second
    // semicolon.
    if (sql.empty() || sql.back() != ';') sql += ';';
    call.shell.output().buffer() += sql + "\n";
  }
  return true;
}

}  // namespace shell
