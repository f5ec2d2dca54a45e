// Load on brintel-mcp --listen over HTTP, as agents reaching it by URL put
// it there. Starts PROGRAM ARGS (which must listen on 127.0.0.1:0) and reads
// the URL from its start-up line, then one of:
//   roundtrip --requests N [--warmup S]: one session on one keep-alive
//       connection, tools/call duckdb_query_json SELECT 42 one after another;
//       prints "http requests=N rate=R/s p50=Xus p99=Yus"
//   idle --sessions N: opens N sessions and leaves them idle; prints
//       "idle sessions=N rss_before=KiB rss_after=KiB per_session=KiB"
//   burst --sessions N: N sessions, each on its own connection and thread,
//       all calling at once; prints "burst sessions=N failed=F seconds=S"
// --token T sends "Authorization: Bearer T" with every request.
// Exits 1 on a failed call (roundtrip) or when the program does not serve.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// One keep-alive HTTP/1.1 connection to the server.
class Conn {
 public:
  Conn(int port, const std::string& token) : token_(token) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
    const int one = 1;
    if (fd_ >= 0) setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Conn() {
    if (fd_ >= 0) close(fd_);
  }

  // POSTs one message; the answer's body, or empty on failure. `session`
  // gets the Mcp-Session-Id answered, when one is.
  std::string Post(const std::string& body, std::string& session) {
    if (fd_ < 0) return {};
    std::string req =
        "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Accept: application/json, text/event-stream\r\n";
    if (!session.empty()) req += "Mcp-Session-Id: " + session + "\r\n";
    if (!token_.empty()) req += "Authorization: Bearer " + token_ + "\r\n";
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (size_t done = 0; done < req.size();) {
      const ssize_t n = send(fd_, req.data() + done, req.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return {};
      done += static_cast<size_t>(n);
    }
    size_t head_end;
    while ((head_end = buf_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return {};
    }
    const std::string head = buf_.substr(0, head_end);
    const size_t cl = head.find("Content-Length: ");
    if (!head.starts_with("HTTP/1.1 200") || cl == std::string::npos) return {};
    const size_t length = std::strtoul(head.c_str() + cl + 16, nullptr, 10);
    if (const size_t sid = head.find("Mcp-Session-Id: "); sid != std::string::npos) {
      session = head.substr(sid + 16, head.find("\r\n", sid) - sid - 16);
    }
    while (buf_.size() < head_end + 4 + length) {
      if (!fill()) return {};
    }
    std::string out = buf_.substr(head_end + 4, length);
    buf_.erase(0, head_end + 4 + length);
    return out;
  }

 private:
  bool fill() {
    char chunk[65536];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string token_;
  std::string buf_;
};

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"mcp_http_load","version":"1"}}})";
const std::string kSelect42 =
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"duckdb_query_json","arguments":{"sql":"SELECT 42"}}})";

bool Failed(const std::string& answer) {
  return answer.empty() || answer.find("\"error\":") != std::string::npos ||
         answer.find("\"isError\":true") != std::string::npos;
}

long RssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// The server, started with its standard error read for the URL.
struct Server {
  pid_t pid = -1;
  int port = 0;

