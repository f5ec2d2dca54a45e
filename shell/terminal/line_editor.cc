#include "terminal/line_editor.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "terminal/completion_menu.h"
#include "terminal/terminal_io.h"
#include "text/text_width.h"

namespace shell {
namespace {

// How long the bytes of one escape sequence may take to arrive; an ESC
// alone is the Escape key.
constexpr int kSequenceWaitMs = 50;
// The cells of the history search's field: its text and the match's rank.
constexpr size_t kSearchField = 26;

bool IsBlank(char c) { return c == ' ' || c == '\n'; }

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t from = 0;
  while (true) {
    size_t end = text.find('\n', from);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(from));
      return lines;
    }
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
}

// Terminals that cannot take the editor's cursor moves.
bool PlainTerminal() {
  const char* term = std::getenv("TERM");
  if (!term) return false;
  std::string_view name(term);
  return name == "dumb" || name == "cons25" || name == "emacs";
}

// `painted` with the bytes [start, end) of the text it paints underlined:
// the colour codes are skipped when counting, and the colour in force
// comes back after them.
std::string Underline(const std::string& painted, size_t start, size_t end) {
  std::string out, colour = "\x1b[39m";
  size_t count = 0;
  for (size_t i = 0; i < painted.size(); i++) {
    if (painted[i] == '\x1b') {
      size_t final = painted.find_first_of("ABCDEFGHJKSTfmnsu", i + 1);
      final = final == std::string::npos ? painted.size() - 1 : final;
      std::string code = painted.substr(i, final - i + 1);
      if (code.back() == 'm') {
        bool reset = code == "\x1b[m" || code == "\x1b[0m" || code == "\x1b[00m";
        colour = reset ? "\x1b[39m" : code;
      }
      out += code;
      // A reset inside the match does not end its underline.
      if (colour == "\x1b[39m" && count > start && count < end) out += "\x1b[4m";
      i = final;
      continue;
    }
    if (count == start) out += "\x1b[4m";
    out += painted[i];
    if (++count == end) out += "\x1b[0m" + colour + "\x1b[49m";
  }
  return out;
}

std::string Move(int count, char direction) {
  if (count <= 0) return "";
  return "\x1b[" + std::to_string(count) + direction;
}

}  // namespace

LineEditor::LineEditor(int in, int out, History* history, EditorHooks hooks)
    : in_(in), out_(out), history_(history), hooks_(std::move(hooks)) {}

EditResult LineEditor::Read(const std::string& prompt, std::string* text) {
  prompt_ = prompt;
  prompt_width_ = DisplayWidth(prompt);
  buf_.clear();
  pos_ = 0;
  cursor_row_ = 0;
  history_at_ = history_->entries().size();
  typed_.clear();
  result_ = EditResult::kText;
  has_pending_ = false;
  if (PlainTerminal()) return ReadPlain(text);
  RawMode raw(in_);
  ResizeWatch watch;
  if (hooks_.ready) hooks_.ready();
  WriteTerminal(out_, prompt_);
  while (true) {
    Key key;
    if (has_pending_) {
      key = pending_;
      has_pending_ = false;
    } else {
      key = ReadKey();
    }
    if (!Handle(key)) break;
  }
  *text = buf_;
  return result_;
}

EditResult LineEditor::ReadPlain(std::string* text) {
  if (hooks_.ready) hooks_.ready();
  WriteTerminal(out_, prompt_);
  text->clear();
  while (true) {
    char c;
    ssize_t n = read(in_, &c, 1);
    if (n < 0 && errno == EINTR) {
      // Ctrl-C: the terminal dropped the line and sent SIGINT, which
      // interrupts nothing here; reading goes on, as DuckDB's does.
      if (hooks_.ready) hooks_.ready();
      text->clear();
      continue;
    }
    if (n <= 0) {
      if (text->empty()) return EditResult::kEnd;
      return EditResult::kText;
    }
    if (c != '\n') {
      *text += c;
      continue;
    }
    if (hooks_.complete(*text)) {
      history_at_ = history_->entries().size();
      return EditResult::kText;
    }
    *text += '\n';
    WriteTerminal(out_, "  ");
  }
}

