// quote and insert: rows written as SQL literals, so that they read back as
// the same values. Numbers are bare, NULL is NULL, everything else a string.
#include "render/renderer.h"
#include "text/sql_keywords.h"

namespace shell {
namespace {

// 'text' with quotes doubled.
void AppendQuoted(std::string& buf, std::string_view text) {
  buf += '\'';
  for (char ch : text) {
    if (ch == '\'') buf += '\'';
    buf += ch;
  }
  buf += '\'';
}

// A string for an INSERT statement: line breaks and NUL bytes, which would
// not survive a line-based reader, become chr() calls joined by concat().
void AppendInsertString(std::string& buf, std::string_view text, bool raw_newlines) {
  std::string_view escaped =
      raw_newlines ? std::string_view("\0", 1) : std::string_view("\n\r\0", 3);
  if (text.find_first_of(escaped) == std::string_view::npos) {
    AppendQuoted(buf, text);
    return;
  }
  // Every piece between the characters is written, empty ones too, as
  // DuckDB writes them: "\r\n" is chr(13), '', chr(10).
  buf += "concat(";
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); i++) {
    if (i < text.size() && escaped.find(text[i]) == std::string_view::npos) continue;
    AppendQuoted(buf, text.substr(start, i - start));
    if (i < text.size()) {
      buf += ", chr(" + std::to_string(static_cast<unsigned char>(text[i])) + "), ";
    }
    start = i + 1;
  }
  buf += ')';
}

class SqlValuesRenderer : public Renderer {
 public:
  SqlValuesRenderer(const Settings& settings, Output& out)
      : out_(out),
        insert_(settings.mode == Mode::kInsert),
        headers_(settings.headers),
        separator_(settings.column_separator),
        row_separator_(settings.row_separator),
        table_(settings.insert_table),
        raw_newlines_(settings.insert_newlines) {}

  void Begin(const ResultShape& shape) override {
    bare_.clear();
    for (const auto& type : shape.types) {
      // quote leaves booleans bare; insert writes them as strings.
      bare_.push_back(insert_ ? type.traits().number : type.traits().quote_bare);
    }
    if (insert_) {
      prefix_ = "INSERT INTO ";
      for (size_t start = 0;;) {
        size_t dot = table_.find('.', start);
        AppendIdentifier(prefix_, std::string_view(table_).substr(start, dot - start));
        if (dot == std::string::npos) break;
        prefix_ += '.';
        start = dot + 1;
      }
      if (headers_) {
        prefix_ += '(';
        for (size_t c = 0; c < shape.names.size(); c++) {
          if (c) prefix_ += ',';
          AppendIdentifier(prefix_, shape.names[c]);
        }
        prefix_ += ')';
      }
      prefix_ += " VALUES(";
      return;
    }
    if (!headers_) return;
    std::string& buf = out_.buffer();
    for (size_t c = 0; c < shape.names.size(); c++) {
      if (c) buf += separator_;
      AppendQuoted(buf, shape.names[c]);
    }
    buf += row_separator_;
  }

  void Rows(const ChunkRows& rows) override {
    std::string& buf = out_.buffer();
    for (idx_t r = 0; r < rows.size(); r++) {
      if (insert_) buf += prefix_;
      for (size_t c = 0; c < bare_.size(); c++) {
        if (c) buf += insert_ ? "," : separator_;
        if (rows.Null(c, r)) {
          buf += "NULL";
          continue;
        }
        if (bare_[c]) {
          rows.Text(c, r, buf);
          continue;
        }
        cell_.clear();
        rows.Text(c, r, cell_);
        if (insert_) {
          AppendInsertString(buf, cell_, raw_newlines_);
        } else {
          AppendQuoted(buf, cell_);
        }
      }
      buf += insert_ ? ");\n" : row_separator_;
      out_.Flushed();
    }
  }

  void End() override {}

 private:
  Output& out_;
  bool insert_;
  bool headers_;
  std::string separator_;
  std::string row_separator_;
  std::string table_;
  bool raw_newlines_;
  std::string prefix_;
  std::string cell_;
  std::vector<bool> bare_;
};

}  // namespace

std::unique_ptr<Renderer> NewSqlValuesRenderer(const Settings& settings, Output& out) {
  return std::make_unique<SqlValuesRenderer>(settings, out);
}

}  // namespace shell
