/*
 * Gathers output in memory and writes it to one descriptor, standard output or a file. Redirect
 * flushes before it swaps descriptors, so text already buffered reaches the old destination. After
 * a failed write, later flushes discard their text until a successful Redirect clears the error.
 */
#include "output/output.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace shell {

void EndByBrokenPipe() {
  signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
  raise(SIGPIPE);
  _exit(128 + SIGPIPE);  // not reached: the default action ends the process
}

Output::Output() { buffer_.reserve(kFlushBytes + (kFlushBytes >> 2)); }

Output::~Output() {
  Flush();
  CloseFile();
}

void Output::Flush() {
  const char* p = buffer_.data();
  size_t left = buffer_.size();
  while (left > 0 && write_error_.empty()) {
    ssize_t n = write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) EndByBrokenPipe();
      write_error_ = strerror(errno);
      break;
    }
    p += n;
    // A write may take only part of the text, so the loop goes on from the first byte not yet
    // taken.
    left -= static_cast<size_t>(n);
  }
  buffer_.clear();
  flushes_++;
}

bool Output::Redirect(const std::string& path, std::string* error) {
  int fd = 1;
  if (!path.empty()) {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Failing here, before the flush, leaves the old descriptor, path and buffer untouched.
    if (fd < 0) {
      *error = "cannot open \"" + path + "\": " + strerror(errno);
      return false;
    }
  }
  Flush();
  CloseFile();
  fd_ = fd;
  path_ = path;
  // A new destination gets a fresh chance to be written.
  write_error_.clear();
  return true;
}

void Output::CloseFile() {
  if (fd_ != 1) close(fd_);
  fd_ = 1;
  path_.clear();
}

}  // namespace shell