LineEditor::Key LineEditor::ReadKey() {
  Key key;
  char c;
  ReadStatus status = ReadByte(in_, &c);
  if (status == ReadStatus::kResized) {
    key.kind = Key::kResized;
    return key;
  }
  if (status != ReadStatus::kByte) {
    key.kind = Key::kClosed;
    return key;
  }
  auto u = static_cast<unsigned char>(c);
  if (u == 27) {
    char next;
    if (ReadByte(in_, &next, kSequenceWaitMs) != ReadStatus::kByte) {
      key.kind = Key::kEscape;
      return key;
    }
    if (next == 'b' || next == 'f') {
      key.kind = next == 'b' ? Key::kWordLeft : Key::kWordRight;
      return key;
    }
    if (next != '[' && next != 'O') {
      key.kind = Key::kAlt;
      key.bytes = std::string(1, next);
      return key;
    }
    std::string params;
    char final = 0;
    while (ReadByte(in_, &final, kSequenceWaitMs) == ReadStatus::kByte) {
      if (final >= 0x40 && final <= 0x7e) break;
      params += final;
      final = 0;
    }
    bool control = params.find(";5") != std::string::npos || params.find(";3") != std::string::npos;
    switch (final) {
      case 'A':
        key.kind = Key::kUp;
        break;
      case 'B':
        key.kind = Key::kDown;
        break;
      case 'C':
        key.kind = control ? Key::kWordRight : Key::kRight;
        break;
      case 'D':
        key.kind = control ? Key::kWordLeft : Key::kLeft;
        break;
      case 'H':
        key.kind = Key::kHome;
        break;
      case 'F':
        key.kind = Key::kEnd;
        break;
      case 'Z':
        key.kind = Key::kBackTab;
        break;
      case '~':
        if (params == "1" || params == "7") key.kind = Key::kHome;
        if (params == "4" || params == "8") key.kind = Key::kEnd;
        if (params == "3") key.kind = Key::kDelete;
        break;
      default:
        break;
    }
    return key;
  }
  if (u < 32 || u == 127) {
    key.kind = Key::kControl;
    key.bytes = std::string(1, c);
    return key;
  }
  key.kind = Key::kChar;
  key.bytes = std::string(1, c);
  int more = u >= 0xF0 ? 3 : u >= 0xE0 ? 2 : u >= 0xC0 ? 1 : 0;
  for (int i = 0; i < more; i++) {
    if (ReadByte(in_, &c, kSequenceWaitMs) != ReadStatus::kByte) break;
    key.bytes += c;
  }
  return key;
}

