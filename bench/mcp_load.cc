// Load on brintel-mcp over its standard input and output, as an MCP client
// puts it there: one process, requests from several threads at once,
// answers matched by id.
//   mcp_load --requests N [--conns C] [--method tools/call|tools/list]
//            [--tool NAME --arguments JSON] [--warmup SECONDS] -- PROGRAM ARGS...
// Prints "mcp requests=N rate=R/s p50=Xus p99=Yus" (the same shape as
// brintel-load's lines), or the first error answer and exits 1.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Call numbers a request, writes it to the program and sleeps on cv until readLoop, on its own
// thread, files the answer under that id. mu guards next_id, answers and ended. The pipe has its
// own lock, so answers can still be filed while a writer is blocked on a full pipe.
struct Client {
  int to = -1, from = -1;
  pid_t pid = -1;
  std::mutex mu;   // the answers
  std::mutex wmu;  // one message at a time on the pipe
  std::condition_variable cv;
  std::map<long, std::string> answers;
  long next_id = 1;
  bool ended = false;

  bool Start(std::vector<std::string> argv) {
    int in[2], out[2];
    // Close-on-exec keeps the pipe ends out of the program, except the two that adddup2 copies
    // onto its standard input and output.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    // With this end left open here, readLoop would not see end of file when the program exits, and
    // callers would wait on.
    close(out[1]);
    to = in[1];
    from = out[0];
    if (rc != 0) return false;
    std::thread([this] { readLoop(); }).detach();
    return true;
  }

  void readLoop() {
    std::string buf;
    char chunk[1 << 16];
    for (;;) {
      const ssize_t n = read(from, chunk, sizeof chunk);
      if (n <= 0) break;
      buf.append(chunk, static_cast<size_t>(n));
      size_t nl;
      // One read may hold several lines or part of one. After {"id":3} with its newline and then
      // {"id, answer 3 is filed and the tail stays in buf for the next read.
      while ((nl = buf.find('\n')) != std::string::npos) {
        std::string line = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        const size_t at = line.find("\"id\":");
        // Messages without an id, such as notifications, answer no call and are dropped.
        if (at == std::string::npos) continue;
        const long id = std::strtol(line.c_str() + at + 5, nullptr, 10);
        std::lock_guard<std::mutex> lock(mu);
        answers[id] = std::move(line);
        // Wakes all the callers, since each waits for a different id and a single wake-up could
        // reach the wrong one.
        cv.notify_all();
      }
    }
    std::lock_guard<std::mutex> lock(mu);
    // Releases the callers whose answers will not come; Call then returns an empty string.
    ended = true;
    cv.notify_all();
  }

  // Sends one request and waits for its answer; empty when the program ended.
  std::string Call(const std::string& method, const std::string& params) {
    long id;
    {
      std::lock_guard<std::mutex> lock(mu);
      id = next_id++;
    }
    std::string line = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"" +
                       method + "\",\"params\":" + params + "}\n";
    {
      // Held until the whole line is out: write may take only part of it, and another thread's
      // bytes in between would break both messages.
      std::lock_guard<std::mutex> lock(wmu);
      size_t done = 0;
      while (done < line.size()) {
        const ssize_t n = write(to, line.data() + done, line.size() - done);
        if (n <= 0) return std::string();
        done += static_cast<size_t>(n);
      }
    }
    std::unique_lock<std::mutex> lock(mu);
    // The condition is checked before sleeping, so an answer filed between the write and this wait
    // is not missed.
    cv.wait(lock, [&] { return answers.contains(id) || ended; });
    auto it = answers.find(id);
    if (it == answers.end()) return std::string();
    std::string answer = std::move(it->second);
    // Each id is used once, so erasing its answer keeps the map from growing with the number of
    // requests.
    answers.erase(it);
    return answer;
  }

  void Stop() {
    // Gives the program end of file on its standard input; waitpid then blocks until it exits.
    // Call this only once no thread is inside Call.
    close(to);
    int status;
    waitpid(pid, &status, 0);
  }
};

