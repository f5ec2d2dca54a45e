// box, table, markdown, column and latex: columns padded to their widest
// cell, so every row is held until the result ends. Values are left-aligned
// (right-aligned where .width gives a negative width), headers centred.
#include <algorithm>

#include "render/renderer.h"
#include "text/text_width.h"

namespace shell {
namespace {

// Each part is a string rather than a char because the box glyphs take several bytes in UTF-8.
// WriteRule counts every part as one cell, so a new frame needs glyphs one cell wide.
struct Frame {
  const char* top[3];     // left, join, right of the line above the header
  const char* middle[3];  // the line under the header
  const char* bottom[3];  // the line under the last row
  const char* horizontal;
  const char* vertical;
};

constexpr Frame kBox = {{"┌", "┬", "┐"}, {"├", "┼", "┤"}, {"└", "┴", "┘"}, "─", "│"};
constexpr Frame kTable = {{"+", "+", "+"}, {"+", "+", "+"}, {"+", "+", "+"}, "-", "|"};

void Pad(std::string& buf, size_t n) { buf.append(n, ' '); }

// Begin resets the state of one result, Rows stores and measures cells, and End picks the writer
// for the mode. Nothing reaches the output before End, since a late row can still widen a column.
class AlignedRenderer : public Renderer {
 public:
  AlignedRenderer(const Settings& settings, Output& out)
      : out_(out),
        mode_(settings.mode),
        headers_(settings.headers || (mode_ != Mode::kColumn)),
        null_(settings.NullText()),
        row_end_(mode_ == Mode::kColumn ? settings.row_separator : "\n"),
        set_widths_(settings.widths) {}

  void Begin(const ResultShape& shape) override {
    size_t n = shape.names.size();
    header_.clear();
    for (const auto& name : shape.names) header_.push_back(Cell(name));
    numeric_.clear();
    latex_right_.clear();
    // WriteMarkdown indexes numeric_ by column, so the shape needs a type for every name.
    for (const auto& type : shape.types) {
      numeric_.push_back(type.traits().number);
      latex_right_.push_back(type.traits().latex_right);
    }
    right_.assign(n, false);
    widths_.assign(n, 0);
    // A set width is a minimum that Widen can still raise: -10 gives a right-aligned column of at
    // least 10 cells. Columns past the end of the list start at 0 and stay left-aligned, and
    // surplus widths are ignored.
    for (size_t c = 0; c < n && c < set_widths_.size(); c++) {
      right_[c] = set_widths_[c] < 0;
      widths_[c] = static_cast<size_t>(std::abs(set_widths_[c]));
    }
    // Column names widen their columns even where they are not shown.
    Widen(header_);
    rows_.clear();
  }

  void Rows(const ChunkRows& rows) override {
    for (idx_t r = 0; r < rows.size(); r++) {
      std::vector<std::string> row(header_.size());
      for (size_t c = 0; c < row.size(); c++) {
        if (rows.Null(c, r)) {
          row[c] = null_;
        } else {
          rows.Text(c, r, row[c]);
        }
        // Escaping comes before Widen so that the added backslash counts: in markdown `a|b` takes
        // 4 cells, not 3. The null text passes through here too.
        row[c] = Cell(row[c]);
      }
      Widen(row);
      rows_.push_back(std::move(row));
    }
  }

  void End() override {
    switch (mode_) {
      case Mode::kMarkdown:
        WriteMarkdown();
        break;
      case Mode::kColumn:
        WriteColumns();
        break;
      case Mode::kLatex:
        WriteLatex();
        break;
      default:
        WriteFramed(mode_ == Mode::kTable ? kTable : kBox);
        break;
    }
    rows_.clear();
  }

 private:
  // The text a cell shows: box writes line breaks as \n, markdown escapes
  // the bar that would end the cell.
  std::string Cell(std::string_view text) const {
    // Going byte by byte is enough for UTF-8, as neither a line break nor a bar can occur inside a
    // multibyte character.
    std::string out;
    for (char ch : text) {
      if (mode_ == Mode::kBox && ch == '\n') {
        out += "\\n";
      } else if (mode_ == Mode::kMarkdown && ch == '|') {
        out += "\\|";
      } else {
        out += ch;
      }
    }
    return out;
  }

  void Widen(const std::vector<std::string>& row) {
    for (size_t c = 0; c < row.size(); c++) widths_[c] = std::max(widths_[c], DisplayWidth(row[c]));
  }

  // A value, left-aligned unless its column is set to the right.
  void Value(std::string& buf, size_t c, const std::string& text) const {
    // The min keeps the unsigned subtraction from wrapping around if a text is ever wider than its
    // column.
    size_t pad = widths_[c] - std::min(widths_[c], DisplayWidth(text));
    if (right_[c]) Pad(buf, pad);
    buf += text;
    if (!right_[c]) Pad(buf, pad);
  }

  // A header centred, the odd space on the right.
  void Centred(std::string& buf, size_t c, const std::string& text) const {
    // A 3-cell name in a 6-cell column has 3 cells of padding, 1 before it and 2 after.
    size_t pad = widths_[c] - std::min(widths_[c], DisplayWidth(text));
    Pad(buf, pad / 2);
    buf += text;
    Pad(buf, pad - pad / 2);
  }