bool LineEditor::Handle(const Key& key) {
  auto line_start = [&] {
    size_t at = pos_ == 0 ? std::string::npos : buf_.rfind('\n', pos_ - 1);
    return at == std::string::npos ? 0 : at + 1;
  };
  auto line_end = [&] {
    size_t at = buf_.find('\n', pos_);
    return at == std::string::npos ? buf_.size() : at;
  };
  switch (key.kind) {
    case Key::kChar:
      Insert(key.bytes);
      break;
    case Key::kControl:
      switch (key.bytes[0]) {
        case '\r':
        case '\n':
          if (hooks_.complete(buf_)) {
            Finish();
            result_ = EditResult::kText;
            return false;
          }
          // An open statement goes on on a new line after its end, wherever
          // the cursor stood.
          pos_ = buf_.size();
          Insert("\n");
          break;
        case 1:  // Ctrl-A
          pos_ = line_start();
          break;
        case 5:  // Ctrl-E
          pos_ = line_end();
          break;
        case 2:  // Ctrl-B
          MoveLeft();
          break;
        case 6:  // Ctrl-F
          MoveRight();
          break;
        case 4:  // Ctrl-D: the end of input on an empty line
          if (buf_.empty()) {
            WriteTerminal(out_, "\r\n");
            result_ = EditResult::kEnd;
            return false;
          }
          DeleteForward();
          break;
        case 8:
        case 127:
          DeleteBack();
          break;
        case 11:  // Ctrl-K
          buf_.erase(pos_, line_end() - pos_);
          break;
        case 21: {  // Ctrl-U: the whole line
          size_t start = line_start();
          buf_.erase(start, line_end() - start);
          pos_ = start;
          break;
        }
        case 23:  // Ctrl-W
          DeleteWordBack();
          break;
        case 20:  // Ctrl-T
          Transpose();
          break;
        case 12:  // Ctrl-L
          WriteTerminal(out_, "\x1b[H\x1b[2J");
          cursor_row_ = 0;
          break;
        case 16:  // Ctrl-P
          MoveLine(-1);
          break;
        case 14:  // Ctrl-N
          MoveLine(1);
          break;
        case 18:  // Ctrl-R
          Search();
          return true;
        case 3:  // Ctrl-C: the statement is dropped
          Finish();
          result_ = EditResult::kInterrupted;
          return false;
        case '\t':
          Complete();
          return true;
        default:
          return true;
      }
      break;
    case Key::kUp:
      MoveLine(-1);
      break;
    case Key::kDown:
      MoveLine(1);
      break;
    case Key::kLeft:
      MoveLeft();
      break;
    case Key::kRight:
      MoveRight();
      break;
    case Key::kHome:
      pos_ = line_start();
      break;
    case Key::kEnd:
      pos_ = line_end();
      break;
    case Key::kDelete:
      DeleteForward();
      break;
    // As DuckDB's shell moves by words: back over the letters and digits
    // before the cursor and one character more; forward one character and
    // over the letters and digits after it.
    case Key::kWordLeft:
      while (pos_ > 0 && std::isalnum(static_cast<unsigned char>(buf_[pos_ - 1]))) MoveLeft();
      MoveLeft();
      break;
    case Key::kWordRight:
      MoveRight();
      while (pos_ < buf_.size() && std::isalnum(static_cast<unsigned char>(buf_[pos_])))
        MoveRight();
      break;
    case Key::kAlt:
      switch (key.bytes[0]) {
        case 'd':
          DeleteWordForward();
          break;
        case 8:
        case 127:
          DeleteWordBack();
          break;
        case 'u':
        case 'l':
        case 'c':
          ChangeCase(key.bytes[0]);
          break;
        default:
          return true;
      }
      break;
    case Key::kResized:
      break;
    case Key::kClosed:
      result_ = EditResult::kEnd;
      return false;
    default:
      return true;
  }
  if (!InputWaiting(in_)) Refresh();
  return true;
}

void LineEditor::Insert(std::string_view bytes) {
  buf_.insert(pos_, bytes);
  pos_ += bytes.size();
}

void LineEditor::MoveLeft() {
  if (pos_ == 0) return;
  pos_--;
  while (pos_ > 0 && IsContinuation(buf_[pos_])) pos_--;
}

void LineEditor::MoveRight() {
  if (pos_ >= buf_.size()) return;
  pos_++;
  while (pos_ < buf_.size() && IsContinuation(buf_[pos_])) pos_++;
}

void LineEditor::DeleteBack() {
  size_t end = pos_;
  MoveLeft();
  buf_.erase(pos_, end - pos_);
}

void LineEditor::DeleteForward() {
  size_t start = pos_;
  MoveRight();
  buf_.erase(start, pos_ - start);
  pos_ = start;
}

void LineEditor::DeleteWordBack() {
  size_t end = pos_;
  while (pos_ > 0 && buf_[pos_ - 1] == ' ') pos_--;
  while (pos_ > 0 && buf_[pos_ - 1] != ' ' && buf_[pos_ - 1] != '\n') pos_--;
  buf_.erase(pos_, end - pos_);
}

// The words of these keys are parted by blanks only, as in DuckDB's shell.
void LineEditor::DeleteWordForward() {
  size_t end = pos_;
  while (end < buf_.size() && IsBlank(buf_[end])) end++;
  while (end < buf_.size() && !IsBlank(buf_[end])) end++;
  buf_.erase(pos_, end - pos_);
}

void LineEditor::ChangeCase(char how) {
  while (pos_ < buf_.size() && IsBlank(buf_[pos_])) pos_++;
  for (bool first = true; pos_ < buf_.size() && !IsBlank(buf_[pos_]); pos_++, first = false) {
    auto c = static_cast<unsigned char>(buf_[pos_]);
    bool upper = how == 'u' || (how == 'c' && first);
    buf_[pos_] = static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
  }
}

