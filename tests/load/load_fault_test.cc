// The real service under mixed load: 32 healthy connections with 10,000
// requests among them, faulty peers beside them, then one SIGTERM. The
// service must answer every well-formed request, survive every fault, return
// to its idle descriptor and thread counts, and stop without leaving its
// socket or a child process behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/service_fixture.h"
#include "testing/proc.h"

namespace brintel::testing {
namespace {

using namespace std::string_literals;

constexpr int kConnections = 32;
constexpr int kRequests = 10000;
// Every this many requests on a connection one runs the duckdb program.
constexpr int kCliEvery = 150;
// The answer of a call whose worker was killed with the warm engine, having
// printed all, some or none of its output.
bool KilledWithTheEngine(const std::string& payload) {
  return payload.starts_with(R"({"exit":-1,"stderr":"","stdout":)") &&
         payload.ends_with(R"(,"truncated":false})");
}

// The value of a "Name:" line of /proc/PID/status, or -1.
long StatusValue(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

// Field 22 of /proc/PID/stat (start time), or "" when the process is gone or
// a zombie.
std::string LiveStartTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return "";
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state, field;
  fields >> state;
  for (int i = 4; i <= 22; ++i) fields >> field;
  return state == "Z" ? "" : field;
}

// Children of `pid` seen so far, with their start times (so a reused pid is
// not mistaken for a survivor), sampled every 2 ms until destroyed.
class ChildWatch {
 public:
  explicit ChildWatch(pid_t pid)
      : pid_(pid), service_(CommandLine(pid)), sampler_([this] {
          while (running_) {
            Sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~ChildWatch() {
    running_ = false;
    sampler_.join();
  }

  std::map<pid_t, std::string> Seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

 private:
  void Sample() {
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    DIR* d = opendir(tasks.c_str());
    if (!d) return;
    std::vector<pid_t> children;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(tasks + "/" + e->d_name + "/children");
      pid_t child;
      while (in >> child) children.push_back(child);
    }
    closedir(d);
    // The warm engine's workers are the service's grandchildren; the engine
    // itself (the program run alone, without arguments) runs no call. A
    // direct child still showing the service's own command line has not
    // reached exec yet, and one showing none is in the middle of it: either
    // may yet become the engine, and is taken once it shows what it runs.
    const std::string engine = std::string(BRINTEL_BIN_DIR) + "/duckdb";
    const size_t direct = children.size();
    for (size_t i = 0; i < direct; ++i) {
      std::ifstream in("/proc/" + std::to_string(children[i]) + "/task/" +
                       std::to_string(children[i]) + "/children");
      pid_t grandchild;
      while (in >> grandchild) children.push_back(grandchild);
    }
    std::lock_guard<std::mutex> lock(mu_);
    for (size_t i = 0; i < children.size(); ++i) {
      const pid_t child = children[i];
      if (seen_.contains(child)) continue;
      if (i < direct) {
        const std::string cmd = CommandLine(child);
        if (cmd.empty() || cmd == engine || cmd == service_) continue;
      }
      seen_[child] = LiveStartTime(child);
    }
  }

  const pid_t pid_;
  const std::string service_;  // the service's command line
  std::mutex mu_;
  std::map<pid_t, std::string> seen_;
  std::atomic<bool> running_{true};
  std::thread sampler_;
};

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

std::string Header(uint32_t n) { return {char(n >> 24), char(n >> 16), char(n >> 8), char(n)}; }

std::string Frame(const std::string& body) { return Header(uint32_t(body.size())) + body; }

// True when the service closes `fd` within a few seconds (whatever it sent
// before is read and dropped).
bool ClosedByPeer(int fd) {
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    if (n < 0) return false;
  }
}

// The faults one connection can commit. The first group ends the connection
// on the service's side; the others vanish before the service is done.
enum Fault {
  kMalformedJson,
  kZeroLength,
  kOversized,
  kNotAnObject,
  kBadManifestVersion,
  kTruncatedHeader,
  kTruncatedBody,
  kGoneMidAnswer,
  kFaultCount,
};

class LoadAndFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir();
    socket_ = dir_ + "/s.sock";
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  // Commits `fault` on a new connection; false when the service did not
  // react as it must.
  bool Commit(Fault fault) {
    int fd = Dial(socket_);
    if (fd < 0) return false;
    bool ok = true;
    switch (fault) {
      case kMalformedJson:
        ok = WriteAll(fd, Frame("{\"type\":\"req\",")) && ClosedByPeer(fd);
        break;
      case kZeroLength:
        ok = WriteAll(fd, Header(0)) && ClosedByPeer(fd);
        break;
      case kOversized:
        ok = WriteAll(fd, Header(ipc::MaxFrameSize + 1) + "{}") && ClosedByPeer(fd);
        break;
      case kNotAnObject:
        ok = WriteAll(fd, Frame("[\"req\"]")) && ClosedByPeer(fd);
        break;
      case kBadManifestVersion:
        ok = WriteAll(fd, Frame(R"({"type":"req","req_id":"1","method":"duckdb.help",)"
                                R"("manifest_version":"7"})")) &&
             ClosedByPeer(fd);
        break;
      case kTruncatedHeader:
        ok = WriteAll(fd, "\0\0"s);
        break;
      case kTruncatedBody:
        ok = WriteAll(fd, Header(100) + R"({"type":"req","req_id")");
        break;
      case kGoneMidAnswer: {
        // More answers than the socket buffers hold, then gone after the
        // first few bytes of them: the service's writes fail.
        std::string burst;
        for (int i = 0; i < 100; ++i) {
          burst += Frame(R"({"type":"req","req_id":")" + std::to_string(i) +
                         R"(","method":"duckdb.help"})");
        }
        char buf[100];
        ok = WriteAll(fd, burst) && read(fd, buf, sizeof buf) > 0;
        break;
      }
      case kFaultCount:
        break;
    }
    close(fd);
    return ok;
  }

