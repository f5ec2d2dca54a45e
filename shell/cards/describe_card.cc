/*
 * Recognises statements whose result can be drawn as a metadata card, and draws it. MayDescribe
 * looks cheaply at the first keyword, DescribeTitleQuery builds SQL that lets the engine parse the
 * statement and name the card, and IsDescribeResult checks the columns that come back. The
 * renderer turns rows into card lines as chunks arrive and writes nothing until End, because the
 * card's field widths depend on all its lines.
 */
#include "cards/describe_card.h"

#include <cctype>
#include <iterator>

#include "text/sql_text.h"

namespace shell {
namespace {

constexpr const char* kDescribeColumns[] = {"column_name", "column_type", "null",
                                            "key",         "default",     "extra"};

// Skips white space and comments from `i`.
size_t SkipBlank(std::string_view sql, size_t i) {
  while (i < sql.size()) {
    if (std::isspace(static_cast<unsigned char>(sql[i]))) {
      i++;
    } else if (sql.substr(i, 2) == "--") {
      size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (sql.substr(i, 2) == "/*") {
      size_t end = sql.find("*/", i + 2);
      // An unclosed block comment gives npos, which a caller must test before using it as an
      // index; an unclosed line comment just runs to the end of the text.
      if (end == std::string_view::npos) return std::string_view::npos;
      i = end + 2;
    } else {
      break;
    }
  }
  return i;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

class DescribeCardRenderer : public Renderer {
 public:
  DescribeCardRenderer(Card card, size_t width, const Highlight* paint, Output& out)
      : card_(std::move(card)), width_(width), paint_(paint), out_(out) {}

  void Begin(const ResultShape&) override {}

  void Rows(const ChunkRows& rows) override {
    for (idx_t r = 0; r < rows.size(); r++) {
      auto text = [&](size_t c) {
        std::string value;
        // A null cell reads as an empty string, which matches none of the values tested below.
        if (!rows.Null(c, r)) rows.Text(c, r, value);
        return value;
      };
      CardLine line{text(0), CardTypeName(text(1)), ""};
      auto add = [&](const std::string& more) {
        // Constraints are joined by single spaces: NO, UNI and a default of 1 give "not null
        // unique default 1".
        line.extra += (line.extra.empty() ? "" : " ") + more;
      };
      if (text(2) == "NO") add("not null");
      std::string key = text(3);
      // A primary key is not null already; only UNIQUE says so.
      if (key == "UNI") add("unique");
      line.primary_key = key == "PRI";
      // Tests for null directly, since text() would make a null default look like an empty one.
      if (!rows.Null(4, r)) add("default " + text(4));
      card_.lines.push_back(std::move(line));
    }
  }

  void End() override { out_.buffer() += RenderCard(card_, width_, paint_); }

 private:
  Card card_;
  size_t width_;
  const Highlight* paint_;
  // Held by reference, as the paint is by pointer, so both must outlive the renderer.
  Output& out_;
};

}  // namespace

bool MayDescribe(std::string_view sql) {
  size_t i = SkipBlank(sql, 0);
  // Without this test, substr below would throw on npos.
  if (i == std::string_view::npos) return false;
  size_t end = i;
  while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end]))) end++;
  std::string keyword = Lower(sql.substr(i, end - i));
  return keyword == "describe" || keyword == "desc" || keyword == "show";
}

// IS DISTINCT FROM matters where the JSON path is absent: a plain comparison would yield NULL and
// fall through to 'Describe' instead of returning NULL for other statements.
std::string DescribeTitleQuery(std::string_view sql) {
  // The engine's syntax tree of the statement, as JSON: a DESCRIBE is a
  // SELECT from a SHOW_REF holding the query described.
  return "SELECT CASE WHEN json_extract_string(r, '$.type') IS DISTINCT FROM 'SHOW_REF' "
         "OR json_extract_string(r, '$.show_type') IS DISTINCT FROM 'DESCRIBE' THEN NULL "
         "WHEN json_extract_string(r, '$.query.type') = 'SELECT_NODE' "
         "AND json_extract_string(r, '$.query.from_table.type') = 'BASE_TABLE' "
         "THEN json_extract_string(r, '$.query.from_table.table_name') ELSE 'Describe' END "
         "FROM (SELECT json_extract(json_serialize_sql(" +
         SqlLiteral(std::string(sql)) + "), '$.statements[0].node.from_table') AS r)";
}

bool IsDescribeResult(const ResultShape& shape) {
  // Comparing the counts first keeps the index below within kDescribeColumns.
  if (shape.names.size() != std::size(kDescribeColumns)) return false;
  for (size_t c = 0; c < shape.names.size(); c++) {
    if (shape.names[c] != kDescribeColumns[c] || shape.types[c].id() != DUCKDB_TYPE_VARCHAR) {
      return false;
    }
  }
  return true;
}

std::unique_ptr<Renderer> NewDescribeCardRenderer(Card card, size_t width, const Highlight* paint,
                                                  Output& out) {
  return std::make_unique<DescribeCardRenderer>(std::move(card), width, paint, out);
}

}  // namespace shell