// The characters before and at the cursor change places and the cursor
// goes past both; at the end of the text, the last two.
void LineEditor::Transpose() {
  if (pos_ == 0 || buf_.size() < 2) return;
  if (pos_ == buf_.size()) MoveLeft();
  size_t middle = pos_;
  MoveLeft();
  size_t start = pos_;
  pos_ = middle;
  MoveRight();
  size_t end = pos_;
  buf_ = buf_.substr(0, start) + buf_.substr(middle, end - middle) +
         buf_.substr(start, middle - start) + buf_.substr(end);
}

void LineEditor::MoveLine(int direction) {
  // Where each character boundary is drawn, rows wrapped at the window's
  // width as Refresh draws them.
  struct Spot {
    size_t pos;
    int row, column;
  };
  const int columns = std::max(1, TerminalColumns(out_));
  std::vector<Spot> spots;
  int row = 0;
  size_t line_start = 0;
  for (size_t at = 0; at <= buf_.size(); at++) {
    if (at < buf_.size() && IsContinuation(buf_[at])) continue;
    size_t before =
        prompt_width_ + DisplayWidth(std::string_view(buf_).substr(line_start, at - line_start));
    spots.push_back(
        {at, row + static_cast<int>(before / columns), static_cast<int>(before % columns)});
    if (at < buf_.size() && buf_[at] == '\n') {
      row = spots.back().row + 1;
      line_start = at + 1;
    }
  }
  const Spot* here = &spots.back();
  for (const Spot& spot : spots) {
    if (spot.pos == pos_) here = &spot;
  }
  int target = here->row + direction;
  if (target < 0) return HistoryStep(-1);
  if (target > spots.back().row) return HistoryStep(1);
  // The same column on the row above or below, or the row's last spot
  // before it.
  const Spot* best = nullptr;
  for (const Spot& spot : spots) {
    if (spot.row != target) continue;
    if (!best || spot.column <= here->column) best = &spot;
    if (spot.column >= here->column) break;
  }
  if (best) pos_ = best->pos;
}

void LineEditor::HistoryStep(int direction) {
  const std::vector<std::string>& entries = history_->entries();
  if (direction < 0) {
    if (history_at_ == 0) return;
    if (history_at_ == entries.size()) typed_ = buf_;
    history_at_--;
    buf_ = entries[history_at_];
  } else {
    if (history_at_ >= entries.size()) return;
    history_at_++;
    buf_ = history_at_ == entries.size() ? typed_ : entries[history_at_];
  }
  pos_ = buf_.size();
}

void LineEditor::Complete() {
  std::vector<Completion> candidates = hooks_.completions(std::string_view(buf_).substr(0, pos_));
  if (candidates.empty()) return Bell();
  const std::string original = buf_;
  const size_t original_pos = pos_;
  const size_t none = candidates.size();
  auto show = [&](size_t i) {
    buf_ = original;
    pos_ = original_pos;
    if (i < candidates.size()) {
      size_t start = std::min(candidates[i].start, original_pos);
      buf_ = original.substr(0, start) + candidates[i].text + original.substr(original_pos);
      pos_ = start + candidates[i].text.size();
    }
  };
  // One candidate, or one ranked above all others, is taken at once.
  size_t best = 0;
  for (size_t i = 0; i < candidates.size(); i++) best += candidates[i].score == candidates[0].score;
  if (best == 1 && std::all_of(candidates.begin(), candidates.end(), [&](const Completion& c) {
        return c.score >= candidates[0].score;
      })) {
    show(0);
    return Refresh();
  }
  // Several: a menu under the line, the text as typed until Tab picks the
  // first; Tab and Shift-Tab go through them, Ctrl-C gives the choice up,
  // and any other key takes the one picked and is handled after it.
  size_t selected = none;
  SetMenu(candidates, selected);
  Refresh();
  auto close = [&] {
    menu_.clear();
    menu_widths_.clear();
    Refresh();
  };
  while (true) {
    Key key = ReadKey();
    if (key.kind == Key::kControl && key.bytes == "\t") {
      selected = selected == none ? 0 : (selected + 1) % candidates.size();
    } else if (key.kind == Key::kBackTab) {
      if (selected == none) return close();
      selected = (selected + candidates.size() - 1) % candidates.size();
    } else if (key.kind == Key::kControl && key.bytes[0] == 3) {
      show(none);
      return close();
    } else if (key.kind == Key::kRight || key.kind == Key::kDown || key.kind == Key::kEscape ||
               key.kind == Key::kResized) {
    } else {
      pending_ = key;
      has_pending_ = true;
      return close();
    }
    show(selected);
    SetMenu(candidates, selected);
    Refresh();
  }
}

