// The service's budget as callers meet it, warm and spawned: each call's
// engine is told its share before the caller's SQL, the shares of running
// calls shrink as calls start and grow back as they end, calls past the
// running-call limit wait in arrival order (one log line each) and a
// waiter whose caller hangs up never runs; bad switches stop the start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "service_fixture.h"

namespace brintel::testing {
namespace {

std::string PathWithBundledDuckdb() {
  const char* path = std::getenv("PATH");
  return std::string("PATH=") + BRINTEL_BIN_DIR + ":" + (path ? path : "/usr/bin:/bin");
}

const std::string kAsk =
    "SELECT current_setting('memory_limit') AS m, current_setting('threads') AS t";

// A duckdb.exec request of `sql` in csv mode.
std::string ExecCsv(const std::string& sql) {
  std::string payload = R"({"args":[":memory:","-csv","-c",)";
  json::AppendString(payload, sql);
  return payload + "]}";
}

// The payload of a call that printed `stdout` and nothing else.
std::string Printed(const std::string& stdout_text) {
  std::string payload = R"({"exit":0,"stderr":"","stdout":)";
  json::AppendString(payload, stdout_text);
  return payload + R"(,"truncated":false})";
}

// What kAsk printed for each share, with a wait at a gate between them.
std::string Shares(std::initializer_list<const char*> rows) {
  std::string out;
  for (const char* row : rows) out += (out.empty() ? "" : "\nn\n0\n") + std::string("m,t\n") + row;
  return out;
}

class Budget : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { dir_ = MakeTempDir(); }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  std::vector<std::string> Env() const {
    return {PathWithBundledDuckdb(), "BRINTEL_MEMORY=1GiB", "BRINTEL_THREADS=4",
            "BRINTEL_MAX_CALLS=2",
            std::string("BRINTEL_WARM_ENGINE=") + (GetParam() ? "on" : "off")};
  }
  // A gate the caller's SQL waits at: `SELECT ... read_text(GATE)` blocks
  // until the test opens it.
  std::string Gate(const std::string& name) {
    const std::string path = dir_ + "/" + name;
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return path;
  }
  static std::string WaitAt(const std::string& gate) {
    return "; SELECT length(content) AS n FROM read_text('" + gate + "'); ";
  }
  // Blocks until the call waiting at `gate` reads it (its query is running);
  // closing what it returns lets the call go on.
  static int Reached(const std::string& gate) {
    const int fd = open(gate.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
  }
  // Sends a request on a connection of its own.
  int Send(const std::string& sql) {
    const int fd = Dial(dir_ + "/s.sock");
    EXPECT_GE(fd, 0);
    EXPECT_FALSE(
        ipc::WriteFrame(fd, ipc::Envelope{"req", "1", "duckdb.exec", "", 0, ExecCsv(sql), ""}));
    return fd;
  }
  static std::string Answer(int fd) {
    auto answer = ipc::ReadFrame(fd);
    close(fd);
    return answer.ok() ? answer->Payload : "no answer: " + answer.error().message();
  }
  static bool Answered(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) != 0;
  }
  std::string dir_;
};

TEST_P(Budget, SharesFollowTheRunningCallsAndCallsPastTheLimitWaitInArrivalOrder) {
  ServiceProcess svc({"--socket", dir_ + "/s.sock"}, Env());
  ASSERT_TRUE(svc.WaitForLog("listening on")) << svc.Stderr();
  EXPECT_NE(svc.Stderr().find("brintel: budget: memory 1.0 GiB, 4 threads, temporary space "),
            std::string::npos);
  if (GetParam()) {
    ASSERT_TRUE(svc.WaitForLog("warm engine ready"));
  }
  // Each wait of a call's SQL at a gate of its own.
  const std::string a1 = Gate("a1"), a2 = Gate("a2"), b1 = Gate("b1"), c1 = Gate("c1");

  // A alone has the whole budget but the reserve; B beside it (the limit:
  // no reserve kept) half, and A is told so while its query runs.
  const int a = Send(kAsk + WaitAt(a1) + kAsk + WaitAt(a2) + kAsk);
  const int at_a1 = Reached(a1);
  const int b = Send(kAsk + WaitAt(b1) + kAsk);
  const int at_b1 = Reached(b1);
  close(at_a1);
  const int at_a2 = Reached(a2);

  // Two run; the next three wait, in arrival order, and the one whose
  // caller hangs up leaves the line without running.
  const int c = Send(kAsk + WaitAt(c1));
  ASSERT_TRUE(svc.WaitForLog("brintel: a call waits for one of 2 running places (0 ahead of it)"));
  const int d = Send("COPY (SELECT 1) TO '" + dir_ + "/d-ran.csv'");
  ASSERT_TRUE(svc.WaitForLog("(1 ahead of it)"));
  const int e = Send(kAsk);
  ASSERT_TRUE(svc.WaitForLog("(2 ahead of it)"));
  const int fds = CountFds(svc.pid());
  close(d);
  // The service lets go of the connection (and of the wait's descriptor).
  for (int i = 0; i < 3000 && CountFds(svc.pid()) >= fds; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // B ends: C, the first still waiting, takes its place; E stays in line
  // while C runs.
  close(at_b1);
  EXPECT_EQ(Answer(b), Printed(Shares({"512.0 MiB,2", "512.0 MiB,2"})));
  const int at_c1 = Reached(c1);
  EXPECT_FALSE(Answered(e)) << "E ran before C had ended";
  close(at_c1);
  EXPECT_EQ(Answer(c), Printed(Shares({"512.0 MiB,2"}) + "\nn\n0"));
  EXPECT_EQ(Answer(e), Printed(Shares({"512.0 MiB,2"})));
  // Alone again, A has its share back.
  close(at_a2);
  EXPECT_EQ(Answer(a), Printed(Shares({"960.0 MiB,4", "512.0 MiB,2", "960.0 MiB,4"})));
  EXPECT_FALSE(std::ifstream(dir_ + "/d-ran.csv").good()) << "a call whose caller hung up ran";
  const std::string log = svc.Stderr();
  size_t waits = 0;
  for (size_t at = 0; (at = log.find("running places", at)) != std::string::npos; ++at) ++waits;
  EXPECT_EQ(waits, 3u) << log;
}

INSTANTIATE_TEST_SUITE_P(BothWays, Budget, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Warm" : "Spawned";
                         });

TEST(BudgetSwitches, ABadValueStopsTheStartWithOneLine) {
  const std::string dir = MakeTempDir();
  struct Case {
    std::string set;
    std::string line;
  } cases[] = {
      {"BRINTEL_MEMORY=lots",
       R"(brintel: BRINTEL_MEMORY: want a size such as 4GiB or 500MB, got "lots")"},
      {"BRINTEL_TEMP_SPACE=-1GB",
       R"(brintel: BRINTEL_TEMP_SPACE: want a size such as 4GiB or 500MB, got "-1GB")"},
      {"BRINTEL_THREADS=0",
       R"(brintel: BRINTEL_THREADS: want a whole number of at least 1, got "0")"},
      {"BRINTEL_MAX_CALLS=many",
       R"(brintel: BRINTEL_MAX_CALLS: want a whole number of at least 1, got "many")"},
      {"BRINTEL_MEMORY=10MB",
       "brintel: BRINTEL_MEMORY: 9.5 MiB is less than one call's least share, 64.0 MiB"},
  };
  for (const Case& c : cases) {
    ServiceProcess svc({"--socket", dir + "/s.sock"}, {PathWithBundledDuckdb(), c.set});
    const int status = svc.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << c.set;
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.set;
    const std::string log = svc.Stderr();
    EXPECT_NE(log.find(c.line + "\n"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace brintel::testing
