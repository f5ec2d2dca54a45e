// list, tabs, csv, ascii and tcl: one line per row, cells joined by the
// column separator, as each chunk arrives.
#include "render/renderer.h"
#include "text/sql_keywords.h"

namespace shell {
namespace {

// Bytes that make csv put a cell in quotes: control characters, quotes and
// everything outside ASCII.
struct CsvQuoteBytes {
  bool quote[256] = {};
  constexpr CsvQuoteBytes() {
    for (int c = 0; c < 256; c++) quote[c] = c <= 0x1F || c >= 0x7F || c == '"' || c == '\'';
  }
};
constexpr CsvQuoteBytes kCsvQuote;

class DelimitedRenderer : public Renderer {
 public:
  DelimitedRenderer(const Settings& settings, Output& out)
      : out_(out),
        mode_(settings.mode),
        headers_(settings.headers),
        column_separator_(mode_ == Mode::kAscii ? "\n" : settings.column_separator),
        row_separator_(mode_ == Mode::kAscii ? "\n" : settings.row_separator),
        null_(settings.NullText()) {}

  void Begin(const ResultShape& shape) override {
    columns_ = shape.names.size();
    if (!headers_) return;
    std::string& buf = out_.buffer();
    for (size_t c = 0; c < columns_; c++) {
      if (c) buf += column_separator_;
      size_t start = buf.size();
      buf += shape.names[c];
      Finish(buf, start);
    }
    buf += row_separator_;
  }

  void Rows(const ChunkRows& rows) override {
    std::string& buf = out_.buffer();
    for (idx_t r = 0; r < rows.size(); r++) {
      for (size_t c = 0; c < columns_; c++) {
        if (c) buf += column_separator_;
        size_t start = buf.size();
        if (rows.Null(c, r)) {
          buf += null_;
        } else {
          rows.Text(c, r, buf);
        }
        Finish(buf, start);
      }
      buf += row_separator_;
      out_.Flushed();
    }
  }

  void End() override {}

 private:
  // Quotes or escapes the cell that starts at `start`, in place, as the
  // mode needs.
  void Finish(std::string& buf, size_t start) const {
    if (mode_ == Mode::kCsv) {
      if (CsvNeedsQuotes(std::string_view(buf).substr(start))) Requote(buf, start);
    } else if (mode_ == Mode::kTcl) {
      TclQuote(buf, start);
    }
  }

  bool CsvNeedsQuotes(std::string_view cell) const {
    for (char ch : cell) {
      if (kCsvQuote.quote[static_cast<unsigned char>(ch)]) return true;
    }
    // A cell holding the separator is quoted unless it reads as a plain
    // identifier (as DuckDB decides: letters, digits and underscores, not
    // a keyword), so with an empty separator every such cell is.
    return !cell.empty() && cell.find(column_separator_) != std::string_view::npos &&
           !IsPlainIdentifier(cell);
  }

  static void Requote(std::string& buf, size_t start) {
    std::string cell = buf.substr(start);
    buf.resize(start);
    buf += '"';
    for (char ch : cell) {
      if (ch == '"') buf += '"';
      buf += ch;
    }
    buf += '"';
  }

  // tcl: "..." with C escapes; other control bytes and every byte past
  // ASCII in three-digit octal.
  static void TclQuote(std::string& buf, size_t start) {
    std::string cell = buf.substr(start);
    buf.resize(start);
    buf += '"';
    for (char ch : cell) {
      auto b = static_cast<unsigned char>(ch);
      switch (ch) {
        case '\\':
          buf += "\\\\";
          continue;
        case '"':
          buf += "\\\"";
          continue;
        case '\t':
          buf += "\\t";
          continue;
        case '\n':
          buf += "\\n";
          continue;
        case '\r':
          buf += "\\r";
          continue;
        default:
          break;
      }
      if (b < 0x20 || b >= 0x7F) {
        char octal[5] = {'\\', static_cast<char>('0' + (b >> 6)),
                         static_cast<char>('0' + ((b >> 3) & 7)), static_cast<char>('0' + (b & 7)),
                         0};
        buf += octal;
      } else {
        buf += ch;
      }
    }
    buf += '"';
  }

  Output& out_;
  Mode mode_;
  bool headers_;
  std::string column_separator_;
  std::string row_separator_;
  std::string null_;
  size_t columns_ = 0;
};

}  // namespace

std::unique_ptr<Renderer> NewDelimitedRenderer(const Settings& settings, Output& out) {
  return std::make_unique<DelimitedRenderer>(settings, out);
}

}  // namespace shell
