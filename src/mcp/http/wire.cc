/*
 * Moves bytes over one socket, plain or through OpenSSL. Handshake, Read and Write share one loop:
 * try the operation, and if it would block, poll for the direction it needs and try again. Under
 * TLS that direction can be the opposite of the call's own, so it is taken from SSL_get_error.
 * Deadlines are absolute times, so retries do not extend them. OpenSSL's error queue belongs to
 * the thread and not to the connection, which is why the failing paths empty it.
 */
#include "mcp/http/wire.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace brintel::mcp::http {
namespace {

int MillisUntil(Wire::Clock::time_point deadline) {
  // Rounded up, so 0.3 ms left polls for 1 ms; rounded down it would poll for 0 and time out
  // early.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Wire::Clock::now());
  // The cap of 2^30 ms, about 12 days, keeps a far deadline within poll's int.
  return left.count() < 0 ? 0 : static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
}

std::string OpenSslError() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

}  // namespace

Wire::Wire(int fd, SSL_CTX* tls) : fd_(fd) {
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  if (tls != nullptr) {
    ssl_ = SSL_new(tls);
    if (ssl_ != nullptr) {
      SSL_set_fd(ssl_, fd_);
      SSL_set_accept_state(ssl_);
      SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    }
  }
}

Wire::~Wire() {
  if (ssl_ != nullptr) {
    SSL_shutdown(ssl_);  // one try: a close_notify if the socket takes it
    SSL_free(ssl_);
  }
  close(fd_);
  // The queue outlives this connection, and SSL_get_error would take a leftover entry for a
  // failure of the next one on this thread.
  ERR_clear_error();
}

Wire::Status Wire::wait(short events, Clock::time_point deadline, int wake_fd) {
  for (;;) {
    pollfd p[2] = {{fd_, static_cast<short>(events | POLLRDHUP), 0}, {wake_fd, POLLIN, 0}};
    const int n = poll(p, wake_fd >= 0 ? 2 : 1, MillisUntil(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kClosed;
    if (n == 0) return kTimeout;
    // The socket is looked at first, so when both descriptors are ready the caller gets kData, not
    // kWoken.
    if (p[0].revents != 0) return kData;  // ready, or an error the next call reports
    if (wake_fd >= 0 && (p[1].revents & POLLIN) != 0) return kWoken;
  }
}

bool Wire::Handshake(Clock::time_point deadline) {
  if (ssl_ == nullptr) return true;
  for (;;) {
    const int r = SSL_do_handshake(ssl_);
    if (r == 1) return true;
    const int e = SSL_get_error(ssl_, r);
    short events;
    if (e == SSL_ERROR_WANT_READ) {
      events = POLLIN;
    } else if (e == SSL_ERROR_WANT_WRITE) {
      events = POLLOUT;
    } else {
      ERR_clear_error();
      return false;
    }
    if (wait(events, deadline, -1) != kData) return false;
  }
}

Wire::Status Wire::Read(std::string& buf, size_t max, Clock::time_point deadline, int wake_fd) {
  char chunk[16384];
  // `max` must be at least 1: a recv of 0 bytes returns 0, which reads as a close below.
  const size_t want = std::min(max, sizeof chunk);
  for (;;) {
    short events = POLLIN;
    if (ssl_ != nullptr) {
      // Reading comes before polling because OpenSSL may already hold decrypted bytes of an
      // earlier record; the socket would then look silent and poll would wait in vain.
      const int r = SSL_read(ssl_, chunk, static_cast<int>(want));
      if (r > 0) {
        buf.append(chunk, static_cast<size_t>(r));
        return kData;
      }
      const int e = SSL_get_error(ssl_, r);
      if (e == SSL_ERROR_WANT_WRITE) {
        events = POLLOUT;
      } else if (e != SSL_ERROR_WANT_READ) {
        ERR_clear_error();
        return kClosed;  // close_notify, a reset, or a TLS failure
      }
    } else {
      const ssize_t r = recv(fd_, chunk, want, 0);
      if (r > 0) {
        buf.append(chunk, static_cast<size_t>(r));
        return kData;
      }
      if (r == 0) return kClosed;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return kClosed;
    }
    // Here kData means only that the socket is ready, so the loop reads again; a timeout, a close
    // or a wake goes straight to the caller.
    if (Status st = wait(events, deadline, wake_fd); st != kData) return st;
  }
}

// After false, a first part of `data` may already have been sent, so the same data cannot simply
// be written again.
bool Wire::Write(std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    short events = POLLOUT;
    if (ssl_ != nullptr) {
      const int r =
          SSL_write(ssl_, data.data(), static_cast<int>(std::min<size_t>(data.size(), 1 << 20)));
      if (r > 0) {
        data.remove_prefix(static_cast<size_t>(r));
        continue;
      }
      const int e = SSL_get_error(ssl_, r);
      if (e == SSL_ERROR_WANT_READ) {
        events = POLLIN;
      } else if (e != SSL_ERROR_WANT_WRITE) {
        ERR_clear_error();
        return false;
      }
    } else {
      const ssize_t r = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (r > 0) {
        data.remove_prefix(static_cast<size_t>(r));
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    }
    if (wait(events, deadline, -1) != kData) return false;
  }
  return true;
}

TlsContext NewTlsContext(const std::string& cert, const std::string& key) {
  TlsContext out;
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) {
    out.error = "TLS: " + OpenSslError();
    return out;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1) {
    out.error = "--tls-cert " + cert + ": " + OpenSslError();
  } else if (SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    out.error = "--tls-key " + key + ": " + OpenSslError();
  } else if (SSL_CTX_check_private_key(ctx) != 1) {
    out.error = "--tls-key " + key + " does not match --tls-cert " + cert;
  }
  // Just one of ctx and error is set on return: a failed context is freed here, a good one passes
  // to the caller, since TlsContext frees nothing itself.
  if (!out.error.empty()) {
    SSL_CTX_free(ctx);
    return out;
  }
  out.ctx = ctx;
  return out;
}

}  // namespace brintel::mcp::http
