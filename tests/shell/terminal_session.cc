/*
 * Starts a program on a pseudo-terminal and plays the terminal's part for it. ReadSome takes the
 * program's output, appends it to the raw log, feeds it to the Screen grid and answers the
 * program's queries by typing replies. The waiting methods call ReadSome in a loop, so output is
 * read and queries are answered only during a wait. A test therefore types keys, waits for what
 * they should bring about, and then looks at the screen.
 */
#include "terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace shell_test {
namespace {

constexpr auto kTimeout = std::chrono::seconds(10);

// Tested from the highest lead byte down, since a higher one passes the lower tests too: 0xE2,
// which starts a box-drawing character, gives 3. A stray continuation byte counts as one
// character.
size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

// A cell holds a string, so a character of several bytes still takes one column. Both sizes must
// be at least 1, because Put writes at the cursor unchecked.
Screen::Screen(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(rows, std::vector<std::string>(columns, " ")) {}

// Lines are cut or padded on the right and at the bottom, never wrapped anew. The cursor is pulled
// back inside so that it still names an existing cell.
void Screen::Resize(int columns, int rows) {
  for (auto& line : cells_) line.resize(columns, " ");
  cells_.resize(rows, std::vector<std::string>(columns, " "));
  columns_ = columns;
  rows_ = rows;
  if (column_ >= columns_) column_ = columns_ - 1;
  if (row_ >= rows_) row_ = rows_ - 1;
}

// The column stays as it is; returning to the left edge takes a CR. On the last row the top line
// is dropped, so the row count holds.
void Screen::LineFeed() {
  wrap_pending_ = false;
  if (row_ + 1 < rows_) {
    row_++;
    return;
  }
  cells_.erase(cells_.begin());
  cells_.emplace_back(columns_, " ");
}

// Wrapping waits for the next character. With 80 columns the 80th character stays on its row and
// only the 81st moves down; otherwise a full line followed by CR LF would leave an empty row.
void Screen::Put(const std::string& character) {
  if (wrap_pending_) {
    column_ = 0;
    LineFeed();
  }
  cells_[row_][column_] = character;
  if (column_ + 1 < columns_) {
    column_++;
  } else {
    wrap_pending_ = true;
  }
}

void Screen::Control(char final, const std::string& params) {
  int n = params.empty() || params[0] == '?' ? 0 : std::atoi(params.c_str());
  // A missing or zero parameter moves by one, whereas erasing reads n itself, where 0 has a
  // meaning of its own.
  int count = n > 0 ? n : 1;
  auto clear = [&](int row, int from) {
    for (int c = from; c < columns_; c++) cells_[row][c] = " ";
  };
  switch (final) {
    case 'A':
      row_ = std::max(0, row_ - count);
      break;
    case 'B':
      row_ = std::min(rows_ - 1, row_ + count);
      break;
    case 'C':
      column_ = std::min(columns_ - 1, column_ + count);
      break;
    case 'D':
      column_ = std::max(0, column_ - count);
      break;
    case 'G':
      column_ = std::min(columns_ - 1, count - 1);
      break;
    case 'H': {
      size_t semi = params.find(';');
      int r = std::atoi(params.c_str());
      int c = semi == std::string::npos ? 1 : std::atoi(params.c_str() + semi + 1);
      // Positions count from 1: "5;10" gives row 4, column 9, and empty parameters give the top
      // left corner.
      row_ = std::clamp(r - 1, 0, rows_ - 1);
      column_ = std::clamp(c - 1, 0, columns_ - 1);
      break;
    }
    case 'K':
      if (n == 0) clear(row_, column_);
      if (n == 1) {
        for (int c = 0; c <= column_; c++) cells_[row_][c] = " ";
      }
      if (n == 2) clear(row_, 0);
      break;
    case 'J':
      if (n == 0) {
        clear(row_, column_);
        for (int r = row_ + 1; r < rows_; r++) clear(r, 0);
      }
      if (n == 2) {
        for (int r = 0; r < rows_; r++) clear(r, 0);
      }
      break;
    default:
      // Returning here keeps a pending wrap, so a colour change after the last column does not
      // cancel it.
      return;  // colours and modes: nothing to draw
  }
  wrap_pending_ = false;
}

void Screen::Feed(const std::string& bytes) {
  // A read can end anywhere, so the piece kept from the last call goes in front and is parsed
  // again from its start.
  std::string text = partial_ + bytes;
  partial_.clear();
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\x1b') {
      if (i + 1 >= text.size()) {
        partial_ = text.substr(i);
        return;
      }
      if (text[i + 1] == '[') {
        // The first byte from 0x40 to 0x7e ends the sequence: for "\x1b[1;5H" the final is H and
        // the parameters are "1;5".
        size_t k = i + 2;
        while (k < text.size() && !(text[k] >= 0x40 && text[k] <= 0x7e)) k++;
        if (k >= text.size()) {
          partial_ = text.substr(i);
          return;
        }
        Control(text[k], text.substr(i + 2, k - i - 2));
        i = k + 1;
      } else if (text[i + 1] == ']') {
        size_t end = text.find_first_of("\x07\x1b", i + 2);
        if (end == std::string::npos) {
          partial_ = text.substr(i);
          return;
        }
        i = end + (text[end] == '\x1b' ? 2 : 1);
      } else {
        i += 2;
      }
      continue;
    }
    if (c == '\r') {
      column_ = 0;
      wrap_pending_ = false;
    } else if (c == '\n') {
      LineFeed();
    } else if (c == '\b') {
      column_ = std::max(0, column_ - 1);
      wrap_pending_ = false;
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      size_t length = Utf8Length(static_cast<unsigned char>(c));
      if (i + length > text.size()) {
        partial_ = text.substr(i);
        return;
      }
      Put(text.substr(i, length));
      i += length;
      continue;
    }
    i++;
  }
}

