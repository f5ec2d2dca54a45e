// Output: where results go (standard output or a file named by .output or
// .once), through one large buffer so rendering appends to memory and the
// kernel sees few big writes.
#pragma once

#include <cstdint>
#include <string>

namespace shell {

// Ends the program by SIGPIPE, as a write into a closed pipe ends a program
// that never ignored the signal: silently, with what was not written lost.
[[noreturn]] void EndByBrokenPipe();

class Output {
 public:
  Output();
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // The buffer renderers append to; call Flushed() after each batch.
  std::string& buffer() { return buffer_; }
  // Writes the buffer out once it holds enough to be worth a write.
  void Flushed() {
    if (buffer_.size() >= kFlushBytes) Flush();
  }
  void Flush();
  // How many times the buffer went out; while it stays the same, text
  // appended since can still be taken back by shrinking the buffer.
  uint64_t flushes() const { return flushes_; }

  // Sends what follows to `path` (created or truncated); an empty path means
  // standard output again. On failure the destination is unchanged and
  // `error` tells why.
  bool Redirect(const std::string& path, std::string* error);
  bool to_stdout() const { return fd_ == 1; }
  // The file output goes to; empty for standard output.
  const std::string& path() const { return path_; }

  // Set once a write failed (a full disk, say); later output is dropped.
  // The text says why. A closed pipe ends the program instead.
  bool failed() const { return !write_error_.empty(); }
  const std::string& write_error() const { return write_error_; }

 private:
  static constexpr size_t kFlushBytes = 1 << 20;
  void CloseFile();

  int fd_ = 1;
  std::string path_;
  std::string buffer_;
  std::string write_error_;
  uint64_t flushes_ = 0;
};

}  // namespace shell
