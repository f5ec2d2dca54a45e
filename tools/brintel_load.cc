// brintel-load: measures a running brintel from the outside.
//
//   brintel-load roundtrip --socket PATH [--method M] [--payload JSON]
//                [--conns N] [--requests N]
//       N connections send requests back to back (requests split evenly);
//       prints requests/s and p50/p99 latency.
//   brintel-load echo [--conns N] [--requests N]
//       the floor: the same traffic against a raw frame echo (read a frame,
//       write it back, no JSON) served from this process on its own socket.
//   brintel-load spawn --requests N -- PROGRAM ARGS...
//       p50/p99 of spawning PROGRAM directly and reading all its output.
//   brintel-load idle --socket PATH --pid PID [--conns N]
//       RSS of PID idle, then with N idle connections open.
//   brintel-load peak --socket PATH --pid PID [--conns N] [--method M] [--payload JSON]
//       N connections send one request each at once; prints PID's peak RSS
//       while they run (sampled every 2 ms) against its RSS before.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ipc/frame.h"

// main fills one Args from the command line and hands it to the function for the mode, whose
// return value becomes the exit status. Roundtrips drives both the service measurement and the
// echo floor, so the client's work is the same in both and the server behind the socket makes the
// difference. It and Spawn collect latencies in microseconds and give them to Report. Idle and
// Peak instead compare readings of the target process's memory, taken through RssKiB before and
// after or during connections opened with Dial.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The defaults stand for options not given. main keeps conns and requests at 1 or more, and the
// divisions by conns in Roundtrips and Peak depend on that.
struct Args {
  std::string mode, socket = "/tmp/brintel.sock", method = "duckdb.help", payload;
  int conns = 1, requests = 10000;
  pid_t pid = 0;
  std::vector<std::string> program;
};

// Returns a connected descriptor that the caller closes, or -1. Copying at most sizeof sun_path -
// 1 bytes keeps the final zero from addr{}.
int Dial(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sorts the caller's vector in place. The rate uses the wall time of the whole run, so with
// several connections it is not simply the inverse of the latency.
void Report(const char* what, std::vector<double>& lat_us, double seconds) {
  std::sort(lat_us.begin(), lat_us.end());
  auto pct = [&](double p) {
    // The index rounds down: with 100 samples p50 takes index 49 and p99 index 98, the second
    // largest. An empty vector gives 0.
    return lat_us.empty() ? 0.0 : lat_us[size_t(p * (lat_us.size() - 1))];
  };
  std::printf("%-10s requests=%zu rate=%.0f/s p50=%.1fus p99=%.1fus\n", what, lat_us.size(),
              lat_us.size() / seconds, pct(0.50), pct(0.99));
}

// Sends requests on `conns` connections to `path`; every answer is checked.
int Roundtrips(const char* what, const std::string& path, const Args& a) {
  // Each thread appends only to its own inner vector, so no lock is needed; they are merged after
  // the joins.
  std::vector<std::vector<double>> lat(a.conns);
  std::atomic<int> failures{0};
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < a.conns; ++c) {
    // c is captured by value because the loop goes on changing it; the rest is by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, c] {
      int fd = Dial(path);
      if (fd < 0) {
        failures++;
        return;
      }
      brintel::ipc::Envelope req{"req", "", a.method, "", 0, a.payload, ""};
      // The division drops the remainder: 10000 requests on 3 connections make 3333 each, 9999 in
      // all.
      for (int i = 0; i < a.requests / a.conns; ++i) {
        req.ReqID = std::to_string(i);
        // The time covers writing the request, the server's work and reading the answer, with one
        // request outstanding per connection.
        auto t0 = Clock::now();
        if (brintel::ipc::WriteFrame(fd, req)) {
          failures++;
          break;
        }
        auto answer = brintel::ipc::ReadFrame(fd);
        // A thread stops at its first failure, so failures counts connections, not requests.
        // Latencies it gathered before that still enter the report.
        if (!answer.ok() || answer->ReqID != req.ReqID || answer->Type == "err") {
          failures++;
          break;
        }
        lat[c].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      }
      close(fd);
    });
  }
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& l : lat) all.insert(all.end(), l.begin(), l.end());
  Report(what, all, seconds);
  if (failures) std::fprintf(stderr, "brintel-load: %d connections failed\n", failures.load());
  return failures ? 1 : 0;
}