// A tool's failure comes back as a result with isError true, not as a JSON-RPC error, so both are
// looked for. The match is on exact text, with no space after the colon.
bool Failed(const std::string& answer) {
  return answer.empty() || answer.find("\"error\":") != std::string::npos ||
         answer.find("\"isError\":true") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  size_t requests = 100, conns = 1;
  double warmup = 2;
  std::string method = "tools/call", tool = "duckdb_query_json", arguments = "{}";
  std::vector<std::string> program;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves i onto the value, so the loop does not read it as a flag; gives an empty string when
    // nothing follows.
    auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--requests")
      requests = std::stoul(value());
    else if (a == "--conns")
      conns = std::stoul(value());
    else if (a == "--method")
      method = value();
    else if (a == "--tool")
      tool = value();
    else if (a == "--arguments")
      arguments = value();
    else if (a == "--warmup")
      warmup = std::stod(value());
    else if (a == "--") {
      program.assign(argv + i + 1, argv + argc);
      break;
    }
  }
  if (program.empty() || conns == 0) {
    std::fprintf(stderr,
                 "usage: mcp_load --requests N [--conns C] [--method M] [--tool T] "
                 "[--arguments JSON] [--warmup S] -- PROGRAM ARGS...\n");
    return 2;
  }
  Client c;
  if (!c.Start(program)) {
    std::fprintf(stderr, "mcp_load: cannot start %s\n", program[0].c_str());
    return 1;
  }
  std::string init = c.Call("initialize",
                            "{\"protocolVersion\":\"2025-11-25\",\"capabilities\":{},"
                            "\"clientInfo\":{\"name\":\"mcp_load\",\"version\":\"1\"}}");
  if (Failed(init)) {
    std::fprintf(stderr, "mcp_load: initialize answered %s\n", init.c_str());
    return 1;
  }
  const std::string params =
      method == "tools/call" ? "{\"name\":\"" + tool + "\",\"arguments\":" + arguments + "}" : "{}";
  // Calls until the warm engine has had time to start, as a client's first
  // calls would.
  for (auto end = Clock::now() + std::chrono::duration<double>(warmup); Clock::now() < end;) {
    if (std::string a = c.Call(method, params); Failed(a)) {
      std::fprintf(stderr, "mcp_load: %s\n", a.c_str());
      return 1;
    }
  }
  // One slot per request. Each thread writes only its own indexes, so no lock is needed.
  std::vector<double> lat_us(requests);
  std::mutex fail_mu;
  std::string failure;
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (size_t t = 0; t < conns; ++t) {
    threads.emplace_back([&, t] {
      // Deals the requests out in strides: with 10 requests and 3 connections, thread 0 takes 0,
      // 3, 6 and 9, thread 1 takes 1, 4 and 7, and thread 2 takes 2, 5 and 8.
      for (size_t i = t; i < requests; i += conns) {
        const auto t0 = Clock::now();
        std::string a = c.Call(method, params);
        lat_us[i] = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        if (Failed(a)) {
          std::lock_guard<std::mutex> lock(fail_mu);
          // A later failure replaces an earlier one, and the threads go on with their remaining
          // requests.
          failure = a;
        }
      }
    });
  }
  // Must come before lat_us and failure are read, as the threads write both.
  for (auto& t : threads) t.join();
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  c.Stop();
  if (!failure.empty()) {
    std::fprintf(stderr, "mcp_load: %s\n", failure.c_str());
    return 1;
  }
  // Percentiles are read by position, so the times must be in order: with 200 requests, p50 is
  // index 100 and p99 is index 198.
  std::sort(lat_us.begin(), lat_us.end());
  std::printf("mcp        requests=%zu rate=%.0f/s p50=%.1fus p99=%.1fus\n", requests,
              static_cast<double>(requests) / secs, lat_us[lat_us.size() / 2],
              lat_us[std::min(lat_us.size() - 1, lat_us.size() * 99 / 100)]);
  return 0;
}
