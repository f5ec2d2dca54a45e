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
#include "render/cell_lines.h"
#include "render/nested_lines.h"
#include "render/number_style.h"
#include "render/renderer.h"
#include "render/value_paint.h"
#include "text/text_width.h"

namespace shell {
namespace {

// One row's cells, and which of them are NULL: painted apart from a text
// that reads like .nullvalue.
struct Row {
  Row() = default;
  explicit Row(size_t n) : cells(n), null(n, false) {}
  std::string& operator[](size_t c) { return cells[c]; }
  const std::string& operator[](size_t c) const { return cells[c]; }
  std::vector<std::string> cells;
  std::vector<bool> null;
};

// Widest a column gets when the box must fit a width limit.
constexpr size_t kNarrowColumn = 20;
// Narrowest limit .maxwidth sets.
constexpr int64_t kMinWidthLimit = 80;
// Lines of .maxrows the frame takes; the rest is the budget of a result's
// lines when cells wrap.
constexpr uint64_t kFrameLines = 4;
// Fewer lines per row than this and cells are cut instead of wrapped.
constexpr size_t kMinWrapLines = 3;
// Rows that never print a footer when nothing is hidden.
constexpr uint64_t kQuietRows = 10;

// Said between the counts when rows are hidden and the line has room.
constexpr std::string_view kLastHint = "use .last to show entire result";
// Blank cells the hint keeps from each count, at least.
constexpr size_t kHintMargin = 5;

constexpr const char* kDot = "·";
constexpr const char* kEllipsis = "…";

// Values whose text is a struct, map, list or JSON, laid out along their
// structure when too wide for their column.
bool IsNested(const ColumnType& type) {
  switch (type.id()) {
    case DUCKDB_TYPE_STRUCT:
    case DUCKDB_TYPE_LIST:
    case DUCKDB_TYPE_ARRAY:
    case DUCKDB_TYPE_MAP:
    case DUCKDB_TYPE_UNION:
    case DUCKDB_TYPE_VARIANT:
      return true;
    default:
      return type.IsJson();
  }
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
    if (settings.highlight.enabled && settings.highlight.results) paint_ = settings.highlight;
    if (numbers_.large == LargeNumbers::kDefault) {
      numbers_.large = out.to_stdout() && isatty(1) ? LargeNumbers::kFooter : LargeNumbers::kOff;
    }
    styled_ = !numbers_.thousand_sep.empty() || numbers_.decimal_sep != "." ||
              numbers_.large != LargeNumbers::kOff;
    if (settings.no_limits) return;
    if (settings.max_rows >= 0) limit_ = static_cast<uint64_t>(settings.max_rows);
    if (settings.analyze_rows > 0) analyze_rows_ = static_cast<uint64_t>(settings.analyze_rows);
    if (settings.max_width > 0) {
      width_limit_ = static_cast<size_t>(std::max(settings.max_width, kMinWidthLimit));
    } else if (out.to_stdout() && isatty(1)) {
      // As with .maxwidth, a window narrower than 80 cells still gets 80.
      width_limit_ = static_cast<size_t>(std::max(TerminalWidth(), kMinWidthLimit));
    }
  }

