/*
 * Cuts a byte stream into lines. Next looks for a line break in buf_ and calls fill for more bytes
 * when there is none; fill blocks in poll on both the input and the context's descriptor, so a
 * stop interrupts the wait. State carries over between calls, so one read may serve several lines.
 */
#include "mcp/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace brintel::mcp {

bool LineReader::fill(const Context& ctx, Status& stop) {
  for (;;) {
    if (ctx.Done()) {
      stop = kStopped;
      return false;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {ctx.fd(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) {
      stop = kEnd;
      return false;
    }
    // Back to the top, where Done decides; the context goes before input that is ready too.
    if (fds[1].revents != 0) continue;
    if (fds[0].revents == 0) continue;
    char chunk[1 << 16];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      ended_ = true;
      return true;
    }
    buf_.append(chunk, static_cast<size_t>(n));
    return true;
  }
}

LineReader::Status LineReader::Next(const Context& ctx, std::string& line) {
  for (;;) {
    const size_t nl = buf_.find('\n', scanned_);
    if (nl != std::string::npos) {
      const bool was_skipping = skipping_;
      skipping_ = false;
      if (!was_skipping) line.assign(buf_, 0, nl);
      buf_.erase(0, nl + 1);
      scanned_ = 0;
      if (was_skipping) return kTooLong;
      // The "\r" is still counted here: with a limit of 10, ten characters plus "\r\n" are too
      // long.
      if (line.size() > max_) return kTooLong;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return kLine;
    }
    scanned_ = buf_.size();
    if (buf_.size() > max_) {  // too long already: drop what came, skip the rest
      // The break found later ends this same line, so its tail is dropped and kTooLong is reported
      // once, then.
      skipping_ = true;
      buf_.clear();
      scanned_ = 0;
    }
    if (ended_) {
      if (skipping_) {
        skipping_ = false;
        return kTooLong;
      }
      if (buf_.empty()) return kEnd;
      line = std::move(buf_);
      buf_.clear();
      scanned_ = 0;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return kLine;
    }
    Status stop;
    if (!fill(ctx, stop)) return stop;
  }
}

}  // namespace brintel::mcp