// Blanks the program drew look the same as empty cells, so a prompt "memory D " reads back as
// "memory D". An empty screen gives an empty string.
std::string Screen::Text() const {
  std::vector<std::string> lines;
  for (const auto& row : cells_) {
    std::string line;
    for (const auto& cell : row) line += cell;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TerminalSession::TerminalSession(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& home, int columns, int rows,
                                 const std::string& background)
    : screen_(columns, rows), background_(background) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  // This is the child's whole environment; nothing is inherited from the test run.
  std::vector<std::string> env_text = {"HOME=" + home, "TERM=xterm", "PATH=/usr/bin:/bin",
                                       "LC_ALL=C.UTF-8"};
  // These point into program, args and env_text, and are built before the fork so that the child
  // has little to do but exec.
  std::vector<char*> argv, envp;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    // An ignored signal stays ignored across exec, and then Ctrl-C would not reach the program.
    signal(SIGINT, SIG_DFL);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (master_ >= 0) fcntl(master_, F_SETFD, FD_CLOEXEC);
}

// The child is reaped after the kill so that no zombie stays. Once Wait has reaped it, pid_ is -1
// and nothing is signalled.
TerminalSession::~TerminalSession() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void TerminalSession::Type(const std::string& keys) {
  size_t done = 0;
  while (done < keys.size()) {
    ssize_t n = write(master_, keys.data() + done, keys.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The size is set before the signal, so a program that asks for it on SIGWINCH gets the new one.
void TerminalSession::Resize(int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &size);
  screen_.Resize(columns, rows);
  if (pid_ > 0) kill(pid_, SIGWINCH);
}

// False means no output in time, or that reading failed or ended, as it does once the program is
// gone.
bool TerminalSession::ReadSome(int timeout_ms) {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;
  std::string bytes(buffer, static_cast<size_t>(n));
  raw_ += bytes;
  screen_.Feed(bytes);
  // Answer as a terminal does: the background colour, the device
  // attributes, and where the cursor is.
  if (bytes.find("\x1b]11;?") != std::string::npos && !background_.empty()) {
    Type("\x1b]11;" + background_ + "\x07");
  }
  if (bytes.find("\x1b[c") != std::string::npos) Type("\x1b[?62;c");
  if (bytes.find("\x1b[6n") != std::string::npos) {
    // The reply counts from 1, and the bytes have been fed already, so the position includes what
    // came with the query.
    Type("\x1b[" + std::to_string(screen_.row() + 1) + ";" + std::to_string(screen_.column() + 1) +
         "R");
  }
  return true;
}

bool TerminalSession::WaitFor(const std::function<bool(const std::string&)>& done) {
  auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (!done(screen_.Text())) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return false;
    // Short slices let a condition that does not depend on output, such as the terminal's mode, be
    // tested again while the program is silent.
    ReadSome(static_cast<int>(std::min<long long>(left, 100)));
  }
  return true;
}

bool TerminalSession::WaitForText(const std::string& text) {
  return WaitFor([&](const std::string& screen) { return screen.find(text) != std::string::npos; });
}

bool TerminalSession::WaitForCookedMode() {
  bool cooked = WaitFor([&](const std::string&) {
    termios mode{};
    // ISIG is off while a line editor reads keys raw; the master side sees the mode the program
    // has set.
    return tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ISIG);
  });
  // A key that sends a signal now makes the terminal drop the output not
  // read yet, as a terminal does: read all that came before it first.
  while (cooked && ReadSome(0)) {
  }
  return cooked;
}

int TerminalSession::Wait() {
  auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Output must be read while waiting: a program blocked on a full terminal buffer would never
    // end.
    ReadSome(50);
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      // The program may have written its last lines just before it ended; they are still in the
      // terminal.
      while (ReadSome(0)) {
      }
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  }
  // After a timeout pid_ is kept, so the destructor still kills the program.
  return -1;
}

}  // namespace shell_test