  void Begin(const ResultShape& shape) override {
    names_.clear();
    types_.clear();
    numeric_.clear();
    nested_.clear();
    value_paints_.clear();
    for (size_t c = 0; c < shape.names.size(); c++) {
      names_.push_back(EscapedCell(shape.names[c]));
      types_.push_back(EscapedCell(DuckboxTypeName(shape.types[c])));
      numeric_.push_back(shape.types[c].traits().number);
      nested_.push_back(IsNested(shape.types[c]));
      value_paints_.push_back(ValuePaintOf(shape.types[c]));
    }
    result_columns_ = names_.size();
    head_.clear();
    tail_.clear();
    total_ = 0;
    words_ = Row(names_.size());
    analyzed_widths_.assign(names_.size(), 0);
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
      bool analyzed = total_ <= analyze_rows_;
      if (!to_head && r < first_kept && !analyzed) continue;
      Row row(names_.size());
      for (size_t c = 0; c < row.cells.size(); c++) {
        if (rows.Null(c, r)) {
          row[c] = null_;
          row.null[c] = true;
        } else {
          std::string text;
          rows.Text(c, r, text);
          if (styled_ && numeric_[c]) text = Styled(text, c);
          // Nested values keep their text, to be laid out along their
          // structure; they are escaped as they are printed.
          row[c] = nested_[c] ? std::move(text) : EscapedCell(text);
        }
        if (analyzed) analyzed_widths_[c] = std::max(analyzed_widths_[c], CellWidth(row[c], c));
      }
      if (!to_head && r < first_kept) continue;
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
    // A single row of nothing but large numbers shows them in words on a
    // line below, both lines centred; digit groups leave the words out.
    words_row_ = total_ == 1 && !transposed_ && numbers_.thousand_sep.empty() &&
                 std::all_of(words_.cells.begin(), words_.cells.end(),
                             [](const auto& w) { return !w.empty(); });
    if (words_row_) {
      // DuckDB paints the words as it paints NULL.
      words_.null.assign(words_.cells.size(), true);
      head_.push_back(words_);
    }
    if (transposed_) EscapeNested();
    // Transposed, no rows leave only the names, as a header.
    if (transposed_ && total_ > 0) Transpose();
    if (transposed_ && total_ == 0) types_.assign(types_.size(), "");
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
  // "Type" column; the numbers jump over hidden rows.
  void Transpose() {
    std::vector<std::string> names = {"Column", "Type"};
    for (size_t r = 0; r < head_.size(); r++) {
      uint64_t number = divider_at_ && r >= *divider_at_ ? total_ - (head_.size() - r) + 1 : r + 1;
      names.push_back("Row " + std::to_string(number));
    }
    std::vector<Row> lines;
    for (size_t c = 0; c < names_.size(); c++) {
      Row line;
      line.cells = {names_[c], types_[c]};
      for (auto& row : head_) line.cells.push_back(std::move(row[c]));
      line.null.assign(line.cells.size(), false);
      lines.push_back(std::move(line));
    }
    numeric_.assign(names.size(), false);
    nested_.assign(names.size(), false);
    names_ = std::move(names);
    types_.assign(names_.size(), "");
    head_ = std::move(lines);
    divider_at_.reset();
  }

  // Values of number columns are right-aligned; transposed, every value.
  bool RightAligned(size_t c) const { return transposed_ ? c >= 2 : numeric_[c]; }

  // Result rows printed; transposed, the "Row N" columns still shown.
  uint64_t ShownRows() const {
    if (!transposed_) return head_.size();
    uint64_t n = 0;
    for (size_t c : shown_) n += c >= 2;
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
    // With more rows than .maxrows analyses, only those set the widths.
    bool analyzed = !transposed_ && total_ > analyze_rows_;
    for (size_t c = 0; c < n; c++) {
      widths_[c] = std::max(DisplayWidth(names_[c]), DisplayWidth(types_[c]));
      if (analyzed) {
        widths_[c] = std::max(widths_[c], analyzed_widths_[c]);
        continue;
      }
      for (const auto& row : head_) widths_[c] = std::max(widths_[c], CellWidth(row[c], c));
    }
    full_widths_ = widths_;
    shown_.clear();
    for (size_t c = 0; c < n; c++) shown_.push_back(c);
    elided_at_.reset();
    cut_ = analyzed;
    width_cut_ = false;
    if (width_limit_ && ContentWidth() + 4 > width_limit_) {
      cut_ = true;
      width_cut_ = true;
      ShrinkWidest();
      if (ContentWidth() + 4 > width_limit_) {
        DropMiddleColumns();
        GiveBackRoom();
      }
    }
    // Counts that must be read (no rows, rows hidden) fit under the first
    // column; a plain count is left out where it does not fit.
    size_t need = FooterNeeded() && (total_ == 0 || RowsHidden()) ? FooterMinimum() : 0;
    size_t have = ContentWidth();
    if (need > have && !shown_.empty() && (!width_limit_ || need + 4 <= width_limit_)) {
      widths_[shown_[0]] += need - have;
    }
    SplitCells();
  }

  // Narrows the widest column a cell at a time, the first of equals first,
  // until the box fits or every column is down to kNarrowColumn. Done as
  // one cut level, since a width can be millions of cells.
  void ShrinkWidest() {
    size_t excess = ContentWidth() + 4 - width_limit_;
    auto cut_at = [&](size_t level) {
      size_t sum = 0;
      for (size_t w : widths_) sum += w > level ? w - level : 0;
      return sum;
    };
    size_t widest = *std::max_element(widths_.begin(), widths_.end());
    if (widest <= kNarrowColumn) return;
    if (cut_at(kNarrowColumn) < excess) {
      for (auto& w : widths_) w = std::min(w, kNarrowColumn);
      return;
    }
    // The lowest level whose cut is still enough, searched between
    // kNarrowColumn (enough) and the widest (nothing cut).
    size_t lo = kNarrowColumn, hi = widest;
    while (hi - lo > 1) {
      size_t mid = lo + (hi - lo) / 2;
      (cut_at(mid) >= excess ? lo : hi) = mid;
    }
    // Every column down to lo + 1, then some one cell further: the widest
    // at first, the last of equals first.
    std::vector<size_t> above;
    for (size_t c = 0; c < widths_.size(); c++) {
      if (widths_[c] > lo) above.push_back(c);
    }
    std::stable_sort(above.begin(), above.end(), [&](size_t a, size_t b) {
      return full_widths_[a] != full_widths_[b] ? full_widths_[a] > full_widths_[b] : a > b;
    });
    size_t more = excess - cut_at(lo + 1);
    for (size_t c : above) {
      widths_[c] = lo + (more ? 0 : 1);
      if (more) more--;
    }
  }

  // Hides columns from the middle outwards (the middle one, then its left
  // and right neighbours in turn) until the rest fit beside one column of
  // ellipses that stands for them.
  void DropMiddleColumns() {
    size_t n = widths_.size();
    std::vector<bool> hidden(n, false);
    size_t mid = n / 2;
    elided_at_ = 0;
    for (size_t step = 0; step + 1 < n; step++) {
      size_t off = (step + 1) / 2;
      size_t c = step % 2 ? mid - off : mid + off;
      if (c >= n) continue;
      hidden[c] = true;
      shown_.clear();
      size_t left = 0;
      for (size_t k = 0; k < n; k++) {
        if (hidden[k]) continue;
        shown_.push_back(k);
        if (k < mid) left++;
      }
      *elided_at_ = left;
      if (ContentWidth() + 4 <= width_limit_) return;
    }
  }

  // Room the hidden columns left goes back to the shown ones, from the
  // left, each up to its full width.
  void GiveBackRoom() {
    size_t used = ContentWidth() + 4;
    size_t room = width_limit_ > used ? width_limit_ - used : 0;
    for (size_t c : shown_) {
      size_t more = std::min(room, full_widths_[c] - widths_[c]);
      widths_[c] += more;
      room -= more;
    }
  }

  // Each name and value as the lines it takes: cut to its column, or, when
  // the rows are few enough for the line budget of .maxrows, wrapped.
  void SplitCells() {
    header_lines_.assign(names_.size(), {});
    type_lines_.assign(names_.size(), {});
    cell_lines_.assign(head_.size(), std::vector<std::vector<std::string>>(names_.size()));
    wrapped_.assign(head_.size(), std::vector<bool>(names_.size(), false));
    bool wrapped = false;
    size_t max_lines = 1;
    if (width_cut_) {
      size_t rows = std::max<size_t>(head_.size(), 1);
      if (!limit_) {
        max_lines = SIZE_MAX;
      } else if (*limit_ > kFrameLines) {
        size_t budget = *limit_ - kFrameLines;
        max_lines = (budget + rows - 1) / rows;
      }
      // Hidden columns cut their neighbours rather than wrap them.
      if (max_lines < kMinWrapLines || elided_at_) max_lines = 1;
    }
    multi_line_ = false;
    auto split = [&](const std::string& raw, size_t c, bool nested) {
      std::vector<std::string> lines;
      std::string text = nested ? EscapedCell(raw) : raw;
      size_t width = cut_ ? DisplayWidth(text) : 0;
      // Under a width limit that narrows the box, every nested value is
      // laid out, however narrow.
      bool lay_out = nested && width_cut_ && max_lines > 1;
      if (width <= widths_[c] && !lay_out) {
        lines.push_back(std::move(text));
      } else if (max_lines == 1 || width > full_widths_[c]) {  // wider than analysed: cut
        lines.push_back(Truncated(text, widths_[c]));
      } else {
        // Nested values break along their structure where they can.
        if (nested) lines = NestedLines(raw, widths_[c], max_lines);
        wrapped = lines.empty();
        if (wrapped) lines = Wrapped(text, widths_[c], max_lines);
      }
      multi_line_ = multi_line_ || lines.size() > 1;
      return lines;
    };
    for (size_t c : shown_) {
      header_lines_[c] = split(names_[c], c, false);
      type_lines_[c] = split(types_[c], c, false);
      for (size_t r = 0; r < head_.size(); r++) {
        wrapped = false;
        cell_lines_[r][c] = split(head_[r][c], c, nested_[c] && r < total_);
        wrapped_[r][c] = wrapped;
      }
    }
  }

  // Cells a kept value takes on one line.
  size_t CellWidth(const std::string& text, size_t c) const {
    return nested_[c] ? DisplayWidth(EscapedCell(text)) : DisplayWidth(text);
  }

  // Transposed values are never laid out along their structure.
  void EscapeNested() {
    for (size_t c = 0; c < nested_.size(); c++) {
      if (!nested_[c]) continue;
      for (auto& row : head_) row[c] = EscapedCell(row[c]);
      nested_[c] = false;
    }
  }

  size_t FooterMinimum() const {
    size_t need = RowsText().size();
    for (const std::string& note : FooterNotes()) need = std::max(need, note.size() + 2);
    return need;
  }

  bool RowsHidden() const { return ShownRows() < total_; }
  // Fewer than kQuietRows rows have no footer, even with some hidden,
  // unless columns are.
  bool FooterNeeded() const {
    return total_ == 0 || total_ >= kQuietRows || elided_at_.has_value();
  }
  // Plural even for one row, as the official footer has it; in words where
  // large numbers are, else in digit groups.
  std::string RowsText() const {
    if (std::optional<std::string> words = RowsInWords()) return *words + " rows";
    return StyledNumber(std::to_string(total_), numbers_) + " rows";
  }
  std::optional<std::string> RowsInWords() const {
    if (numbers_.large != LargeNumbers::kFooter && numbers_.large != LargeNumbers::kAll) {
      return std::nullopt;
    }
    return NumberInWords(std::to_string(total_), numbers_);
  }
  // What the row count leaves out: how many rows are shown, and under
  // .large_number_rendering footer the count in digits ("1230000 total").
  std::vector<std::string> FooterNotes() const {
    std::vector<std::string> notes;
    if (RowsHidden()) {
      notes.push_back(StyledNumber(std::to_string(ShownRows()), numbers_) + " shown");
    }
    if (numbers_.large == LargeNumbers::kFooter && RowsInWords()) {
      notes.push_back(std::to_string(total_) + " total");
    }
    return notes;
  }

  // Appends `text`, painted as `e` with .highlight_results on.
  void Add(HighlightElement e, std::string_view text) {
    if (paint_) {
      out_.buffer() += paint_->Paint(e, text);
    } else {
      out_.buffer() += text;
    }
  }
  void AddLayout(std::string_view text) { Add(HighlightElement::kLayout, text); }

  // Painted, each glyph of a rule is painted on its own, as DuckDB does.
  void Rule(const char* left, const char* join, const char* right) {
    AddLayout(left);
    for (size_t i = 0; i < shown_.size() + (elided_at_ ? 1 : 0); i++) {
      if (i) AddLayout(join);
      size_t w = ColumnAt(i) ? widths_[*ColumnAt(i)] : 1;
      if (paint_) {
        for (size_t k = 0; k < w + 2; k++) AddLayout("─");
        continue;
      }
      for (size_t k = 0; k < w + 2; k++) out_.buffer() += "─";
    }
    AddLayout(right);
    AddLayout("\n");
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

  // What a cell is painted as: an element, or a value's paint.
  struct CellPaint {
    HighlightElement element = HighlightElement::kLayout;
    const ValuePaint* value = nullptr;
  };

  // One cell between its borders: a space and the padding before the
  // text, the text, the padding and a space after it.
  void Put(const std::string& text, size_t width, Align align, CellPaint paint,
           ValueLines* lines = nullptr) {
    size_t w = DisplayWidth(text);
    size_t pad = width > w ? width - w : 0;
    size_t before = align == Align::kRight ? pad : align == Align::kCentre ? pad / 2 : 0;
    if (!paint_) {
      std::string& buf = out_.buffer();
      buf += ' ';
      buf.append(before, ' ');
      buf += text;
      buf.append(pad - before, ' ');
      buf += ' ';
      return;
    }
    AddLayout(std::string(before + 1, ' '));
    if (paint.value) {
      AppendPaintedValue(out_.buffer(), *paint_, *paint.value, text, lines);
    } else {
      Add(paint.element, text);
    }
    AddLayout(std::string(pad - before + 1, ' '));
  }

  // One line of the box; `cell` prints a column's cell with Put.
  template <typename Cell>
  void Line(Cell cell) {
    for (size_t i = 0; i < shown_.size() + (elided_at_ ? 1 : 0); i++) {
      AddLayout("│");
      std::optional<size_t> c = ColumnAt(i);
      if (c) {
        cell(*c);
      } else {
        AddLayout(" ");
        AddLayout(kEllipsis);
        AddLayout(" ");
      }
    }
    AddLayout("│");
    AddLayout("\n");
    out_.Flushed();
  }

  // How the cell of kept row `r` in column `c` is painted. Transposed,
  // the first two columns hold names and types and each row is one result
  // column, its NULLs painted as its other values.
  CellPaint ValueCell(size_t r, size_t c) const {
    if (!transposed_) {
      if (head_[r].null[c]) return {HighlightElement::kNullValue, nullptr};
      return {HighlightElement::kLayout, &value_paints_[c]};
    }
    if (c == 0) return {HighlightElement::kColumnName, nullptr};
    if (c == 1) return {HighlightElement::kColumnType, nullptr};
    return {HighlightElement::kLayout, &value_paints_[r]};
  }

  // The lines of one row of cells, each cell's lines from the top.
  template <typename Paint>
  void Lines(const std::vector<std::vector<std::string>>& cells, Align align, Paint paint,
             const std::vector<bool>* wrapped = nullptr) {
    size_t height = 1;
    for (size_t c : shown_) height = std::max(height, cells[c].size());
    static const std::string kBlank;
    std::vector<ValueLines> carried(cells.size());
    for (size_t c = 0; wrapped && c < cells.size(); c++) carried[c].wrapped = (*wrapped)[c];
    for (size_t k = 0; k < height; k++) {
      Line([&](size_t c) {
        const std::string& text = k < cells[c].size() ? cells[c][k] : kBlank;
        Put(text, widths_[c],
            align == Align::kCentre ? align
            : RightAligned(c)       ? Align::kRight
                                    : Align::kLeft,
            paint(c), &carried[c]);
      });
    }
  }

  void WriteBox() {
    Rule("┌", "┬", "┐");
    Lines(header_lines_, Align::kCentre, [](size_t) {
      return CellPaint{HighlightElement::kColumnName, nullptr};
    });
    if (!transposed_) {
      Lines(type_lines_, Align::kCentre, [](size_t) {
        return CellPaint{HighlightElement::kColumnType, nullptr};
      });
    }
    if (!head_.empty() || hidden_rows_) Rule("├", "┼", "┤");
    for (size_t r = 0; r <= head_.size(); r++) {
      // The dots stand between shown rows: none when only the top is shown.
      if (divider_at_ && r == *divider_at_ && r > 0 && r < head_.size()) {
        for (int k = 0; k < 3; k++) Line([&](size_t c) { Dot(c); });
      }
      if (r == head_.size()) break;
      if (r > 0 && multi_line_) Rule("├", "┼", "┤");
      Lines(
          cell_lines_[r], words_row_ ? Align::kCentre : Align::kLeft,
          [&](size_t c) { return ValueCell(r, c); }, &wrapped_[r]);
    }
    Rule("└", "┴", "┘");
  }

  // A divider cell: the dot sits in the middle of the narrower of the two
  // values it stands between, which it replaces in the value's place; an
  // empty value counts as wide as the column.
  void Dot(size_t c) {
    size_t w = widths_[c];
    auto width_of = [&](size_t r) {
      size_t v = DisplayWidth(cell_lines_[r][c][0]);
      return v == 0 ? w : v;
    };
    size_t above = width_of(*divider_at_ - 1);
    size_t below = *divider_at_ < head_.size() ? width_of(*divider_at_) : w;
    size_t m = std::max<size_t>(1, std::min({above, below, w}));
    size_t inside = numeric_[c] ? m / 2 : (m - 1) / 2;
    std::string dot = std::string(inside, ' ') + kDot + std::string(m - 1 - inside, ' ');
    Put(dot, w, numeric_[c] ? Align::kRight : Align::kLeft, {});
  }

  // A footer line: `text` centred under the box, plus `extra` spaces.
  // Painted, a line with extra space starts one space earlier, as DuckDB's
  // does; the bytes are the same.
  void FooterLine(const std::string& text, size_t content, size_t extra = 0) {
    size_t pad = content - text.size();
    size_t lead = extra ? 1 : 2;
    size_t before = pad / 2 + 2 - lead;
    AddLayout(std::string(lead, ' '));
    AddLayout(std::string(before, ' '));
    Add(HighlightElement::kFooter, text);
    AddLayout(std::string(2 + pad + extra - lead - before, ' '));
    AddLayout("\n");
  }

  // The first note at the left and the second at the right of a line.
  void SplitLine(const std::string& left, const std::string& right, size_t content) {
    AddLayout("  ");
    Add(HighlightElement::kFooter, left);
    AddLayout(std::string(content - left.size() - right.size(), ' '));
    Add(HighlightElement::kFooter, right);
    AddLayout("\n");
  }

  // The row count, the notes on it in brackets after it and the column
  // count at the right, on as few lines as the width allows: all on one
  // (the counts two apart at least when there are no notes); the counts on
  // one and the notes below; the row count and notes on one; or each on its
  // own, the two notes sharing a line where they fit.
  void WriteFooter() {
    if (!FooterNeeded()) return;
    size_t content = ContentWidth();
    std::string rows = RowsText();
    std::vector<std::string> notes = FooterNotes();
    std::string beside;
    for (size_t i = 0; i < notes.size(); i++) beside += (i ? ", " : " (") + notes[i];
    if (!notes.empty()) beside += ")";
    bool two_notes_fit = notes.size() == 2 && notes[0].size() + notes[1].size() <= content;
    std::string right;
    // Transposed, hidden columns are hidden rows: the row count says it.
    if ((result_columns_ > 1 || transposed_) && (total_ >= kQuietRows || elided_at_)) {
      right = Count(result_columns_, " column", " columns");
      if (elided_at_ && !transposed_) right += " (" + std::to_string(shown_.size()) + " shown)";
    }
    if (total_ > 0 && !right.empty() && rows.size() + 2 + right.size() <= content) {
      bool one_line = rows.size() + beside.size() + right.size() <= content;
      if (!one_line) beside.clear();
      AddLayout("  ");
      Add(HighlightElement::kFooter, rows);
      if (!beside.empty()) Add(HighlightElement::kFooter, beside);
      size_t middle = content - rows.size() - beside.size() - right.size();
      if ((hidden_rows_ || elided_at_) && middle >= kLastHint.size() + 2 * kHintMargin) {
        size_t before = (middle - kLastHint.size()) / 2;
        AddLayout(std::string(before, ' '));
        Add(HighlightElement::kFooter, kLastHint);
        AddLayout(std::string(middle - kLastHint.size() - before, ' '));
      } else {
        AddLayout(std::string(middle, ' '));
      }
      Add(HighlightElement::kFooter, right);
      AddLayout("\n");
      if (one_line) return;
      // The notes then sit under the row count.
      if (two_notes_fit) return SplitLine(notes[0], notes[1], content);
      for (const std::string& note : notes) {
        std::string text = "(" + note + ")";
        if (text.size() > content) continue;
        AddLayout("  ");
        Add(HighlightElement::kFooter, text);
        AddLayout(std::string(content - text.size() + 1, ' '));
        AddLayout("\n");
      }
      return;
    }
    if (rows.size() + beside.size() <= content) {
      FooterLine(rows + beside, content);
    } else {
      if (rows.size() <= content) FooterLine(rows, content);
      if (two_notes_fit) {
        SplitLine(notes[0], notes[1], content);
      } else {
        for (const std::string& note : notes) {
          if (note.size() + 2 <= content) FooterLine("(" + note + ")", content, 1);
        }
      }
    }
    // Hidden columns are worth a line of their own; the plain count is not.
    if (elided_at_ && !right.empty() && right.size() <= content) FooterLine(right, content);
  }

  Output& out_;
  // The colours of .highlight_results; none when results are not painted.
  std::optional<Highlight> paint_;
  std::vector<ValuePaint> value_paints_;
  std::string null_;
  bool transposed_;
  NumberStyle numbers_;
  bool styled_ = false;
  // .large_number_rendering footer: the first row's large numbers in words,
  // and whether they print on a line below it.
  Row words_;
  bool words_row_ = false;
  std::optional<uint64_t> limit_;
  size_t width_limit_ = 0;
  std::vector<std::string> names_;
  std::vector<std::string> types_;
  std::vector<bool> numeric_;
  // Structs, lists, maps, JSON: kept unescaped until printed.
  std::vector<bool> nested_;
  std::vector<Row> head_;
  std::deque<Row> tail_;
  uint64_t total_ = 0;
  uint64_t hidden_rows_ = 0;
  // Where the rows of dots go: before this kept row.
  std::optional<size_t> divider_at_;
  // Columns of the result, before any transposing.
  size_t result_columns_ = 0;
  std::vector<size_t> widths_;
  std::vector<size_t> full_widths_;
  std::vector<size_t> shown_;
  std::optional<size_t> elided_at_;
  // Cells may be wider than their columns: cut or wrapped.
  bool cut_ = false;
  // Because of the width limit, which lets them wrap.
  bool width_cut_ = false;
  // .maxrows' analysis: the rows that set the widths, and their widths.
  uint64_t analyze_rows_ = UINT64_MAX;
  std::vector<size_t> analyzed_widths_;
  // Names, types and kept rows as the lines they print, by column.
  std::vector<std::vector<std::string>> header_lines_;
  std::vector<std::vector<std::string>> type_lines_;
  std::vector<std::vector<std::vector<std::string>>> cell_lines_;
  std::vector<std::vector<bool>> wrapped_;  // cut into lines by width, not laid out
  // Some cell takes more than one line: rules then part the rows.
  bool multi_line_ = false;
};

}  // namespace

std::unique_ptr<Renderer> NewDuckboxRenderer(const Settings& settings, Output& out) {
  return std::make_unique<DuckboxRenderer>(settings, out);
}

}  // namespace shell