  bool Start(std::vector<std::string> argv) {
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(err[1]);
    if (rc != 0) return false;
    std::string text;
    char c;
    pollfd p{err[0], POLLIN, 0};
    const std::string mark = "serving MCP over HTTP at http://127.0.0.1:";
    while (poll(&p, 1, 30000) > 0 && read(err[0], &c, 1) == 1) {
      text += c;
      if (c == '\n' && text.find(mark) != std::string::npos) break;
    }
    // The rest of its log goes on into the pipe; a thread drains it.
    std::thread([fd = err[0]] {
      char buf[4096];
      while (read(fd, buf, sizeof buf) > 0) {
      }
      close(fd);
    }).detach();
    const size_t at = text.find(mark);
    if (at == std::string::npos) return false;
    port = std::atoi(text.c_str() + at + mark.size());
    return port > 0;
  }
  void Stop() {
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  size_t requests = 100, sessions = 1;
  double warmup = 2;
  std::string token;
  std::vector<std::string> program;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--requests") {
      requests = std::stoul(value());
    } else if (a == "--sessions") {
      sessions = std::stoul(value());
    } else if (a == "--token") {
      token = value();
    } else if (a == "--warmup") {
      warmup = std::stod(value());
    } else if (a == "--") {
      program.assign(argv + i + 1, argv + argc);
      break;
    }
  }
  if (program.empty() || (mode != "roundtrip" && mode != "idle" && mode != "burst")) {
    std::fprintf(stderr,
                 "usage: mcp_http_load roundtrip|idle|burst [--requests N] [--sessions N] "
                 "[--warmup S] [--token T] -- PROGRAM ARGS...\n");
    return 2;
  }
  Server server;
  if (!server.Start(program)) {
    std::fprintf(stderr, "mcp_http_load: %s did not serve\n", program[0].c_str());
    return 1;
  }
  int status = 0;
  if (mode == "roundtrip") {
    Conn c(server.port, token);
    std::string session;
    if (Failed(c.Post(kInitialize, session))) {
      std::fprintf(stderr, "mcp_http_load: initialize failed\n");
      server.Stop();
      return 1;
    }
    // Calls until the warm engine has had time to start.
    for (auto end = Clock::now() + std::chrono::duration<double>(warmup); Clock::now() < end;) {
      c.Post(kSelect42, session);
    }
    std::vector<double> lat_us(requests);
    const auto start = Clock::now();
    for (size_t i = 0; i < requests && status == 0; ++i) {
      const auto t0 = Clock::now();
      const std::string a = c.Post(kSelect42, session);
      lat_us[i] = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
      if (Failed(a)) {
        std::fprintf(stderr, "mcp_http_load: %s\n", a.c_str());
        status = 1;
      }
    }
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(lat_us.begin(), lat_us.end());
    if (status == 0) {
      std::printf("http       requests=%zu rate=%.0f/s p50=%.1fus p99=%.1fus\n", requests,
                  static_cast<double>(requests) / secs, lat_us[lat_us.size() / 2],
                  lat_us[std::min(lat_us.size() - 1, lat_us.size() * 99 / 100)]);
    }
  } else if (mode == "idle") {
    {
      // One session first, so that what a first session costs once (the
      // engine's start, buffers) is not counted per session.
      Conn c(server.port, token);
      std::string s;
      c.Post(kInitialize, s);
    }
    const long before = RssKiB(server.pid);
    size_t made = 0;
    for (size_t i = 0; i < sessions; ++i) {
      Conn c(server.port, token);
      std::string s;
      if (!Failed(c.Post(kInitialize, s))) ++made;
    }
    const long after = RssKiB(server.pid);
    std::printf(
        "idle       sessions=%zu rss_before=%ldKiB rss_after=%ldKiB per_session=%.1fKiB\n", made,
        before, after,
        static_cast<double>(after - before) / static_cast<double>(std::max<size_t>(made, 1)));
    if (made != sessions) status = 1;
  } else {
    std::vector<std::thread> threads;
    std::atomic<size_t> failed{0};
    std::barrier ready(static_cast<std::ptrdiff_t>(sessions) + 1);
    for (size_t i = 0; i < sessions; ++i) {
      threads.emplace_back([&] {
        Conn c(server.port, token);
        std::string s;
        const bool ok = !Failed(c.Post(kInitialize, s));
        ready.arrive_and_wait();
        if (!ok || Failed(c.Post(kSelect42, s))) ++failed;
      });
    }
    ready.arrive_and_wait();
    const auto start = Clock::now();
    for (auto& t : threads) t.join();
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("burst      sessions=%zu failed=%zu seconds=%.2f\n", sessions, failed.load(), secs);
  }
  server.Stop();
  return status;
}