void LineEditor::SetMenu(const std::vector<Completion>& candidates, size_t selected) {
  const size_t columns = static_cast<size_t>(std::max(1, TerminalColumns(out_)));
  std::vector<size_t> widths;
  for (const Completion& candidate : candidates) widths.push_back(DisplayWidth(candidate.text));
  MenuLayout layout = LayOutMenu(widths, columns);
  // As many rows as the window has under the text, from the first, even
  // when the choice is further down (as DuckDB's shell shows them).
  size_t text_rows = 1;
  for (char c : buf_) text_rows += c == '\n';
  const size_t window_rows = static_cast<size_t>(std::max(1, TerminalRows(out_)));
  const size_t room = window_rows - std::min(text_rows, window_rows - 1);
  menu_.clear();
  menu_widths_.clear();
  for (size_t r = 0; r < layout.rows.size() && r < room; r++) {
    std::string row;
    size_t width = 0;
    const std::vector<size_t>& items = layout.rows[r].items;
    for (size_t k = 0; k < items.size(); k++) {
      const std::string& text = candidates[items[k]].text;
      std::string painted = hooks_.paint(text);
      row += items[k] == selected ? "\x1b[4m" + painted + "\x1b[0m\x1b[39m\x1b[49m" : painted;
      width += widths[items[k]];
      if (k + 1 < items.size()) {
        row += std::string(layout.stride - widths[items[k]], ' ');
        width += layout.stride - widths[items[k]];
      }
    }
    menu_.push_back(std::move(row));
    menu_widths_.push_back(width);
  }
}

void LineEditor::Search() {
  const std::vector<std::string>& entries = history_->entries();
  const std::string saved_prompt = prompt_;
  const size_t saved_width = prompt_width_;
  const std::string original = buf_;
  const size_t original_pos = pos_;
  // The text in the line is what is looked for first.
  std::string query = buf_;
  size_t current = std::string::npos;  // the entry shown
  auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  while (true) {
    // The entries holding the query in any case, newest first.
    std::vector<size_t> matches;
    const std::string needle = lower(query);
    for (size_t i = entries.size(); i-- > 0 && !query.empty();) {
      if (lower(entries[i]).find(needle) != std::string::npos) matches.push_back(i);
    }
    size_t rank = std::find(matches.begin(), matches.end(), current) - matches.begin();
    if (rank == matches.size()) {
      rank = 0;
      current = matches.empty() ? std::string::npos : matches[0];
    }
    // A field of 26 cells: the query (or "search") and the match's rank.
    std::string count =
        matches.empty() ? "" : std::to_string(rank + 1) + "/" + std::to_string(matches.size());
    std::string shown = query.empty() ? "search" : query;
    // A query too long for it shows its end, two blanks after it.
    size_t pad = 0;
    if (DisplayWidth(shown) + count.size() >= kSearchField) {
      while (DisplayWidth(shown) + count.size() > kSearchField - 3) {
        size_t cut = 1;
        while (cut < shown.size() && IsContinuation(shown[cut])) cut++;
        shown.erase(0, cut);
      }
      pad = 2;
    } else {
      pad = kSearchField - DisplayWidth(shown) - count.size();
    }
    prompt_ = shown + std::string(pad, ' ') + count + "> ";
    prompt_width_ = DisplayWidth(prompt_);
    plain_ = current == std::string::npos;
    buf_ = plain_ ? (query.empty() ? "(type to search)" : "(no matches)") : entries[current];
    pos_ = buf_.size();
    // The match is underlined.
    mark_start_ = mark_end_ = 0;
    if (!plain_) {
      mark_start_ = lower(buf_).find(needle);
      mark_end_ = mark_start_ + needle.size();
    }
    Refresh();
    mark_start_ = mark_end_ = 0;
    Key key = ReadKey();
    if (key.kind == Key::kChar) {
      query += key.bytes;
      continue;
    }
    if (key.kind == Key::kControl && key.bytes[0] == 18) {
      if (!matches.empty()) current = matches[(rank + 1) % matches.size()];
      continue;
    }
    if (key.kind == Key::kControl && (key.bytes[0] == 127 || key.bytes[0] == 8)) {
      while (!query.empty() && IsContinuation(query.back())) query.pop_back();
      if (!query.empty()) query.pop_back();
      continue;
    }
    if (key.kind == Key::kResized || key.kind == Key::kEscape) continue;
    // Ctrl-C and Ctrl-G give the search up; Enter runs the match, another
    // key edits it.
    prompt_ = saved_prompt;
    prompt_width_ = saved_width;
    plain_ = false;
    bool cancel = key.kind == Key::kControl && (key.bytes[0] == 3 || key.bytes[0] == 7);
    if (cancel || current == std::string::npos) {
      buf_ = original;
      pos_ = original_pos;
    } else {
      buf_ = entries[current];
      pos_ = buf_.size();
      history_at_ = current;
    }
    if (!cancel) {
      pending_ = key;
      has_pending_ = true;
    }
    Refresh();
    return;
  }
}

