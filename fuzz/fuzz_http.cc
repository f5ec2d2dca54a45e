// The MCP-over-HTTP front: raw bytes of one connection through the server's
// own connection code (on a socket pair), up to the session core, whose
// runner runs nothing. Before each input a session is opened, and every
// "@SID@" in the input becomes its Mcp-Session-Id, so that requests reach
// it; afterwards it is deleted. What the server writes back must be a
// sequence of well-formed HTTP responses of the statuses it uses, with
// valid JSON wherever it says JSON, and the connection must end.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/http.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "base/context.h"
#include "base/json.h"
#include "mcp/http/http_server.h"
#include "run/runner.h"

using namespace brintel;
namespace bhttp = boost::beast::http;

namespace {

// Inputs are cut here: past the header limit, far below the body limit.
constexpr size_t kMaxInput = 128 * 1024;

struct World {
  // A program that does not exist: a call fails at once, starting nothing.
  run::Runner runner = run::NewRunner({"/nonexistent/brintel-fuzz/duckdb"}, {});
  mcp::Service service{runner, {mcp::Mode{}, 50000, "0.0.0"}};
  mcp::http::HttpServer server{service, config(), Context::Background()};

  static mcp::http::HttpConfig config() {
    mcp::http::HttpConfig c;
    c.address = {"127.0.0.1", 0, true};
    c.allow_origins = {"https://app.example"};
    c.max_sessions = 32;
    c.session_idle = std::chrono::milliseconds(1);
    c.read_times = {std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)};
    return c;
  }
};

World& world() {
  static World* w = new World;  // never destroyed: sessions may still wind down
  return *w;
}

// Sends `input` on a new connection, closes our side of it, and returns all
// the server wrote until it closed the connection.
std::string exchange(std::string_view input) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) abort();
  std::thread serving([fd = fds[1]] { world().server.ServeConnection(fd); });
  std::string out;
  size_t sent = 0;
  bool shut = false;
  for (;;) {
    if (sent == input.size() && !shut) {
      shutdown(fds[0], SHUT_WR);
      shut = true;
    }
    pollfd p{fds[0], static_cast<short>(POLLIN | (shut ? 0 : POLLOUT)), 0};
    const int ready = poll(&p, 1, 30000);
    if (ready < 0 && errno == EINTR) continue;  // libFuzzer's timer
    if (ready <= 0) {                           // the server hangs
      fprintf(stderr, "no answer in 30 s; sent %zu of %zu bytes; got:\n%s\n", sent, input.size(),
              out.c_str());
      abort();
    }
    if (p.revents & POLLOUT) {
      const ssize_t n = write(fds[0], input.data() + sent, input.size() - sent);
      if (n > 0) sent += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) sent = input.size();  // it closed
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[65536];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
      if (n > 0) out.append(buf, static_cast<size_t>(n));
    }
  }
  serving.join();
  close(fds[0]);
  return out;
}

struct Reply {
  unsigned status = 0;
  std::string session;
};

// Parses the server's bytes as responses and checks each; the last may be
// an event stream cut off when the connection ended.
std::vector<Reply> checkResponses(std::string_view bytes) {
  static const std::set<unsigned> kStatuses = {100, 200, 202, 400, 403, 404, 405,
                                               406, 408, 413, 415, 431, 503};
  std::vector<Reply> replies;
  while (!bytes.empty()) {
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    parser.eager(true);
    boost::beast::error_code ec;
    while (!bytes.empty() && !parser.is_done()) {
      const size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
      bytes.remove_prefix(used);
      if (ec == bhttp::error::need_more || (!ec && used == 0)) break;
      if (ec) abort();  // not HTTP
    }
    if (!parser.is_done()) {
      if (!parser.is_header_done()) abort();
      const auto& m = parser.get();
      if (!m.chunked() || m[bhttp::field::content_type] != "text/event-stream") abort();
      break;
    }
    const auto& m = parser.get();
    if (!kStatuses.contains(m.result_int())) abort();
    if (m[bhttp::field::content_type] == "application/json" && !json::Valid(m.body())) abort();
    replies.push_back({m.result_int(), std::string(m["Mcp-Session-Id"])});
  }
  return replies;
}

std::string post(std::string_view session, std::string_view body) {
  std::string r =
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Accept: application/json, text/event-stream\r\n";
  if (!session.empty()) r.append("Mcp-Session-Id: ").append(session).append("\r\n");
  r += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  return r.append(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), std::min(size, kMaxInput));

  const std::vector<Reply> opened = checkResponses(exchange(post(
      "",
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{}}})")));
  if (opened.size() != 1) abort();
  const std::string id = opened[0].status == 200 ? opened[0].session : "";
  if (opened[0].status == 200 && id.size() != 32) abort();

  for (size_t at = input.find("@SID@"); at != std::string::npos; at = input.find("@SID@", at)) {
    input.replace(at, 5, id);
    at += id.size();
  }
  checkResponses(exchange(input));

  if (!id.empty()) {
    std::string del =
        "DELETE /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nMcp-Session-Id: " + id + "\r\n\r\n";
    const std::vector<Reply> gone = checkResponses(exchange(del));
    if (gone.size() != 1 || (gone[0].status != 200 && gone[0].status != 404)) abort();
  }
  return 0;
}