  std::string dir_;
  std::string socket_;
};

TEST_F(LoadAndFaults, AnswersEveryGoodRequestSurvivesFaultsAndStopsClean) {
  const char* path = std::getenv("PATH");
  ServiceProcess svc({"--socket", socket_},
                     {"PATH=" + std::string(BRINTEL_BIN_DIR) + ":" + (path ? path : "/usr/bin")});
  ASSERT_TRUE(svc.WaitForLog("brintel: listening on " + socket_ + "\n")) << svc.Stderr();
  // Idle counts include the warm engine's channel, once it is ready.
  ASSERT_TRUE(svc.WaitForLog("warm engine ready", std::chrono::seconds(60))) << svc.Stderr();
  const pid_t pid = svc.pid();
  const int idle_fds = CountFds(pid);
  const long idle_threads = StatusValue(pid, "Threads");
  ASSERT_GT(idle_threads, 0);

  int probe = Dial(socket_);
  ASSERT_GE(probe, 0);
  const std::string help = Call(probe, "duckdb.help").Payload;
  const std::string version = Call(probe, "duckdb.version").Payload;
  close(probe);
  ASSERT_NE(help.find("duckdb.query_json"), std::string::npos);
  ASSERT_NE(version.find("\"exit\":0"), std::string::npos) << version;

  ChildWatch children(pid);

  std::atomic<int> answered{0}, skipped{0}, wrong{0}, cli{0}, faults_ok{0}, faults_bad{0},
      killed_with_engine{0};
  std::mutex mu;
  std::vector<std::string> problems;
  auto problem = [&](const std::string& what) {
    std::lock_guard<std::mutex> lock(mu);
    if (problems.size() < 20) problems.push_back(what);
    wrong++;
  };

  std::vector<std::thread> threads;
  for (int c = 0; c < kConnections; ++c) {
    threads.emplace_back([&, c] {
      int fd = Dial(socket_);
      if (fd < 0) return problem("connection " + std::to_string(c) + " refused");
      const int count = kRequests / kConnections + (c < kRequests % kConnections ? 1 : 0);
      for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(c) + "-" + std::to_string(i);
        if (i % 50 == 7) {
          // Not a request: skipped without an answer, so the next answer
          // must carry the next request's id.
          ipc::Envelope other{"reply", id, "duckdb.help", "", 0, "", ""};
          if (ipc::WriteFrame(fd, other)) return problem("write " + id);
          skipped++;
          continue;
        }
        std::string method = "duckdb.help", payload, want = help;
        if (i % kCliEvery == kCliEvery - 1) {
          cli++;
          if ((i / kCliEvery) % 2) {
            method = "duckdb.query_json";
            payload = R"({"database":":memory:","sql":"SELECT 42"})";
            want = R"([{"42":42}])";
          } else {
            method = "duckdb.version";
            want = version;
          }
        } else if (i % 97 == 3) {
          method = "no.such";
        }
        ipc::Envelope req{"req", id, method, "", 0, payload, ""};
        if (ipc::WriteFrame(fd, req)) return problem("write " + id);
        auto answer = ipc::ReadFrame(fd);
        if (!answer.ok()) return problem(id + ": " + answer.error().message());
        if (answer->ReqID != id) return problem(id + " answered as " + answer->ReqID);
        if (method == "no.such") {
          if (answer->Type != "err" || answer->Error != "method not found: no.such")
            problem(id + ": " + answer->Error);
        } else if (method != "duckdb.help" && answer->Type == "reply" &&
                   KilledWithTheEngine(answer->Payload)) {
          killed_with_engine++;  // in flight in a worker when its engine was killed
        } else if (answer->Type != "reply" || answer->Payload != want) {
          problem(id + " (" + method + "): " + answer->Type + " " + answer->Error +
                  answer->Payload.substr(0, 200));
        }
        answered++;
      }
      // Some healthy connections end with a fault of their own.
      bool ok = true;
      if (c % 4 == 1) ok = WriteAll(fd, Frame("{]")) && ClosedByPeer(fd);
      if (c % 4 == 2) ok = WriteAll(fd, Header(64) + "{");
      if (c % 4 == 3) ok = WriteAll(fd, "\x01"s);
      if (!ok) problem("connection " + std::to_string(c) + " end fault");
      close(fd);
    });
  }
  // The warm engine is killed twice in the middle of the load: calls
  // spawn until its successor is ready, and none waits for it.
  int engines_killed = 0;
  threads.emplace_back([&] {
    for (int round = 1; round <= 2; ++round) {
      for (int i = 0; i < 6000 && answered < round * kRequests / 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!svc.WaitForLog("warm engine ready", std::chrono::seconds(30))) return;
      // The engine is the service's child that runs the program alone,
      // without arguments.
      const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
      DIR* d = opendir(tasks.c_str());
      while (dirent* e = d ? readdir(d) : nullptr) {
        std::ifstream in(tasks + "/" + e->d_name + "/children");
        pid_t child;
        while (in >> child) {
          if (CommandLine(child) == std::string(BRINTEL_BIN_DIR) + "/duckdb" &&
              kill(child, SIGKILL) == 0) {
            engines_killed++;
          }
        }
      }
      if (d) closedir(d);
    }
  });
  // Faulty peers beside the healthy ones, every kind many times over.
  for (int v = 0; v < 2; ++v) {
    threads.emplace_back([&, v] {
      for (int i = 0; i < 12 * kFaultCount; ++i) {
        const auto fault = Fault((i + v) % kFaultCount);
        (Commit(fault) ? faults_ok : faults_bad)++;
      }
    });
  }
  for (auto& t : threads) t.join();

  EXPECT_EQ(wrong, 0) << ::testing::PrintToString(problems);
  EXPECT_EQ(answered + skipped, kRequests);
  EXPECT_EQ(faults_bad, 0);
  EXPECT_EQ(faults_ok, 24 * kFaultCount);
  EXPECT_GT(cli, 50);
  EXPECT_GE(engines_killed, 1) << svc.Stderr();
  // A worker dies with its engine: only calls in flight at a kill, at most
  // one per connection each time.
  EXPECT_LE(killed_with_engine, engines_killed * kConnections);
  EXPECT_NE(svc.Stderr().find(") ended; starting another"), std::string::npos) << svc.Stderr();

  // Every connection has ended: the counts return to their idle values.
  int fds = -1;
  long threads_now = -1;
  for (int i = 0; i < 1000; ++i) {
    fds = CountFds(pid);
    threads_now = StatusValue(pid, "Threads");
    if (fds == idle_fds && threads_now == idle_threads) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(fds, idle_fds);
  EXPECT_EQ(threads_now, idle_threads);
  const std::string log = svc.Stderr();
  EXPECT_NE(log.find("brintel: conn closed with error: ipc serve: read: ipc: zero-length frame"),
            std::string::npos);
  EXPECT_NE(log.find("brintel: conn closed with error: ipc serve: write: "), std::string::npos)
      << "a peer gone mid-answer fails the service's write";

  // A query that runs until it is killed, in flight when the signal comes.
  int slow = Dial(socket_);
  ASSERT_GE(slow, 0);
  ipc::Envelope req{
      "req",
      "slow",
      "duckdb.query_json",
      "",
      0,
      R"j({"database":":memory:","sql":"SELECT count(*) FROM range(1000000000000)"})j",
      ""};
  const size_t before = children.Seen().size();
  ASSERT_FALSE(ipc::WriteFrame(slow, req));
  for (int i = 0; i < 1000 && children.Seen().size() == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pollfd answered_early{slow, POLLIN, 0};
  ASSERT_GT(children.Seen().size(), before)
      << "the slow query's child was never seen; answered already: " << poll(&answered_early, 1, 0)
      << "\n"
      << svc.Stderr();

  svc.Signal(SIGTERM);
  const int status = svc.Wait();
  close(slow);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << svc.Stderr();
  EXPECT_EQ(WEXITSTATUS(status), 0) << svc.Stderr();
  struct stat st;
  EXPECT_NE(stat(socket_.c_str(), &st), 0) << "socket file left behind";

  const auto seen = children.Seen();
  EXPECT_GE(seen.size(), 2u);
  std::vector<pid_t> survivors;
  for (int i = 0; i < 500; ++i) {
    survivors.clear();
    for (const auto& [child, start] : seen) {
      if (!start.empty() && LiveStartTime(child) == start) survivors.push_back(child);
    }
    if (survivors.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(survivors.empty()) << ::testing::PrintToString(survivors);
}

// Children of `seen` that still run (same pid, same start time).
std::vector<pid_t> Survivors(const std::map<pid_t, std::string>& seen) {
  std::vector<pid_t> out;
  for (const auto& [child, start] : seen) {
    if (!start.empty() && LiveStartTime(child) == start) out.push_back(child);
  }
  return out;
}

TEST_F(LoadAndFaults, VanishedCallersExhaustedDescriptorsAndOneSharedDatabase) {
  using Clock = std::chrono::steady_clock;
  const char* path = std::getenv("PATH");
  // Room for every caller's program at once.
  ServiceProcess svc({"--socket", socket_},
                     {"PATH=" + std::string(BRINTEL_BIN_DIR) + ":" + (path ? path : "/usr/bin"),
                      "BRINTEL_MAX_CALLS=50", "BRINTEL_MEMORY=4GiB"});
  ASSERT_TRUE(svc.WaitForLog("brintel: listening on " + socket_ + "\n")) << svc.Stderr();
  const pid_t pid = svc.pid();
  const int idle_fds = CountFds(pid);

  // 1. Fifty callers each start a query that would run for minutes, then
  // hang up: every child is killed at once, not at its deadline.
  constexpr int kVanished = 50;
  {
    ChildWatch children(pid);
    std::vector<int> callers;
    for (int i = 0; i < kVanished; ++i) {
      int fd = Dial(socket_);
      ASSERT_GE(fd, 0);
      ipc::Envelope req{
          "req",
          "v" + std::to_string(i),
          "duckdb.query_json",
          "",
          0,
          R"j({"database":":memory:","sql":"SELECT count(*) FROM range(1000000000000)"})j",
          ""};
      ASSERT_FALSE(ipc::WriteFrame(fd, req));
      callers.push_back(fd);
    }
    auto seen = children.Seen();
    for (int i = 0; i < 3000 && Survivors(seen).size() < kVanished; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      seen = children.Seen();
    }
    ASSERT_EQ(Survivors(seen).size(), size_t(kVanished)) << "children running before the hang-up";
    const auto hangup = Clock::now();
    for (int fd : callers) close(fd);
    std::vector<pid_t> left = Survivors(seen);
    while (!left.empty() && Clock::now() - hangup < std::chrono::seconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      left = Survivors(seen);
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - hangup).count();
    EXPECT_TRUE(left.empty()) << left.size() << " children outlived their callers";
    std::printf("[figures] %d vanished callers: all children gone %.0f ms after the hang-up\n",
                kVanished, ms);
  }

  // 2. Descriptors run out: the listener waits and serves again once they
  // come back; connections it already holds go on.
  {
    int first = Dial(socket_);
    ASSERT_GE(first, 0);
    ASSERT_EQ(Call(first, "duckdb.help").Type, "reply");
    rlimit old{};
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &old), 0);
    const rlimit low{rlim_t(idle_fds + 24), old.rlim_max};
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &low, nullptr), 0);
    std::vector<int> held;
    for (int i = 0; i < 60; ++i) {
      int fd = Dial(socket_);
      ASSERT_GE(fd, 0);
      held.push_back(fd);
    }
    ASSERT_TRUE(svc.WaitForLog("brintel: accept: too many open files; retrying with back-off\n"))
        << svc.Stderr();
    EXPECT_EQ(Call(first, "duckdb.help", "", "still").ReqID, "still");
    EXPECT_EQ(kill(pid, 0), 0);
    // Descriptors come back (the limit is raised): every waiting
    // connection is accepted and answered.
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &old, nullptr), 0);
    const auto freed = Clock::now();
    int answered = 0;
    for (int fd : held) answered += Call(fd, "duckdb.help", "", "late").ReqID == "late";
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - freed).count();
    EXPECT_EQ(answered, int(held.size()));
    std::printf(
        "[figures] %zu connections under a %d-descriptor limit: all %d answered %.0f ms after "
        "descriptors came back\n",
        held.size(), idle_fds + 24, answered, ms);
    for (int fd : held) close(fd);
    close(first);
  }

  // 3. Forty calls on one database file over four connections: they take
  // turns instead of failing on the engine's file lock.
  {
    const std::string db = dir_ + "/shared.duckdb";
    int setup = Dial(socket_);
    ASSERT_GE(setup, 0);
    ASSERT_EQ(Call(setup, "duckdb.query",
                   R"({"database":")" + db + R"j(","sql":"CREATE TABLE t(i INTEGER)"})j")
                  .Type,
              "reply");
    close(setup);
    std::atomic<int> ok{0}, locked{0}, other{0};
    std::vector<std::thread> conns;
    for (int c = 0; c < 4; ++c) {
      conns.emplace_back([&, c] {
        int fd = Dial(socket_);
        for (int i = 0; i < 10; ++i) {
          auto answer = Call(fd, "duckdb.query_json",
                             R"({"database":")" + db + R"(","sql":"INSERT INTO t VALUES ()" +
                                 std::to_string(c * 10 + i) + R"j() RETURNING i"})j");
          if (answer.Type == "reply" && answer.Payload.find("\"i\"") != std::string::npos) {
            ok++;
          } else if (answer.Payload.find("Could not set lock") != std::string::npos) {
            locked++;
          } else {
            other++;
          }
        }
        close(fd);
      });
    }
    for (auto& t : conns) t.join();
    EXPECT_EQ(ok, 40);
    EXPECT_EQ(locked, 0);
    EXPECT_EQ(other, 0);
    int check = Dial(socket_);
    EXPECT_EQ(Call(check, "duckdb.query_json",
                   R"({"database":")" + db + R"(","sql":"SELECT count(*) AS n FROM t"})")
                  .Payload,
              R"([{"n":40}])");
    close(check);
    std::printf(
        "[figures] 40 calls on one database at 4 connections: %d answered, %d lock failures\n",
        ok.load(), locked.load());
  }

  svc.Signal(SIGTERM);
  const int status = svc.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << svc.Stderr();
  EXPECT_EQ(WEXITSTATUS(status), 0) << svc.Stderr();
}

}  // namespace
}  // namespace brintel::testing