void LineEditor::Bell() { WriteTerminal(out_, "\x07"); }

void LineEditor::Finish() {
  pos_ = buf_.size();
  Refresh();
  WriteTerminal(out_, "\r\n");
}

void LineEditor::Refresh() {
  const int columns = std::max(1, TerminalColumns(out_));
  std::vector<std::string_view> lines = SplitLines(buf_);
  std::string painted_text = plain_ ? buf_ : hooks_.paint(buf_);
  if (mark_end_ > mark_start_) painted_text = Underline(painted_text, mark_start_, mark_end_);
  std::vector<std::string_view> painted = SplitLines(painted_text);
  if (painted.size() != lines.size()) painted = lines;
  std::string out = Move(cursor_row_, 'A') + "\r\x1b[0J";
  std::string indent(prompt_width_, ' ');
  if (hooks_.paint_indent && !plain_ && prompt_width_ > 0) indent = hooks_.paint_indent(indent);
  // The rows each line takes, wrapped at the window's width.
  int row = 0, cursor_row = 0, cursor_column = 0;
  size_t offset = 0;
  int end_row = 0;
  for (size_t i = 0; i < lines.size(); i++) {
    out += i == 0 ? prompt_ : "\r\n" + indent;
    out += painted[i];
    size_t width = prompt_width_ + DisplayWidth(lines[i]);
    if (pos_ >= offset && pos_ <= offset + lines[i].size()) {
      size_t before = prompt_width_ + DisplayWidth(lines[i].substr(0, pos_ - offset));
      cursor_row = row + static_cast<int>(before / columns);
      cursor_column = static_cast<int>(before % columns);
    }
    end_row = row + static_cast<int>(width / columns);
    // A line that fills its last row leaves the terminal waiting to wrap:
    // the next line's break starts it on the row after; after the last
    // line, a break puts the cursor where the count has it.
    bool full = width > 0 && width % columns == 0;
    if (full && i + 1 == lines.size()) out += "\r\n";
    row = full ? end_row : end_row + 1;
    offset += lines[i].size() + 1;
  }
  // The menu's rows under the text; one wider than the window takes more.
  int menu_rows = 0;
  for (size_t i = 0; i < menu_.size(); i++) {
    out += "\r\n" + menu_[i];
    menu_rows += std::max(1, static_cast<int>((menu_widths_[i] + columns - 1) / columns));
  }
  out += Move(end_row + menu_rows - cursor_row, 'A') + "\r" + Move(cursor_column, 'C');
  cursor_row_ = cursor_row;
  WriteTerminal(out_, out);
}

}  // namespace shell
