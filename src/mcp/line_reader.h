// Lines from a descriptor (standard input), each at most a fixed length. A
// longer line is skipped as it arrives, never held whole, and reported once.
#pragma once

#include <cstddef>
#include <string>

#include "base/context.h"

namespace brintel::mcp {

// The longest message line taken: 16 MiB, line break not counted.
inline constexpr size_t kMaxLineBytes = 16 * 1024 * 1024;

class LineReader {
 public:
  LineReader(int fd, size_t max_line = kMaxLineBytes) : fd_(fd), max_(max_line) {}

  enum Status {
    kLine,     // `line` holds the next line, without "\n" (and a "\r" before it)
    kTooLong,  // a line longer than the limit was skipped
    kEnd,      // end of input (a last line without a line break comes first)
    kStopped,  // `ctx` is done
  };
  // Waits for the next line, or until `ctx` is done.
  Status Next(const Context& ctx, std::string& line);

 private:
  bool fill(const Context& ctx, Status& stop);  // false: stop holds why

  int fd_;
  size_t max_;
  std::string buf_;
  size_t scanned_ = 0;     // bytes of buf_ known to hold no line break
  bool skipping_ = false;  // inside a line that is too long
  bool ended_ = false;
};

}  // namespace brintel::mcp
