// The line editor of the interactive session: one statement edited over as
// many lines as it takes, painted as it is typed, with emacs keys, history
// (Up/Down, Ctrl-R) and Tab completion. Written for this program because the
// editing library at hand (libedit) can neither paint the input nor keep a
// statement of several lines in one edit.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/history.h"

namespace shell {

struct Completion {
  size_t start;      // byte offset in the text where the replacement begins
  std::string text;  // what replaces the text from there to the cursor
  size_t score = 0;  // the engine's rank: lower is better
};

struct EditorHooks {
  // Called once the terminal is in raw mode, before the prompt: keys no
  // longer send signals.
  std::function<void()> ready;
  // True when Enter should hand the text over rather than open a new line.
  std::function<bool(std::string_view)> complete;
  // The text with colour codes added; it keeps every other byte as it is.
  std::function<std::string(std::string_view)> paint;
  // The blanks that indent a statement's further lines, as drawn (DuckDB's
  // shell paints them in the keywords' colour); unset: as they are.
  std::function<std::string(std::string_view)> paint_indent;
  // The candidates for the text before the cursor, best first.
  std::function<std::vector<Completion>(std::string_view)> completions;
};

enum class EditResult { kText, kInterrupted, kEnd };

class LineEditor {
 public:
  LineEditor(int in, int out, History* history, EditorHooks hooks);
  // Edits one statement after `prompt` (which may hold colour codes); the
  // lines after the first are indented as far as the prompt is wide.
  EditResult Read(const std::string& prompt, std::string* text);

 private:
  struct Key {
    enum Kind {
      kChar,
      kControl,
      kUp,
      kDown,
      kLeft,
      kRight,
      kHome,
      kEnd,
      kDelete,
      kWordLeft,
      kWordRight,
      kEscape,
      kBackTab,
      kAlt,  // Esc and a key, the key in `bytes`
      kResized,
      kClosed,
      kOther
    } kind = kOther;
    std::string bytes;  // kChar: one UTF-8 character; kControl, kAlt: the byte
  };
  // On a terminal that cannot move its cursor (TERM dumb, cons25 or emacs):
  // lines as the terminal itself reads them, the prompt written before each.
  EditResult ReadPlain(std::string* text);
  Key ReadKey();
  // Handles one key; false when the edit is over (`result_` says how).
  bool Handle(const Key& key);
  void Refresh();
  void Insert(std::string_view bytes);
  void MoveLeft();
  void MoveRight();
  void DeleteBack();
  void DeleteForward();
  void DeleteWordBack();
  // Alt-D: to the end of the word after the cursor.
  void DeleteWordForward();
  // Alt-U, Alt-L, Alt-C: the word after the cursor in capitals, small
  // letters, or capitalised; the cursor goes to its end.
  void ChangeCase(char how);
  void Transpose();              // Ctrl-T
  void MoveLine(int direction);  // Up/Down within the text, else history
  void HistoryStep(int direction);
  void Complete();
  // The menu of `candidates` under the line, `selected` underlined (none
  // when it is past the end).
  void SetMenu(const std::vector<Completion>& candidates, size_t selected);
  void Search();
  void Bell();
  // Ends the edit with the cursor after the text and the line closed.
  void Finish();

  int in_, out_;
  History* history_;
  EditorHooks hooks_;
  std::string prompt_;
  size_t prompt_width_ = 0;
  std::string buf_;
  size_t pos_ = 0;
  // The row of the cursor, counted from the prompt's row, as last drawn.
  int cursor_row_ = 0;
  // Where Up and Down stand in the history: entries().size() is the text
  // being typed, kept in `typed_` while an older one is shown.
  size_t history_at_ = 0;
  std::string typed_;
  EditResult result_ = EditResult::kText;
  // The text shown is a note of the history search, not SQL to paint.
  bool plain_ = false;
  // The bytes of the text drawn underlined (the history search's match);
  // none when they are equal.
  size_t mark_start_ = 0, mark_end_ = 0;
  // The completion menu's rows as drawn under the text, and their widths.
  std::vector<std::string> menu_;
  std::vector<size_t> menu_widths_;
  // A key read ahead (by completion or search) that is still to be handled.
  bool has_pending_ = false;
  Key pending_;
};

}  // namespace shell
