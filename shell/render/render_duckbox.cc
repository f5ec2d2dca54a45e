// duckbox, the default mode: a box with each column's type under its name,
// numbers right-aligned, and at most .maxrows rows: the first and last ones
// shown around three rows of dots, the rest counted in a footer. Only the
// rows that can still be shown are kept, so memory stays bounded whatever
// the size of the result. Transposed (.columns), the same rows are printed
// as columns, one line per result column.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "engine/type_name.h"
#include "render/number_style.h"
#include "render/renderer.h"
#include "text/text_width.h"

namespace shell {
namespace {

using Row = std::vector<std::string>;

// Widest a column gets when the box must fit a width limit.
constexpr size_t kNarrowColumn = 20;
// Narrowest limit .maxwidth sets.
constexpr int64_t kMinWidthLimit = 80;
// Rows that never print a footer when nothing is hidden.
constexpr uint64_t kQuietRows = 10;

// Said between the counts when rows are hidden and the line has room.
constexpr std::string_view kLastHint = "use .last to show entire result";
// Blank cells the hint keeps from each count, at least.
constexpr size_t kHintMargin = 4;

constexpr const char* kDot = "·";
constexpr const char* kEllipsis = "…";

// Control bytes as C escapes, else as a backslash and the decimal value.
std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20) {
      out += ch;
      continue;
    }
    switch (b) {
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\v':
        out += "\\v";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case 0x1B:
        out += "\\e";
        break;
      default:
        out += "\\" + std::to_string(b);
        break;
    }
  }
  return out;
}

// `text` (escaped: one line) cut to at most `width` cells, ending in an
// ellipsis when cut. The cut keeps the longest prefix that fits: marks,
// joined emoji parts and the second half of a flag add no width, so they
// stay with the character they belong to.
std::string Truncated(const std::string& text, size_t width) {
  if (DisplayWidth(text) <= width) return text;
  const std::string_view all(text);
  const size_t room = width - 1;  // a cell is left for the ellipsis
  auto fits = [&](size_t end) { return DisplayWidth(all.substr(0, end)) <= room; };
  auto starts_code_point = [&](size_t i) {
    return i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  };
  auto next_boundary = [&](size_t i) {
    while (!starts_code_point(i)) i++;
    return i;
  };
  // A prefix's width only grows with its length, and for most text the cut
  // lies about `room` bytes in: a window that doubles from there until its
  // end no longer fits keeps a cell of megabytes from being measured over
  // and over. Then the longest fitting prefix is searched within it.
  size_t lo = 0;  // a prefix that fits
  size_t span = room + 1;
  size_t hi = next_boundary(std::min(text.size(), span));  // one that does not, once found
  while (hi < text.size() && fits(hi)) {
    lo = hi;
    span *= 2;
    hi = next_boundary(std::min(text.size(), lo + span));
  }
  std::vector<size_t> cuts;  // code point boundaries in (lo, hi]
  for (size_t i = lo + 1; i <= hi; i++) {
    if (starts_code_point(i)) cuts.push_back(i);
  }
  size_t fit = 0;  // cuts[0 .. fit) fit
  size_t top = cuts.size();
  while (fit < top) {
    size_t mid = (fit + top) / 2;
    if (fits(cuts[mid])) {
      fit = mid + 1;
    } else {
      top = mid;
    }
  }
  return text.substr(0, fit == 0 ? lo : cuts[fit - 1]) + kEllipsis;
}

