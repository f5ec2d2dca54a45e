#include "cards/describe_card.h"

#include <cctype>
#include <iterator>

#include "text/sql_text.h"

namespace shell {
namespace {

constexpr const char* kDescribeColumns[] = {"column_name", "column_type", "null",
                                            "key",         "default",     "extra"};

bool IdentifierStart(char c) {
  auto b = static_cast<unsigned char>(c);
  return std::isalpha(b) || c == '_' || b >= 0x80;
}

bool IdentifierPart(char c) {
  return IdentifierStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$';
}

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
  DescribeCardRenderer(Card card, Output& out) : card_(std::move(card)), out_(out) {}

  void Begin(const ResultShape&) override {}

  void Rows(const ChunkRows& rows) override {
    for (idx_t r = 0; r < rows.size(); r++) {
      auto text = [&](size_t c) {
        std::string value;
        if (!rows.Null(c, r)) rows.Text(c, r, value);
        return value;
      };
      CardLine line{text(0), CardTypeName(text(1)), ""};
      auto add = [&](const std::string& more) {
        line.extra += (line.extra.empty() ? "" : " ") + more;
      };
      if (text(2) == "NO") add("not null");
      std::string key = text(3);
      if (key == "PRI" || key == "UNI") add("unique");
      if (!rows.Null(4, r)) add("default " + text(4));
      card_.lines.push_back(std::move(line));
    }
  }

  void End() override { out_.buffer() += RenderCard(card_); }

 private:
  Card card_;
  Output& out_;
};

}  // namespace

std::optional<std::vector<std::string>> DescribedName(std::string_view sql) {
  size_t i = SkipBlank(sql, 0);
  if (i == std::string_view::npos) return std::nullopt;
  size_t word_end = i;
  while (word_end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[word_end]))) {
    word_end++;
  }
  std::string keyword = Lower(sql.substr(i, word_end - i));
  if (keyword != "describe" && keyword != "desc" && keyword != "show") return std::nullopt;
  i = SkipBlank(sql, word_end);
  if (i == word_end || i == std::string_view::npos) return std::nullopt;
  std::vector<std::string> parts;
  while (true) {
    std::string part;
    if (i < sql.size() && sql[i] == '"') {
      for (i++;; i++) {
        if (i >= sql.size()) return std::nullopt;
        if (sql[i] == '"') {
          if (i + 1 < sql.size() && sql[i + 1] == '"') {
            part += '"';
            i++;
            continue;
          }
          i++;
          break;
        }
        part += sql[i];
      }
    } else if (i < sql.size() && IdentifierStart(sql[i])) {
      while (i < sql.size() && IdentifierPart(sql[i])) part += sql[i++];
    } else {
      return std::nullopt;
    }
    parts.push_back(std::move(part));
    if (i < sql.size() && sql[i] == '.' && parts.size() < 3) {
      i++;
      continue;
    }
    break;
  }
  i = SkipBlank(sql, i);
  if (i != std::string_view::npos && i < sql.size() && sql[i] == ';') i = SkipBlank(sql, i + 1);
  if (i != sql.size()) return std::nullopt;
  return parts;
}

std::string DescribedObjectQuery(const std::vector<std::string>& parts) {
  auto is = [](const char* column, const std::string& name) {
    return std::string("lower(") + column + ") = lower(" + SqlLiteral(name) + ")";
  };
  std::string filter = is("name", parts.back());
  if (parts.size() == 2) filter += " AND (" + is("s", parts[0]) + " OR " + is("d", parts[0]) + ")";
  if (parts.size() == 3) filter += " AND " + is("d", parts[0]) + " AND " + is("s", parts[1]);
  return "SELECT name, rows FROM (SELECT database_name AS d, schema_name AS s, table_name AS name, "
         "estimated_size::VARCHAR AS rows FROM duckdb_tables() UNION ALL "
         "SELECT database_name, schema_name, view_name, NULL FROM duckdb_views()) WHERE " +
         filter +
         " ORDER BY d = 'temp' DESC, d = current_database() DESC, s = current_schema() DESC "
         "LIMIT 1";
}

bool IsDescribeResult(const ResultShape& shape) {
  if (shape.names.size() != std::size(kDescribeColumns)) return false;
  for (size_t c = 0; c < shape.names.size(); c++) {
    if (shape.names[c] != kDescribeColumns[c] || shape.types[c].id() != DUCKDB_TYPE_VARCHAR) {
      return false;
    }
  }
  return true;
}

std::unique_ptr<Renderer> NewDescribeCardRenderer(Card card, Output& out) {
  return std::make_unique<DescribeCardRenderer>(std::move(card), out);
}

}  // namespace shell
