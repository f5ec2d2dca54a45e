// csv, list, tabs and ascii: one line per row, cells joined by the column
// separator. Only csv quotes cells.
#include "renderer.h"

namespace shell {
namespace {

class DelimitedRenderer : public Renderer {
 public:
  DelimitedRenderer(const Settings& settings, Output& out)
      : out_(out),
        csv_(settings.mode == Mode::kCsv),
        headers_(settings.headers),
        column_separator_(settings.column_separator),
        row_separator_(settings.row_separator),
        null_(settings.NullText()) {}

  void Begin(const ResultShape& shape) override {
    columns_ = shape.names.size();
    if (!headers_) return;
    std::string& buf = out_.buffer();
    for (size_t c = 0; c < columns_; c++) {
      if (c) buf += column_separator_;
      size_t start = buf.size();
      buf += shape.names[c];
      // Names follow the same quoting rule as values, so a name holding the separator still reads
      // as one field.
      QuoteFrom(buf, start);
    }
    buf += row_separator_;
  }

  void Rows(const ChunkRows& rows) override {
    std::string& buf = out_.buffer();
    for (idx_t r = 0; r < rows.size(); r++) {
      for (size_t c = 0; c < columns_; c++) {
        if (c) buf += column_separator_;
        if (rows.Null(c, r)) {
          // Skips QuoteFrom, so the NULL text stays bare even in csv, whatever characters it
          // holds.
          buf += null_;
          continue;
        }
        size_t start = buf.size();
        rows.Text(c, r, buf);
        QuoteFrom(buf, start);
      }
      buf += row_separator_;
      out_.Flushed();
    }
  }

  void End() override {}

 private:
  // Quotes the cell that starts at `start` in place when csv needs it to.
  void QuoteFrom(std::string& buf, size_t start) const {
    // Looks only at the text from `start` on; the cells and separators already in the buffer are
    // left as they are.
    if (!csv_ || !NeedsQuotes(std::string_view(buf).substr(start))) return;
    // The cell is copied out first because the quoted form is longer and is written over the same
    // place. The value a"b is cut from the buffer and comes back as "a""b".
    std::string cell = buf.substr(start);
    buf.resize(start);
    buf += '"';
    for (char ch : cell) {
      if (ch == '"') buf += '"';
      buf += ch;
    }
    buf += '"';
  }

  bool NeedsQuotes(std::string_view cell) const {
    for (char ch : cell) {
      if (ch == '"' || ch == '\n' || ch == '\r') return true;
    }
    // An empty separator must be ruled out first: find() reports an empty string as found at
    // position 0, which would quote every cell. A separator of several characters counts only when
    // it occurs whole.
    return !column_separator_.empty() && cell.find(column_separator_) != std::string_view::npos;
  }

  Output& out_;
  bool csv_;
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
