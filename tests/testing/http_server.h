// A small HTTP/1.1 server on loopback for tests: handlers by path, or the
// files of a directory, one request per connection ("Connection: close").
//
//   brintel::testing::HttpServer server;
//   server.ServeDirectory(dir);                 // GET /name -> dir/name
//   server.Handle("/slow", [](auto& req, auto& ex) { ex.WaitForStop(); });
//   std::string url = server.URL("/duckdb");    // http://127.0.0.1:PORT/duckdb
//
// Each connection runs in its own thread; the destructor wakes handlers
// blocked in WaitForStop, closes everything and joins the threads.
// Requests in absolute form (as a client sends them to a proxy) are served
// by their path too, so one server can also play an HTTP proxy.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace brintel::testing {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: /path?query or http://host/path
  std::string path;    // the target's path, query left out
  HttpHeaders headers;

  // The first value of a header (names compared ignoring case), "" if absent.
  std::string Header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (sameName(k, name)) return v;
    }
    return {};
  }
  bool HasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return sameName(h.first, name); });
  }

 private:
  static bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  }
};

// One connection, as a handler sees it.
class HttpExchange {
 public:
  HttpExchange(int fd, int stopFd) : fd_(fd), stopFd_(stopFd) {}

  // Writes raw bytes; false when the peer has gone.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // A status line and headers, with Content-Length when `contentLength` is
  // not negative, and "Connection: close".
  bool SendHead(int status, const HttpHeaders& headers = {}, long long contentLength = -1) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    for (const auto& [k, v] : headers) head += k + ": " + v + "\r\n";
    if (contentLength >= 0) head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return Send(head);
  }

  // A whole response.
  bool Respond(int status, std::string_view body, const HttpHeaders& headers = {}) {
    return SendHead(status, headers, static_cast<long long>(body.size())) && Send(body);
  }

  // Blocks until the server shuts down: a peer that stops sending.
  void WaitForStop() {
    pollfd p{stopFd_, POLLIN, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
  }

 private:
  static const char* reason(int status) {
    switch (status) {
      case 200:
        return "OK";
      case 204:
        return "No Content";
      case 206:
        return "Partial Content";
      case 301:
        return "Moved Permanently";
      case 302:
        return "Found";
      case 404:
        return "Not Found";
      default:
        return "Status";
    }
  }

  int fd_;
  int stopFd_;
};

using HttpHandler = std::function<void(const HttpRequest&, HttpExchange&)>;

class HttpServer {
 public:
  HttpServer() {
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(listenFd_, 64) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;  // port() stays 0; tests check it
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~HttpServer() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(stopFd_, &one, sizeof one);
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> conns;
    {
      std::lock_guard<std::mutex> lock(mu_);
      conns.swap(conns_);
    }
    for (auto& t : conns) t.join();
    if (listenFd_ >= 0) close(listenFd_);
    close(stopFd_);
  }

  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // 0 when the server could not start.
  int port() const { return port_; }
  std::string URL(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  // Serves `path` (query ignored) with `handler`; set before requests come.
  void Handle(const std::string& path, HttpHandler handler) {
    std::lock_guard<std::mutex> lock(mu_);
    handlers_[path] = std::move(handler);
  }

  // Paths without a handler are answered from the files under `dir`
  // (404 for anything else).
  void ServeDirectory(const std::string& dir) {
    std::lock_guard<std::mutex> lock(mu_);
    dir_ = dir;
  }

  // The paths requested so far, in order of arrival.
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  int Count(std::string_view path) const {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<int>(std::count(requests_.begin(), requests_.end(), path));
  }
  // The last request received for `path` (empty when none).
  HttpRequest Last(std::string_view path) const {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = seen_.rbegin(); it != seen_.rend(); ++it) {
      if (it->path == path) return *it;
    }
    return {};
  }

 private:
  void acceptLoop() {
    for (;;) {
      pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents != 0) return;
      int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard<std::mutex> lock(mu_);
      conns_.emplace_back([this, fd] {
        serveOne(fd);
        close(fd);
      });
    }
  }

  // Reads up to the end of the request head; false on EOF, error or stop.
  bool readHead(int fd, std::string* head) {
    char buf[4096];
    while (head->find("\r\n\r\n") == std::string::npos) {
      pollfd p[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (p[1].revents != 0) return false;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      head->append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  static HttpRequest parseHead(const std::string& head) {
    HttpRequest req;
    std::istringstream in(head);
    std::string line;
    std::getline(in, line);
    std::istringstream first(line);
    first >> req.method >> req.target;
    std::string path = req.target;
    if (size_t scheme = path.find("://"); scheme != std::string::npos) {
      size_t slash = path.find('/', scheme + 3);
      path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    req.path = path.substr(0, path.find('?'));
    while (std::getline(in, line) && line != "\r") {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      size_t v = line.find_first_not_of(' ', colon + 1);
      req.headers.emplace_back(line.substr(0, colon), v == std::string::npos ? "" : line.substr(v));
    }
    return req;
  }

  void serveOne(int fd) {
    std::string head;
    if (!readHead(fd, &head)) return;
    HttpRequest req = parseHead(head);
    HttpHandler handler;
    std::string dir;
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(req.path);
      seen_.push_back(req);
      if (auto it = handlers_.find(req.path); it != handlers_.end()) handler = it->second;
      dir = dir_;
    }
    HttpExchange ex(fd, stopFd_);
    if (handler) {
      handler(req, ex);
    } else {
      serveFile(dir, req.path, ex);
    }
  }

  static void serveFile(const std::string& dir, const std::string& path, HttpExchange& ex) {
    if (dir.empty() || path.find("..") != std::string::npos) {
      ex.Respond(404, "not found\n");
      return;
    }
    std::ifstream f(dir + path, std::ios::binary);
    std::stringstream body;
    if (!f || !(body << f.rdbuf())) {
      ex.Respond(404, "not found\n");
      return;
    }
    ex.Respond(200, body.str());
  }

  int listenFd_ = -1;
  int stopFd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<std::thread> conns_;
  std::map<std::string, HttpHandler> handlers_;
  std::string dir_;
  std::vector<std::string> requests_;
  std::vector<HttpRequest> seen_;
};

}  // namespace brintel::testing