int64_t TerminalWidth() {
  winsize size{};
  if (ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 0;
}

std::string Count(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + (n == 1 ? one : many);
}

class DuckboxRenderer : public Renderer {
 public:
  DuckboxRenderer(const Settings& settings, Output& out)
      : out_(out),
        null_(settings.NullText()),
        transposed_(settings.transposed),
        numbers_(settings.numbers) {
    if (numbers_.large == LargeNumbers::kDefault) {
      numbers_.large = out.to_stdout() && isatty(1) ? LargeNumbers::kFooter : LargeNumbers::kOff;
    }
    styled_ = !numbers_.thousand_sep.empty() || numbers_.decimal_sep != "." ||
              numbers_.large != LargeNumbers::kOff;
    if (settings.no_limits) return;
    if (settings.max_rows >= 0) limit_ = static_cast<uint64_t>(settings.max_rows);
    if (settings.max_width > 0) {
      width_limit_ = static_cast<size_t>(std::max(settings.max_width, kMinWidthLimit));
    } else if (out.to_stdout() && isatty(1)) {
      width_limit_ = static_cast<size_t>(TerminalWidth());
    }
  }

  void Begin(const ResultShape& shape) override {
    names_.clear();
    types_.clear();
    numeric_.clear();
    for (size_t c = 0; c < shape.names.size(); c++) {
      names_.push_back(Escaped(shape.names[c]));
      types_.push_back(Escaped(DuckboxTypeName(shape.types[c])));
      numeric_.push_back(shape.types[c].traits().number);
    }
    head_.clear();
    tail_.clear();
    total_ = 0;
    words_.assign(names_.size(), "");
  }

  void Rows(const ChunkRows& rows) override {
    idx_t n = rows.size();
    // Rows that later rows of this same chunk would push out of the tail
    // are counted without being spelled.
    uint64_t head_room = head_.size() < HeadSize() ? HeadSize() - head_.size() : 0;
    idx_t first_kept = 0;
    if (limit_ && n > head_room + TailSize()) first_kept = n - TailSize();
    for (idx_t r = 0; r < n; r++) {
      total_++;
      bool to_head = head_.size() < HeadSize();
      if (!to_head && r < first_kept) continue;
      Row row(names_.size());
      for (size_t c = 0; c < row.size(); c++) {
        if (rows.Null(c, r)) {
          row[c] = null_;
        } else {
          std::string text;
          rows.Text(c, r, text);
          if (styled_ && numeric_[c]) text = Styled(text, c);
          row[c] = Escaped(text);
        }
      }
      if (to_head) {
        head_.push_back(std::move(row));
        continue;
      }
      tail_.push_back(std::move(row));
      if (tail_.size() > TailSize()) tail_.pop_front();
    }
  }

  void End() override {
    hidden_rows_ = 0;
    divider_at_.reset();
    if (limit_ && total_ > *limit_ + 3) {
      size_t bottom = *limit_ / 2;
      while (tail_.size() > bottom) tail_.pop_front();
      hidden_rows_ = total_ - head_.size() - tail_.size();
    }
    for (auto& row : tail_) head_.push_back(std::move(row));
    tail_.clear();
    if (hidden_rows_) divider_at_ = head_.size() - *limit_ / 2;
    // A single row shows its large numbers in words on a line below.
    if (total_ == 1 && !transposed_ &&
        std::any_of(words_.begin(), words_.end(), [](const auto& w) { return !w.empty(); })) {
      head_.push_back(words_);
    }
    if (transposed_) Transpose();
    Layout();
    WriteBox();
    WriteFooter();
    head_.clear();
  }

 private:
  // With a row limit: the first half is kept as it comes, the rows after
  // it in a window as long as the second half plus the three rows a result
  // may exceed the limit by and still print whole.
  uint64_t HeadSize() const { return limit_ ? (*limit_ + 1) / 2 : UINT64_MAX; }
  uint64_t TailSize() const { return limit_ ? *limit_ / 2 + 3 : 0; }

  // A number's text as .thousand_sep, .decimal_sep and
  // .large_number_rendering want it; the first row's large numbers are
  // also kept in words for the line below a single row.
  std::string Styled(const std::string& text, size_t c) {
    std::optional<std::string> words;
    if (numbers_.large != LargeNumbers::kOff) words = NumberInWords(text, numbers_);
    if (words && numbers_.large == LargeNumbers::kAll) return *words;
    if (words && total_ == 1) words_[c] = "(" + *words + ")";
    return StyledNumber(text, numbers_);
  }

  // Turns the kept rows into columns headed "Row N" after a "Column" and a
  // "Type" column; hidden rows become one column of ellipses.
  void Transpose() {
    std::vector<std::string> names = {"Column", "Type"};
    for (size_t r = 0; r <= head_.size(); r++) {
      if (divider_at_ && r == *divider_at_) names.push_back(kEllipsis);
      if (r == head_.size()) break;
      uint64_t number = divider_at_ && r >= *divider_at_ ? total_ - (head_.size() - r) + 1 : r + 1;
      names.push_back("Row " + std::to_string(number));
    }
    std::vector<Row> lines;
    for (size_t c = 0; c < names_.size(); c++) {
      Row line = {names_[c], types_[c]};
      for (size_t r = 0; r <= head_.size(); r++) {
        if (divider_at_ && r == *divider_at_) line.push_back(kEllipsis);
        if (r < head_.size()) line.push_back(std::move(head_[r][c]));
      }
      lines.push_back(std::move(line));
    }
    row_numeric_ = std::move(numeric_);
    numeric_.assign(names.size(), false);
    names_ = std::move(names);
    types_.assign(names_.size(), "");
    head_ = std::move(lines);
    divider_at_.reset();
  }

  // Values of number columns are right-aligned; transposed, those of rows
  // that came from number columns.
  bool RightAligned(size_t r, size_t c) const {
    if (!transposed_) return numeric_[c];
    return c >= 2 && row_numeric_[r] && names_[c] != kEllipsis;
  }

  // Result rows printed; transposed, the "Row N" columns still shown.
  uint64_t ShownRows() const {
    if (!transposed_) return head_.size();
    uint64_t n = 0;
    for (size_t c : shown_) n += c >= 2 && names_[c] != kEllipsis;
    return n;
  }

  size_t ContentWidth() const {
    size_t w = 0;
    for (size_t c : shown_) w += widths_[c];
    if (elided_at_) w += 1;
    size_t parts = shown_.size() + (elided_at_ ? 1 : 0);
    return w + 3 * (parts ? parts - 1 : 0);
  }

  void Layout() {
    size_t n = names_.size();
    widths_.assign(n, 0);
    value_widths_.assign(n, 1);
    for (size_t c = 0; c < n; c++) {
      widths_[c] = std::max(DisplayWidth(names_[c]), DisplayWidth(types_[c]));
      for (const auto& row : head_) {
        size_t w = DisplayWidth(row[c]);
        value_widths_[c] = std::max(value_widths_[c], w);
        widths_[c] = std::max(widths_[c], w);
      }
    }
    shown_.clear();
    for (size_t c = 0; c < n; c++) shown_.push_back(c);
    elided_at_.reset();
    truncate_ = false;
    if (width_limit_ && ContentWidth() + 4 > width_limit_) {
      truncate_ = true;
      for (auto& w : widths_) w = std::min(w, kNarrowColumn);
      if (ContentWidth() + 4 > width_limit_) DropMiddleColumns();
    }
    // The footer's counts fit under the first column.
    size_t need = FooterMinimum();
    size_t have = ContentWidth();
    if (need > have && !shown_.empty() && (!width_limit_ || need + 4 <= width_limit_)) {
      widths_[shown_[0]] += need - have;
    }
  }

  // Keeps columns from both ends, alternately, while they fit beside one
  // column of ellipses that stands for the rest.
  void DropMiddleColumns() {
    size_t n = widths_.size();
    std::vector<size_t> left, right;
    size_t used = 4 + 1;  // the frame and the ellipsis column
    size_t l = 0, r = n;
    bool from_left = true;
    while (l < r) {
      size_t c = from_left ? l : r - 1;
      if (used + widths_[c] + 3 > width_limit_) break;
      used += widths_[c] + 3;
      if (from_left) {
        left.push_back(l++);
      } else {
        right.insert(right.begin(), --r);
      }
      from_left = !from_left;
    }
    shown_ = left;
    shown_.insert(shown_.end(), right.begin(), right.end());
    elided_at_ = left.size();
  }

  size_t FooterMinimum() const {
    if (!FooterNeeded()) return 0;
    size_t need = RowsText().size();
    if (RowsHidden()) need = std::max(need, ShownText().size());
    return need;
  }

  bool RowsHidden() const { return ShownRows() < total_; }
  bool FooterNeeded() const {
    if (transposed_) return total_ == 0 || total_ >= kQuietRows || RowsHidden();
    return total_ == 0 || total_ >= kQuietRows || hidden_rows_ || elided_at_.has_value();
  }
  std::string RowsText() const { return Count(total_, " row", " rows"); }
  std::string ShownText() const { return "(" + std::to_string(ShownRows()) + " shown)"; }

  void Rule(const char* left, const char* join, const char* right) {
    std::string& buf = out_.buffer();
    buf += left;
    for (size_t i = 0; i < shown_.size() + (elided_at_ ? 1 : 0); i++) {
      if (i) buf += join;
      size_t w = ColumnAt(i) ? widths_[*ColumnAt(i)] : 1;
      for (size_t k = 0; k < w + 2; k++) buf += "─";
    }
    buf += right;
    buf += '\n';
  }

  // The column printed at position `i`, or none for the ellipsis column.
  std::optional<size_t> ColumnAt(size_t i) const {
    if (elided_at_) {
      if (i == *elided_at_) return std::nullopt;
      if (i > *elided_at_) i--;
    }
    return shown_[i];
  }

  enum class Align { kLeft, kRight, kCentre };

  static void Put(std::string& buf, const std::string& text, size_t width, Align align) {
    size_t w = DisplayWidth(text);
    size_t pad = width > w ? width - w : 0;
    size_t before = align == Align::kRight ? pad : align == Align::kCentre ? pad / 2 : 0;
    buf.append(before, ' ');
    buf += text;
    buf.append(pad - before, ' ');
  }

  // One line of the box; `cell` gives the text and alignment of a column.
  template <typename Cell>
  void Line(Cell cell) {
    std::string& buf = out_.buffer();
    buf += "│";
    for (size_t i = 0; i < shown_.size() + (elided_at_ ? 1 : 0); i++) {
      buf += ' ';
      std::optional<size_t> c = ColumnAt(i);
      if (c) {
        cell(buf, *c);
      } else {
        buf += kEllipsis;
      }
      buf += " │";
    }
    buf += '\n';
    out_.Flushed();
  }

  void WriteBox() {
    Rule("┌", "┬", "┐");
    Line([&](std::string& b, size_t c) { Put(b, Fit(names_[c], c), widths_[c], Align::kCentre); });
    if (!transposed_) {
      Line(
          [&](std::string& b, size_t c) { Put(b, Fit(types_[c], c), widths_[c], Align::kCentre); });
    }
    if (!head_.empty()) Rule("├", "┼", "┤");
    for (size_t r = 0; r <= head_.size(); r++) {
      if (divider_at_ && r == *divider_at_) {
        for (int k = 0; k < 3; k++) Line([&](std::string& b, size_t c) { Dot(b, c); });
      }
      if (r == head_.size()) break;
      const Row& row = head_[r];
      Line([&](std::string& b, size_t c) {
        Put(b, Fit(row[c], c), widths_[c], RightAligned(r, c) ? Align::kRight : Align::kLeft);
      });
    }
    Rule("└", "┴", "┘");
  }

  // A divider cell: the dot sits in the middle of where values are.
  void Dot(std::string& buf, size_t c) const {
    size_t w = widths_[c];
    size_t inset = std::min(w - 1, (std::min(value_widths_[c], w) - 1) / 2);
    size_t before = numeric_[c] ? w - 1 - inset : inset;
    buf.append(before, ' ');
    buf += kDot;
    buf.append(w - 1 - before, ' ');
  }

  std::string Fit(const std::string& text, size_t c) const {
    return truncate_ ? Truncated(text, widths_[c]) : text;
  }

  void FooterLine(const std::string& text, size_t content) {
    std::string& buf = out_.buffer();
    buf += "  ";
    size_t pad = content - text.size();
    buf.append(pad / 2, ' ');
    buf += text;
    buf.append(pad - pad / 2, ' ');
    buf += '\n';
  }

  void WriteFooter() {
    if (!FooterNeeded()) return;
    size_t content = ContentWidth();
    std::string left = RowsText();
    std::string shown = RowsHidden() ? ShownText() : "";
    std::string right;
    // Transposed, hidden columns are hidden rows: the row count says it.
    if (!transposed_ && names_.size() > 1 && (total_ >= kQuietRows || elided_at_)) {
      right = Count(names_.size(), " column", " columns");
      if (elided_at_) right += " (" + std::to_string(shown_.size()) + " shown)";
    }
    size_t right_need = right.empty() ? 0 : right.size() + 2;
    if (!shown.empty() && left.size() + 1 + shown.size() + right_need <= content) {
      left += " " + shown;
      shown.clear();
    }
    if (total_ > 0 && !right.empty() && left.size() + right_need <= content) {
      std::string& buf = out_.buffer();
      buf += "  ";
      buf += left;
      size_t middle = content - left.size() - right.size();
      if (hidden_rows_ && shown.empty() && middle >= kLastHint.size() + 2 * kHintMargin) {
        size_t before = (middle - kLastHint.size()) / 2;
        buf.append(before, ' ');
        buf += kLastHint;
        buf.append(middle - kLastHint.size() - before, ' ');
      } else {
        buf.append(middle, ' ');
      }
      buf += right;
      buf += '\n';
      right.clear();
    } else if (left.size() <= content) {
      FooterLine(left, content);
    }
    if (!shown.empty() && shown.size() <= content) FooterLine(shown, content);
    // Hidden columns are worth a line of their own; the plain count is not.
    if (elided_at_ && !right.empty() && right.size() <= content) FooterLine(right, content);
  }

  Output& out_;
  std::string null_;
  bool transposed_;
  NumberStyle numbers_;
  bool styled_ = false;
  // .large_number_rendering footer: the first row's large numbers in words.
  Row words_;
  std::optional<uint64_t> limit_;
  size_t width_limit_ = 0;
  std::vector<std::string> names_;
  std::vector<std::string> types_;
  std::vector<bool> numeric_;
  std::vector<Row> head_;
  std::deque<Row> tail_;
  uint64_t total_ = 0;
  uint64_t hidden_rows_ = 0;
  // Where the rows of dots go: before this kept row.
  std::optional<size_t> divider_at_;
  // Transposed: which printed rows hold numbers.
  std::vector<bool> row_numeric_;
  std::vector<size_t> widths_;
  std::vector<size_t> value_widths_;
  std::vector<size_t> shown_;
  std::optional<size_t> elided_at_;
  bool truncate_ = false;
};

}  // namespace

std::unique_ptr<Renderer> NewDuckboxRenderer(const Settings& settings, Output& out) {
  return std::make_unique<DuckboxRenderer>(settings, out);
}

}  // namespace shell
