// One accepted connection's bytes, plain or TLS (OpenSSL), on a
// non-blocking socket: every read and write waits with poll until its
// deadline, so a slow or silent client holds nothing past it.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <string>
#include <string_view>

namespace brintel::mcp::http {

class Wire {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes `fd` (made non-blocking here); with `tls`, the connection speaks
  // TLS with that context once Handshake has succeeded.
  Wire(int fd, SSL_CTX* tls);
  ~Wire();  // closes the socket
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  bool Handshake(Clock::time_point deadline);

  enum Status {
    kData,     // bytes were appended to the buffer
    kClosed,   // the peer closed, or the connection failed
    kTimeout,  // the deadline passed
    kWoken,    // `wake_fd` became readable first
  };
  // Appends at most `max` available bytes to `buf`, waiting for some until
  // the deadline or until `wake_fd` (when >= 0) is readable.
  Status Read(std::string& buf, size_t max, Clock::time_point deadline, int wake_fd = -1);
  // Writes all of `data`; false when the peer is gone or the deadline passed.
  bool Write(std::string_view data, Clock::time_point deadline);

  int fd() const { return fd_; }

 private:
  // Waits for `events` on the socket (and `wake_fd`); the Status to report
  // when it does not become ready, or kData when it does.
  Status wait(short events, Clock::time_point deadline, int wake_fd);

  int fd_;
  SSL* ssl_ = nullptr;
};

// A TLS context serving `cert` (PEM chain) with `key`; the error names the
// file that failed.
struct TlsContext {
  SSL_CTX* ctx = nullptr;
  std::string error;
};
TlsContext NewTlsContext(const std::string& cert, const std::string& key);

}  // namespace brintel::mcp::http