namespace brintel::testing {
namespace {

// The long query of the tests below: it runs until it is killed.
const std::string kEndless =
    R"j({"database":":memory:","sql":"SELECT count(*) FROM range(1000000000000)"})j";

// Sends one request and leaves the answer unread.
int Send(const std::string& socket, const std::string& id, const std::string& method,
         const std::string& payload) {
  int fd = Dial(socket);
  if (fd >= 0 && ipc::WriteFrame(fd, ipc::Envelope{"req", id, method, "", 0, payload, ""})) {
    close(fd);
    return -1;
  }
  return fd;
}

// A burst of quick calls behind two long ones: the warm engine forks one
// worker after another, and a call's wait in that line is no sign of a hung
// engine. Callers that hang up while they wait leave the line.
TEST_F(LoadAndFaults, BurstBehindLongCallsIsAnsweredWithoutRestartingTheEngine) {
  const char* path = std::getenv("PATH");
  ServiceProcess svc({"--socket", socket_},
                     {"PATH=" + std::string(BRINTEL_BIN_DIR) + ":" + (path ? path : "/usr/bin")});
  ASSERT_TRUE(svc.WaitForLog("warm engine ready", std::chrono::seconds(60))) << svc.Stderr();
  const pid_t pid = svc.pid();
  const int idle_fds = CountFds(pid);
  const long idle_threads = StatusValue(pid, "Threads");

  std::vector<int> long_calls;
  for (int i = 0; i < 2; ++i) {
    long_calls.push_back(Send(socket_, "long" + std::to_string(i), "duckdb.query_json", kEndless));
    ASSERT_GE(long_calls.back(), 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  constexpr int kQuick = 300, kGone = 60;
  std::atomic<int> answered{0}, wrong{0}, ready{0};
  std::atomic<bool> go{false};
  std::mutex mu;
  std::string first_wrong;
  std::vector<std::thread> callers;
  for (int i = 0; i < kQuick + kGone; ++i) {
    callers.emplace_back([&, i] {
      int fd = Dial(socket_);
      ready++;
      while (!go) std::this_thread::yield();
      if (fd < 0) {
        wrong++;
        return;
      }
      const std::string id = "q" + std::to_string(i);
      ipc::Envelope req{"req", id, "duckdb.query_json",
                        "",    0,  R"({"database":":memory:","sql":"SELECT 42"})",
                        ""};
      if (ipc::WriteFrame(fd, req) || i >= kQuick) {  // the last ones hang up at once
        close(fd);
        return;
      }
      auto answer = ipc::ReadFrame(fd);
      close(fd);
      if (answer.ok() && answer->ReqID == id && answer->Payload == R"([{"42":42}])") {
        answered++;
        return;
      }
      std::lock_guard<std::mutex> lock(mu);
      if (wrong++ == 0) {
        first_wrong = answer.ok() ? answer->Payload + answer->Error : answer.error().message();
      }
    });
  }
  while (ready < kQuick + kGone) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  go = true;
  for (auto& t : callers) t.join();
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[figures] %d quick calls behind 2 long ones: all answered in %.1f s\n", kQuick,
              secs);
  EXPECT_EQ(answered, kQuick) << first_wrong;
  EXPECT_EQ(wrong, 0) << first_wrong;
  for (int fd : long_calls) {
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "a long call ended early";
  }
  EXPECT_EQ(svc.Stderr().find("ended; starting another"), std::string::npos) << svc.Stderr();

  for (int fd : long_calls) close(fd);
  int fds = -1;
  long threads = -1;
  for (int i = 0; i < 500; ++i) {
    fds = CountFds(pid);
    threads = StatusValue(pid, "Threads");
    if (fds <= idle_fds + 10 && threads <= idle_threads + 10) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_LE(fds, idle_fds + 10);
  EXPECT_LE(threads, idle_threads + 10);
}

// The pids of the live children of this (test) process; zombies among them
// are reaped.
std::set<pid_t> OwnLiveChildren() {
  std::set<pid_t> out;
  DIR* d = opendir("/proc/self/task");
  while (dirent* e = d ? readdir(d) : nullptr) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/children");
    pid_t child;
    while (in >> child) {
      if (waitpid(child, nullptr, WNOHANG) != child) out.insert(child);
    }
  }
  if (d) closedir(d);
  return out;
}

// SIGTERM while calls keep starting: whatever the service started, and
// whatever that started, is gone within 5 s. This process takes in the
// service's orphans (a child subreaper), so none can hide under PID 1.
class StopUnderLoad : public LoadAndFaults, public ::testing::WithParamInterface<bool> {};

TEST_P(StopUnderLoad, LeavesNoProcessBehind) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // A caller writing as the service closes its socket gets EPIPE, not the
  // signal that would end this test program.
  signal(SIGPIPE, SIG_IGN);
  const bool warm = GetParam();
  const char* path = std::getenv("PATH");
  ServiceProcess svc({"--socket", socket_},
                     {"PATH=" + std::string(BRINTEL_BIN_DIR) + ":" + (path ? path : "/usr/bin"),
                      std::string("BRINTEL_WARM_ENGINE=") + (warm ? "on" : "off")});
  ASSERT_TRUE(svc.WaitForLog(warm ? "warm engine ready" : "listening on", std::chrono::seconds(60)))
      << svc.Stderr();
  std::atomic<bool> stop{false};
  std::vector<std::thread> callers;
  for (int c = 0; c < 48; ++c) {
    callers.emplace_back([&, c] {
      for (int i = 0; !stop; ++i) {
        int fd = Dial(socket_);
        if (fd < 0) return;  // the service has stopped
        const std::string payload =
            c % 8 == 0 ? kEndless : R"({"database":":memory:","sql":"SELECT 42"})";
        ipc::Envelope req{"req", std::to_string(i), "duckdb.query_json", "", 0, payload, ""};
        if (!ipc::WriteFrame(fd, req)) (void)ipc::ReadFrame(fd);
        close(fd);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  svc.Signal(SIGTERM);
  const int status = svc.Wait();
  stop = true;
  for (auto& t : callers) t.join();
  EXPECT_TRUE(WIFEXITED(status)) << svc.Stderr();

  std::set<pid_t> left = OwnLiveChildren();
  for (int i = 0; i < 500 && !left.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    left = OwnLiveChildren();
  }
  std::string names;
  for (pid_t p : left) names += std::to_string(p) + " " + CommandLine(p).substr(0, 60) + "\n";
  EXPECT_TRUE(left.empty()) << left.size() << " processes outlived the service:\n" << names;
  for (pid_t p : left) {
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
  }
}

std::string WayName(const ::testing::TestParamInfo<bool>& way) {
  return way.param ? "Warm" : "Spawn";
}

INSTANTIATE_TEST_SUITE_P(BothWays, StopUnderLoad, ::testing::Bool(), WayName);

}  // namespace
}  // namespace brintel::testing