  void WriteRule(const Frame& frame, const char* const parts[3]) {
    std::string& buf = out_.buffer();
    buf += parts[0];
    for (size_t c = 0; c < widths_.size(); c++) {
      if (c) buf += parts[1];
      // The 2 extra cells match the spaces WriteBarRow puts on both sides of a cell, which keeps
      // the joins in line with the bars.
      for (size_t i = 0; i < widths_[c] + 2; i++) buf += frame.horizontal;
    }
    buf += parts[2];
    buf += '\n';
  }

  // "| a | b |" with the given cell writer.
  template <typename Write>
  void WriteBarRow(const char* bar, const std::vector<std::string>& row, Write write) {
    std::string& buf = out_.buffer();
    buf += bar;
    for (size_t c = 0; c < row.size(); c++) {
      buf += ' ';
      write(buf, c, row[c]);
      buf += ' ';
      buf += bar;
    }
    buf += '\n';
    out_.Flushed();
  }

  void WriteFramed(const Frame& frame) {
    auto centred = [this](std::string& b, size_t c, const std::string& t) { Centred(b, c, t); };
    auto value = [this](std::string& b, size_t c, const std::string& t) { Value(b, c, t); };
    WriteRule(frame, frame.top);
    WriteBarRow(frame.vertical, header_, centred);
    WriteRule(frame, frame.middle);
    for (const auto& row : rows_) WriteBarRow(frame.vertical, row, value);
    WriteRule(frame, frame.bottom);
  }

  void WriteMarkdown() {
    auto centred = [this](std::string& b, size_t c, const std::string& t) { Centred(b, c, t); };
    auto value = [this](std::string& b, size_t c, const std::string& t) { Value(b, c, t); };
    WriteBarRow("|", header_, centred);
    std::string& buf = out_.buffer();
    buf += '|';
    for (size_t c = 0; c < widths_.size(); c++) {
      // The colon right-aligns the column when the markdown is rendered and depends on the type,
      // while the padding of the source text follows right_. Both branches write the column's
      // width plus 2 characters, as wide as a padded cell.
      if (numeric_[c]) {
        buf.append(widths_[c] + 1, '-');
        buf += ':';
      } else {
        buf.append(widths_[c] + 2, '-');
      }
      buf += '|';
    }
    buf += '\n';
    for (const auto& row : rows_) WriteBarRow("|", row, value);
  }

  void WriteColumns() {
    // Headers here are aligned as the values under them are.
    auto write_row = [this](const std::vector<std::string>& row) {
      std::string& buf = out_.buffer();
      for (size_t c = 0; c < row.size(); c++) {
        if (c) buf += "  ";
        Value(buf, c, row[c]);
      }
      // The configured row separator also ends the header and the rule under it, not just the data
      // rows.
      buf += row_end_;
      out_.Flushed();
    };
    if (headers_) {
      write_row(header_);
      std::vector<std::string> rule;
      // Each run of dashes fills its column exactly, so Value adds no padding: widths 3 and 5 give
      // `---  -----`.
      for (size_t w : widths_) rule.emplace_back(w, '-');
      write_row(rule);
    }
    for (const auto& row : rows_) write_row(row);
  }

  void WriteLatex() {
    std::string& buf = out_.buffer();
    buf += "\\begin{tabular}{|";
    // The column letter comes from the type, not from .width. Padding only lines up the source,
    // since LaTeX ignores the spaces around `&`.
    for (bool right : latex_right_) buf += right ? 'r' : 'l';
    buf += "|}\n\\hline\n";
    auto write_row = [this](const std::vector<std::string>& row, bool centre) {
      std::string& b = out_.buffer();
      for (size_t c = 0; c < row.size(); c++) {
        if (c) b += " & ";
        if (centre) {
          Centred(b, c, row[c]);
        } else {
          Value(b, c, row[c]);
        }
      }
      b += " \\\\\n";
      out_.Flushed();
    };
    write_row(header_, true);
    out_.buffer() += "\\hline\n";
    for (const auto& row : rows_) write_row(row, false);
    out_.buffer() += "\\hline\n\\end{tabular}\n";
  }

  // Held by reference, so the output must outlive the renderer; the settings used later are copied
  // in the constructor.
  Output& out_;
  // Must stay declared before headers_ and row_end_, whose initializers read it: members are
  // initialized in declaration order.
  Mode mode_;
  bool headers_;
  std::string null_;
  std::string row_end_;
  // Kept as given, sign included, because Begin derives right_ and widths_ from it afresh for each
  // result.
  std::vector<int> set_widths_;
  std::vector<std::string> header_;
  std::vector<bool> numeric_;
  std::vector<bool> latex_right_;
  std::vector<bool> right_;
  // Counted in display cells, not bytes. Between Begin and End a width only grows.
  std::vector<size_t> widths_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace

std::unique_ptr<Renderer> NewAlignedRenderer(const Settings& settings, Output& out) {
  return std::make_unique<AlignedRenderer>(settings, out);
}

}  // namespace shell
