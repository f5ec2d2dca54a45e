// box, table and markdown: columns padded to their widest cell, so every row
// is held until the result ends. Numbers are right-aligned; a cell with line
// breaks spans several lines (markdown writes them as <br>).
#include <algorithm>

#include "renderer.h"
#include "text_width.h"

namespace shell {
namespace {

// Each end and join piece already holds the horizontal stroke for the blank that WriteRow puts on
// either side of a cell. A box column of width 3 therefore gets five strokes: three from
// WriteRule's loop and one from the piece on each side.
struct Frame {
  const char* top[3];     // left, join, right of the line above the header
  const char* middle[3];  // the line under the header
  const char* bottom[3];  // the line under the last row
  const char* horizontal;
  const char* vertical;
};

constexpr Frame kBox = {{"┌─", "─┬─", "─┐"}, {"├─", "─┼─", "─┤"}, {"└─", "─┴─", "─┘"}, "─", "│"};
constexpr Frame kTable = {{"+-", "-+-", "-+"}, {"+-", "-+-", "-+"}, {"+-", "-+-", "-+"}, "-", "|"};

// The views point into `text`, which must outlive them. The result has at least one line: empty
// text gives one empty line, and "a\n" gives "a" and an empty line, so a trailing break makes the
// row one line taller.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

class AlignedRenderer : public Renderer {
 public:
  AlignedRenderer(const Settings& settings, Output& out)
      : out_(out),
        markdown_(settings.mode == Mode::kMarkdown),
        frame_(settings.mode == Mode::kTable ? kTable : kBox),
        headers_(settings.headers),
        null_(settings.NullText()) {}

  void Begin(const ResultShape& shape) override {
    names_ = shape.names;
    numeric_.clear();
    for (const auto& type : shape.types) numeric_.push_back(type.IsNumber());
    rows_.clear();
  }

  void Rows(const ChunkRows& rows) override {
    for (idx_t r = 0; r < rows.size(); r++) {
      std::vector<std::string> row(names_.size());
      for (size_t c = 0; c < names_.size(); c++) {
        if (rows.Null(c, r)) {
          row[c] = null_;
        } else {
          rows.Text(c, r, row[c]);
        }
        // Escaped before it is stored, so that End() measures the text as it will be written: a|b
        // takes four cells, not three. The NULL text goes through this too.
        if (markdown_) row[c] = MarkdownCell(row[c]);
      }
      rows_.push_back(std::move(row));
    }
  }

  // Widths must be final before the first line is written, so this measures the header and all
  // rows first and only then prints. The rows are dropped at the end.
  void End() override {
    std::vector<std::string> header = names_;
    if (markdown_) {
      for (auto& h : header) h = MarkdownCell(h);
    }
    // The markdown minimum of 3 leaves room for a rule of at least three characters and keeps the
    // widths_[c] - 1 in WriteMarkdownRule from wrapping below zero.
    widths_.assign(header.size(), markdown_ ? 3 : 1);
    // A header that is not printed does not widen its column.
    if (headers_) Widen(header);
    for (const auto& row : rows_) Widen(row);

    if (markdown_) {
      if (headers_) {
        WriteRow(header, true);
        WriteMarkdownRule();
      }
      for (const auto& row : rows_) WriteRow(row, false);
    } else {
      WriteRule(frame_.top);
      if (headers_) {
        WriteRow(header, true);
        WriteRule(frame_.middle);
      }
      for (const auto& row : rows_) WriteRow(row, false);
      WriteRule(frame_.bottom);
    }
    rows_.clear();
  }

 private:
  static std::string MarkdownCell(const std::string& text) {
    std::string out;
    for (char ch : text) {
      if (ch == '|') {
        out += "\\|";
      } else if (ch == '\n') {
        out += "<br>";
      } else if (ch != '\r') {
        out += ch;
      }
    }
    return out;
  }

  // A cell counts as wide as its widest line, in display cells rather than bytes.
  void Widen(const std::vector<std::string>& row) {
    for (size_t c = 0; c < row.size(); c++) {
      for (auto line : SplitLines(row[c])) widths_[c] = std::max(widths_[c], DisplayWidth(line));
    }
  }

  void WriteRule(const char* const parts[3]) {
    std::string& buf = out_.buffer();
    buf += parts[0];
    for (size_t c = 0; c < widths_.size(); c++) {
      if (c) buf += parts[1];
      for (size_t i = 0; i < widths_[c]; i++) buf += frame_.horizontal;
    }
    buf += parts[2];
    buf += '\n';
  }

  // The colon at the right end marks a right-aligned column. A width of 5 gives "----:" for a
  // number and "-----" for anything else, as wide as the cells below.
  void WriteMarkdownRule() {
    std::string& buf = out_.buffer();
    buf += '|';
    for (size_t c = 0; c < widths_.size(); c++) {
      buf += ' ';
      buf.append(widths_[c] - 1, '-');
      buf += numeric_[c] ? ':' : '-';
      buf += " |";
    }
    buf += '\n';
  }

  // Prints one row as `height` output lines, the line count of its tallest cell; shorter cells are
  // filled with blanks below their text.
  void WriteRow(const std::vector<std::string>& row, bool header) {
    std::vector<std::vector<std::string_view>> cells;
    size_t height = 1;
    for (const auto& cell : row) {
      cells.push_back(SplitLines(cell));
      height = std::max(height, cells.back().size());
    }
    std::string& buf = out_.buffer();
    const char* bar = markdown_ ? "|" : frame_.vertical;
    for (size_t line = 0; line < height; line++) {
      buf += bar;
      for (size_t c = 0; c < cells.size(); c++) {
        std::string_view text = line < cells[c].size() ? cells[c][line] : std::string_view();
        // Cannot wrap below zero as long as Widen() has seen this row, since widths_[c] is then at
        // least the width of each of its lines.
        size_t pad = widths_[c] - DisplayWidth(text);
        buf += ' ';
        // Headers stay left-aligned even above numbers, so the padding goes before the text only
        // for numeric cells in data rows.
        if (numeric_[c] && !header) buf.append(pad, ' ');
        buf += text;
        if (!numeric_[c] || header) buf.append(pad, ' ');
        buf += ' ';
        buf += bar;
      }
      buf += '\n';
      out_.Flushed();
    }
  }

  Output& out_;
  bool markdown_;
  // Refers to one of the constants kBox and kTable, which last as long as the program, so nothing
  // is copied.
  const Frame& frame_;
  bool headers_;
  std::string null_;
  std::vector<std::string> names_;
  std::vector<bool> numeric_;
  std::vector<size_t> widths_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace

std::unique_ptr<Renderer> NewAlignedRenderer(const Settings& settings, Output& out) {
  return std::make_unique<AlignedRenderer>(settings, out);
}

}  // namespace shell
