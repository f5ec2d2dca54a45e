// A program run on a pseudo-terminal, and the screen it draws: keys go in
// as a person types them, and the screen is read back as text, the way a
// terminal shows it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace shell_test {

// A character grid that follows what a terminal does with the bytes it
// gets: text, CR, LF, backspace, cursor moves, erasing, wrapping at the
// last column and scrolling; colours and other modes are left out.
class Screen {
 public:
  Screen(int columns, int rows);
  void Feed(const std::string& bytes);
  void Resize(int columns, int rows);
  // The rows as text, trailing blanks and blank rows at the end left out.
  std::string Text() const;
  int row() const { return row_; }
  int column() const { return column_; }

 private:
  void Put(const std::string& character);
  void LineFeed();
  void Control(char final, const std::string& params);

  int columns_, rows_;
  std::vector<std::vector<std::string>> cells_;
  int row_ = 0, column_ = 0;
  bool wrap_pending_ = false;
  std::string partial_;  // an escape sequence or character cut by a read
};

class TerminalSession {
 public:
  // Starts `program` with `args` on a terminal of that size, with HOME set
  // to `home` and TERM to xterm. The terminal names `background`
  // ("rgb:0000/0000/0000") when asked for its background colour; empty: it
  // does not know it.
  TerminalSession(const std::string& program, const std::vector<std::string>& args,
                  const std::string& home, int columns = 80, int rows = 50,
                  const std::string& background = "");
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  void Type(const std::string& keys);
  void Resize(int columns, int rows);
  // Reads what the program draws until `done` holds for the screen's text
  // (true) or 10 s passed (false).
  bool WaitFor(const std::function<bool(const std::string&)>& done);
  // Waits until the screen's text contains `text`.
  bool WaitForText(const std::string& text);
  // Waits until the terminal sends key signals again: the program has left
  // the line editor to run a statement. What it drew until then has been
  // read.
  bool WaitForCookedMode();
  // Waits for the program to end; its exit status, or -1.
  int Wait();
  std::string ScreenText() const { return screen_.Text(); }
  const std::string& raw() const { return raw_; }

 private:
  bool ReadSome(int timeout_ms);

  pid_t pid_ = -1;
  int master_ = -1;
  Screen screen_;
  std::string background_;
  std::string raw_;
};

}  // namespace shell_test
