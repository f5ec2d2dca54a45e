// The terminal the interactive session talks to: whether a descriptor is
// one, its width, raw mode for the line editor, and key bytes read with
// resizes noticed.
#pragma once

#include <signal.h>
#include <termios.h>

#include <optional>
#include <string_view>

namespace shell {

bool IsTerminal(int fd);
// The window's width in cells (80 when the terminal does not say).
int TerminalColumns(int fd);
// Its height in rows (24 when the terminal does not say).
int TerminalRows(int fd);

// Puts a terminal into raw mode (no echo, no line buffering, no signals
// from keys, no output processing) until destroyed.
class RawMode {
 public:
  explicit RawMode(int fd);
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
  termios saved_{};
};

// Notices SIGWINCH while installed: a read waiting for a key then returns
// kResized, so the editor can draw the line again at the new width.
class ResizeWatch {
 public:
  ResizeWatch();
  ~ResizeWatch();
  ResizeWatch(const ResizeWatch&) = delete;
  ResizeWatch& operator=(const ResizeWatch&) = delete;

 private:
  struct ::sigaction saved_ {};
};

enum class ReadStatus { kByte, kEnd, kResized, kTimeout };
// Reads one byte from `fd`; waits at most `timeout_ms` when it is not
// negative.
ReadStatus ReadByte(int fd, char* byte, int timeout_ms = -1);

// True when a byte can be read from `fd` at once (the rest of a paste):
// the line is drawn again only once it has all arrived.
bool InputWaiting(int fd);

// Writes all of `text`, retrying after signals.
void WriteTerminal(int fd, std::string_view text);

}  // namespace shell
