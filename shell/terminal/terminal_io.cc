/*
 * Wraps the POSIX terminal calls a line editor needs: window size, raw mode, key bytes and output.
 * The SIGWINCH handler only sets `resized`; the signal also interrupts a waiting poll or read in
 * ReadByte, whose loop then takes the flag and returns kResized. RawMode and ResizeWatch save the
 * earlier settings when built and put them back when destroyed.
 */
#include "terminal/terminal_io.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

namespace shell {
namespace {

// ReadByte clears the flag as it reads it, so several signals before one check give a single
// kResized.
std::atomic<bool> resized{false};

void OnResize(int) { resized.store(true); }

}  // namespace

bool IsTerminal(int fd) { return isatty(fd) == 1; }

int TerminalColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

int TerminalRows(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 24;
}

RawMode::RawMode(int fd) : fd_(fd) {
  if (tcgetattr(fd, &saved_) != 0) return;
  termios raw = saved_;
  raw.c_iflag &= ~(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);
  // read() blocks until one byte is there, with no timer of its own; ReadByte gets its timeouts
  // from poll.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // ok_ stays false when either call fails, as on a pipe, and the destructor then leaves the
  // descriptor alone.
  ok_ = tcsetattr(fd, TCSADRAIN, &raw) == 0;
}

RawMode::~RawMode() {
  if (ok_) tcsetattr(fd_, TCSADRAIN, &saved_);
}

ResizeWatch::ResizeWatch() {
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: the read waiting for a key returns, and the line is
  // drawn again.
  sigaction(SIGWINCH, &action, &saved_);
}

ResizeWatch::~ResizeWatch() { sigaction(SIGWINCH, &saved_, nullptr); }

ReadStatus ReadByte(int fd, char* byte, int timeout_ms) {
  while (true) {
    if (resized.exchange(false)) return ReadStatus::kResized;
    if (timeout_ms >= 0) {
      pollfd p{fd, POLLIN, 0};
      int ready = poll(&p, 1, timeout_ms);
      // Back to the top to look at the flag; without a resize the wait starts over with the full
      // timeout.
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return ReadStatus::kTimeout;
    }
    ssize_t n = read(fd, byte, 1);
    if (n == 1) return ReadStatus::kByte;
    if (n < 0 && errno == EINTR) continue;
    return ReadStatus::kEnd;
  }
}

bool InputWaiting(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

void WriteTerminal(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace shell