// A stream socket may deliver fewer bytes than asked for, so this reads on until n have come. It
// returns false at end of stream, which is how an echo connection ends when the client closes.
bool ReadFull(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

// The counterpart of ReadFull: write may accept only part of the bytes.
bool WriteFull(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// The floor: frames echoed back as they came, no JSON work at all.
int Echo(Args a) {
  std::string path = "/tmp/brintel-load-echo-" + std::to_string(getpid()) + ".sock";
  // bind fails on a path that already exists, so a leftover socket file is removed first.
  unlink(path.c_str());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  int lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(lfd, 128) != 0) {
    std::perror("brintel-load: echo listen");
    return 1;
  }
  // The socket is already listening, so clients can connect before this thread first reaches
  // accept4. lfd is copied because the detached thread may outlive this function.
  std::thread([lfd] {
    for (;;) {
      int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::thread([fd] {
        std::string buf;
        char header[4];
        while (ReadFull(fd, header, 4)) {
          // The length is big-endian: bytes 0, 0, 1, 2 give 256 + 2 = 258. Going through uint8_t
          // keeps a byte of 0x80 or more from being sign-extended.
          uint32_t n = (uint32_t(uint8_t(header[0])) << 24) | (uint32_t(uint8_t(header[1])) << 16) |
                       (uint32_t(uint8_t(header[2])) << 8) | uint8_t(header[3]);
          buf.resize(n);
          // The header goes back unchanged before the body, so the answer has the request's own
          // ReqID and the type "req", which Roundtrips accepts because it refuses only "err".
          if (!ReadFull(fd, buf.data(), n) || !WriteFull(fd, header, 4) ||
              !WriteFull(fd, buf.data(), n)) {
            break;
          }
        }
        close(fd);
      }).detach();
    }
  }).detach();
  int rc = Roundtrips("echo", path, a);
  unlink(path.c_str());
  return rc;
}

// Runs the program one start after another; each sample lasts from creating the pipe until the
// child has been reaped.
int Spawn(const Args& a) {
  std::vector<char*> argv;
  for (auto& s : a.program) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  std::vector<double> lat;
  auto start = Clock::now();
  for (int i = 0; i < a.requests; ++i) {
    auto t0 = Clock::now();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The copy on descriptor 1 loses close-on-exec, so the child keeps it as its output while the
    // original pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // While the parent holds a write end, the read loop below would never see end of file.
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      std::fprintf(stderr, "brintel-load: spawn %s: %s\n", argv[0], std::strerror(rc));
      return 1;
    }
    char buf[65536];
    // Draining the pipe keeps a child with much output from blocking on a full pipe before it can
    // exit.
    while (read(fds[0], buf, sizeof buf) > 0) {
    }
    close(fds[0]);
    int status;
    waitpid(pid, &status, 0);
    lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  Report("spawn", lat, std::chrono::duration<double>(Clock::now() - start).count());
  return 0;
}

long RssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // stol skips the blanks and stops at the unit, so "VmRSS:   5120 kB" gives 5120. Without such
    // a line, as when the process is gone, the result is -1.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

int Idle(const Args& a) {
  long idle = RssKiB(a.pid);
  std::vector<int> fds;
  for (int i = 0; i < a.conns; ++i) {
    int fd = Dial(a.socket);
    if (fd < 0) break;
    fds.push_back(fd);
  }
  // One request on the last connection proves they were all accepted.
  brintel::ipc::Envelope req{"req", "1", "duckdb.help", "", 0, "", ""};
  // WriteFrame's result is true on error, so an answer is awaited only if the request went out.
  if (!fds.empty() && !brintel::ipc::WriteFrame(fds.back(), req))
    (void)brintel::ipc::ReadFrame(fds.back());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long busy = RssKiB(a.pid);
  // The count is of connections really opened, since dialing stops at the first failure. Growth
  // from 10000 to 10800 KiB over 100 connections prints 8.0 KiB each.
  std::printf("idle rss=%ld KiB; with %zu idle connections rss=%ld KiB (%.1f KiB per connection)\n",
              idle, fds.size(), busy, fds.empty() ? 0.0 : double(busy - idle) / fds.size());
  for (int fd : fds) close(fd);
  return 0;
}

int Peak(const Args& a) {
  const long before = RssKiB(a.pid);
  std::atomic<long> peak{before};
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    while (!done) {
      // Only this thread writes peak after its start, so a separate load and store lose no update.
      // A reading of -1 cannot lower the maximum.
      peak = std::max(peak.load(), RssKiB(a.pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::atomic<int> replies{0}, errors{0}, failures{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < a.conns; ++c) {
    threads.emplace_back([&, c] {
      int fd = Dial(a.socket);
      brintel::ipc::Envelope req{"req", std::to_string(c), a.method, "", 0, a.payload, ""};
      // The order matters: WriteFrame is called only with a valid descriptor.
      if (fd < 0 || brintel::ipc::WriteFrame(fd, req)) {
        failures++;
      } else if (auto answer = brintel::ipc::ReadFrame(fd); !answer.ok()) {
        failures++;
      } else {
        (answer->Type == "err" ? errors : replies)++;
      }
      if (fd >= 0) close(fd);
    });
  }
  for (auto& t : threads) t.join();
  // Sampling stops only after every request thread has ended, and joining the sampler makes peak
  // final before it is printed.
  done = true;
  sampler.join();
  std::printf(
      "peak conns=%d before_rss=%ld KiB peak_rss=%ld KiB per_request=%.1f MiB replies=%d "
      "errors=%d failed=%d\n",
      a.conns, before, peak.load(), double(peak.load() - before) / 1024.0 / a.conns, replies.load(),
      errors.load(), failures.load());
  // Answers of type "err" are printed in their own count and do not change the exit status.
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Set before any thread starts, so a peer that closes early shows up as a failed write. Programs
  // started by Spawn inherit the ignored signal.
  std::signal(SIGPIPE, SIG_IGN);
  Args a;
  if (argc < 2) {
    std::fputs(
        "usage: brintel-load roundtrip|echo|spawn|idle|peak [options] (see the source header)\n",
        stderr);
    return 2;
  }
  a.mode = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the following word and moves i past it. A missing value becomes "", which atoi reads
    // as 0 and max then raises to 1 for the counts.
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--socket")
      a.socket = next();
    else if (arg == "--method")
      a.method = next();
    else if (arg == "--payload")
      a.payload = next();
    else if (arg == "--conns")
      a.conns = std::max(1, std::atoi(next().c_str()));
    else if (arg == "--requests")
      a.requests = std::max(1, std::atoi(next().c_str()));
    else if (arg == "--pid")
      a.pid = std::atoi(next().c_str());
    else if (arg == "--") {
      // Everything after "--" belongs to the program, so its own options are not parsed here.
      a.program.assign(argv + i + 1, argv + argc);
      break;
    } else {
      std::fprintf(stderr, "brintel-load: unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (a.mode == "roundtrip") return Roundtrips("service", a.socket, a);
  if (a.mode == "echo") return Echo(a);
  if (a.mode == "spawn") return Spawn(a);
  if (a.mode == "idle") return Idle(a);
  if (a.mode == "peak") return Peak(a);
  std::fprintf(stderr, "brintel-load: unknown mode %s\n", a.mode.c_str());
  return 2;
}
