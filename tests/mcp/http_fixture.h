// The HTTP front under test on loopback: a server in this process with a
// thread serving it, raw connections to it, and the requests the tests send.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/context.h"
#include "mcp/http/http_server.h"

namespace brintel::mcp::http {

// One connection to the server: Send writes bytes, Read collects what comes
// until a text appears, the peer closes or the time runs out.
class Client {
 public:
  explicit Client(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~Client() { close(fd_); }
  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;  // the server may refuse before taking it all
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // Reads until `until` is in what came (empty: until the peer closes).
  std::string Read(std::string_view until = {},
                   std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (until.empty() || got_.find(until) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[65536];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got_.append(buf, static_cast<size_t>(n));
    }
    return got_;
  }
  bool closed() const { return closed_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string got_;
  bool closed_ = false;
};

// An HttpServer on 127.0.0.1 at a port of its own, served by a thread from
// Start until Stop (or the end of the object).
class ServedHttp {
 public:
  ~ServedHttp() { Stop(); }

  // Opens `config` with its address set to 127.0.0.1:0 and serves it.
  Error Start(Service& service, HttpConfig config) {
    config.address = *ParseListenAddress("127.0.0.1:0");
    server_ = std::make_unique<HttpServer>(service, std::move(config), stop_);
    if (Error err = server_->Open()) return err;
    const std::string url = server_->Url();
    port_ = static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    thread_ = std::thread([this] { server_->Serve(); });
    return Error();
  }
  void Stop() {
    stop_.Cancel();
    if (thread_.joinable()) thread_.join();
  }

  HttpServer& server() { return *server_; }
  uint16_t port() const { return port_; }

  // A whole request with Connection: close, and what came back.
  std::string Exchange(const std::string& request) {
    Client c(port_);
    c.Send(request);
    return c.Read();
  }

 private:
  Context stop_ = Context::Background().WithCancel();
  std::unique_ptr<HttpServer> server_;
  uint16_t port_ = 0;
  std::thread thread_;
};

// A POST of `body` to /mcp with Connection: close and the header lines
// `headers` ("Name: value\r\n" each).
inline std::string Post(std::string_view body, std::string_view headers = "") {
  return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         "Accept: application/json, text/event-stream\r\nConnection: close\r\n" +
         std::string(headers) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

inline constexpr char kInitialize[] =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{}}})";

// The session id an answer to initialize gave, or "" (a failure noted).
inline std::string SessionIdOf(const std::string& answer) {
  const size_t at = answer.find("Mcp-Session-Id: ");
  EXPECT_NE(at, std::string::npos) << answer;
  return at == std::string::npos ? "" : answer.substr(at + 16, 32);
}

}  // namespace brintel::mcp::http
