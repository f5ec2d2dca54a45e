// capBuffer: a byte sink that keeps at most `limit` bytes and remembers
// whether anything had to be dropped. It never refuses bytes, so a child
// writing into it is never slowed or stopped by the cap.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brintel::process {

// Bytes kept per output stream of a DuckDB run.
inline constexpr size_t maxOutputBytes = 4 * 1024 * 1024;

class capBuffer {
 public:
  explicit capBuffer(size_t limit) : limit_(limit) {}

  // Keeps what fits, reports all n bytes as written, never fails.
  size_t Write(std::string_view data) {
    size_t room = buf_.size() < limit_ ? limit_ - buf_.size() : 0;
    if (data.size() > room) truncated_ = true;
    buf_.append(data.substr(0, room));
    return data.size();
  }

  const std::string& Bytes() const { return buf_; }
  std::string_view String() const { return buf_; }
  bool truncated() const { return truncated_; }

 private:
  std::string buf_;
  size_t limit_;
  bool truncated_ = false;
};

}  // namespace brintel::process
