// The service as the daemon sees it: a process, its socket and its exit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>

#include "app/help.h"
#include "service_fixture.h"

namespace brintel::testing {
namespace {

// Gives each test a new folder and so a socket path of its own. A ServiceProcess declared in a
// test body is destroyed before TearDown, even after a failed ASSERT, so the service has ended
// when its folder is removed.
class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir();
    socket_ = dir_ + "/s.sock";
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  std::string dir_;
  std::string socket_;
};

TEST_F(Service, AnswersHelpAndUnknownMethodsAndStopsCleanlyOnSigterm) {
  std::ofstream(dir_ + "/manifest.json") << R"({"app_version":"1.2.0"})";
  std::ofstream(socket_) << "stale";  // replaced by the socket
  ServiceProcess svc({"--socket", socket_, "-manifest=" + dir_ + "/manifest.json", "-db", "x"});
  ASSERT_TRUE(svc.WaitForLog("brintel: listening on " + socket_ + "\n")) << svc.Stderr();
  // Baseline taken before the first client connects. The loop further down waits until the count
  // is back at this value, which means the service has closed its end of the connection.
  const int idle_fds = CountFds(svc.pid());
  struct stat st;
  ASSERT_EQ(stat(socket_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));

  int fd = Dial(socket_);
  ASSERT_GE(fd, 0);
  auto help = Call(fd, "duckdb.help", "[\"ignored\"]", "h1");
  EXPECT_EQ(help.Type, "reply");
  EXPECT_EQ(help.ReqID, "h1");
  // The version is the one written to manifest.json above, so this also shows that the service
  // read that file.
  EXPECT_EQ(help.Payload, app::EncodeHelpDoc("1.2.0"));
  auto missing = Call(fd, "no.such", "", "42");
  EXPECT_EQ(missing.Type, "err");
  EXPECT_EQ(missing.Error, "method not found: no.such");
  close(fd);
  // Shut down with no client connected.
  for (int i = 0; i < 500 && CountFds(svc.pid()) != idle_fds; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // Wait drains standard error to its end, so comparing with this copy catches even a line written
  // just before the exit.
  const std::string before = svc.Stderr();
  svc.Signal(SIGTERM);
  int status = svc.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(stat(socket_.c_str(), &st), 0) << "socket file left behind";
  EXPECT_EQ(svc.Stderr(), before) << "nothing further is logged on shutdown";
}

TEST_F(Service, OneBadClientDoesNotDisturbOthers) {
  ServiceProcess svc({"--socket=" + socket_});
  ASSERT_TRUE(svc.WaitForLog("listening on"));
  int a = Dial(socket_), b = Dial(socket_), bad = Dial(socket_), silent = Dial(socket_);
  ASSERT_TRUE(a >= 0 && b >= 0 && bad >= 0 && silent >= 0);
  // A valid length and then silence: never dropped.
  ASSERT_EQ(write(silent, "\0\0\0\x10", 4), 4);
  EXPECT_EQ(Call(a, "duckdb.help").Type, "reply");
  // Read with the high byte first, this length is 2147483647, which is refused from the header
  // alone; no body is sent.
  ASSERT_EQ(write(bad, "\x7f\xff\xff\xff", 4), 4);
  EXPECT_TRUE(svc.WaitForLog(
      "brintel: conn closed with error: ipc serve: read: ipc: frame exceeds max size\n"));
  char byte;
  // Blocks until the service acts: 0 is end of file, while 1 would mean that it had sent
  // something.
  EXPECT_EQ(read(bad, &byte, 1), 0) << "the bad client's connection is closed";
  EXPECT_EQ(Call(b, "duckdb.help").Type, "reply");
  EXPECT_EQ(Call(a, "duckdb.help", "", "2").ReqID, "2");
  pollfd p{silent, POLLIN, 0};
  // A closed connection would make poll return 1 at once, even without data. A result of 0 after
  // 100 ms means it is still open and nothing was sent.
  EXPECT_EQ(poll(&p, 1, 100), 0) << "the silent client is kept";
  for (int fd : {a, b, bad, silent}) close(fd);
}

TEST_F(Service, ManyConnectionsLeaveNoDescriptorsBehind) {
  ServiceProcess svc({"--socket", socket_});
  ASSERT_TRUE(svc.WaitForLog("listening on"));
  const int idle = CountFds(svc.pid());
  for (int i = 0; i < 200; ++i) {
    int fd = Dial(socket_);
    ASSERT_GE(fd, 0);
    if (i % 2 == 0) {
      EXPECT_EQ(Call(fd, "duckdb.help").Type, "reply");
    } else {
      // Two of the four length bytes and then a close, so odd rounds end inside a header while
      // even rounds complete a call.
      ASSERT_EQ(write(fd, "\0\0", 2), 2);  // vanish mid-header
    }
    close(fd);
  }
  bool settled = false;
  for (int i = 0; i < 500 && !settled; ++i) {
    // The service notices a closed client a little later, so the count is polled for about 5
    // seconds. It must match the idle count exactly, as a single leaked descriptor would keep it
    // higher.
    settled = CountFds(svc.pid()) == idle;
    if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(settled) << CountFds(svc.pid()) << " open, " << idle << " when idle";
}

TEST_F(Service, SocketIsOwnerOnlyWhateverTheUmask) {
  // With a umask of 0 nothing is masked from the mode of a new socket file, so the 0600 expected
  // below has to come from the service itself. The umask belongs to the whole test process and is
  // restored as soon as the child has its copy.
  const mode_t old = umask(0);  // inherited by the service
  ServiceProcess svc({"--socket", socket_});
  umask(old);
  ASSERT_TRUE(svc.WaitForLog("listening on"));
  struct stat st;
  ASSERT_EQ(stat(socket_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(Service, ShutdownLeavesAnotherInstancesSocketAlone) {
  ServiceProcess first({"--socket", socket_});
  ASSERT_TRUE(first.WaitForLog("listening on"));
  ServiceProcess second({"--socket", socket_});  // replaces the first one's file
  ASSERT_TRUE(second.WaitForLog("listening on"));
  // Both services were given the same path, but the file there now belongs to the second. The
  // first must recognise this when it stops, or later clients could not connect.
  first.Signal(SIGTERM);
  EXPECT_EQ(WEXITSTATUS(first.Wait()), 0);
  int fd = Dial(socket_);
  ASSERT_GE(fd, 0) << "the second instance's socket was removed";
  EXPECT_EQ(Call(fd, "duckdb.help").Type, "reply");
  close(fd);
  second.Signal(SIGTERM);
  EXPECT_EQ(WEXITSTATUS(second.Wait()), 0);
  struct stat st;
  EXPECT_NE(stat(socket_.c_str(), &st), 0) << "its own socket is removed";
}

TEST_F(Service, RunningOutOfDescriptorsPausesAcceptingOnly) {
  ServiceProcess svc({"--socket", socket_});
  ASSERT_TRUE(svc.WaitForLog("listening on"));
  // Lowering the limit of the running service closes nothing it already has; it makes new
  // descriptors fail once 32 are in use. The 40 connections below are more than that leaves room
  // for.
  const rlimit low{32, 32};
  ASSERT_EQ(prlimit(svc.pid(), RLIMIT_NOFILE, &low, nullptr), 0);
  // Idle connections until the service has no descriptor left, and more.
  std::vector<int> held;
  for (int i = 0; i < 40; ++i) {
    // Connecting succeeds even when the service cannot accept, because the kernel queues the
    // connection on the listening socket.
    int fd = Dial(socket_);
    ASSERT_GE(fd, 0);
    held.push_back(fd);
  }
  ASSERT_TRUE(svc.WaitForLog("brintel: accept: too many open files; retrying with back-off\n"))
      << svc.Stderr();
  // Still serving the connections it holds, and still alive.
  EXPECT_EQ(Call(held[0], "duckdb.help").Type, "reply");
  EXPECT_EQ(kill(svc.pid(), 0), 0);
  // Descriptors free up: the waiting connections are taken and answered.
  for (size_t i = 0; i < 20; ++i) close(held[i]);
  for (size_t i = 20; i < held.size(); ++i) {
    pollfd p{held[i], POLLOUT, 0};
    ASSERT_EQ(poll(&p, 1, 100), 1);
    // The connections still waiting in the queue are among these 20. Call blocks until its answer
    // arrives, so it also sits out the service's back-off.
    EXPECT_EQ(Call(held[i], "duckdb.help", "", "late").ReqID, "late") << i;
  }
  for (size_t i = 20; i < held.size(); ++i) close(held[i]);
  svc.Signal(SIGTERM);
  int status = svc.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Exit status 0 stands for help, 1 for a missing or unusable socket and 2 for a malformed command
// line. The 120-character path does not fit in a Unix socket address, so that row gets past
// parsing and fails at listening.
TEST(ServiceStartup, CommandLineOutcomes) {
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string stderr_has;
  } cases[] = {
      {{}, 1, "brintel: --socket is required (the vantle daemon supplies it)\n"},
      {{"-manifest", "/x/manifest.json"}, 1, "--socket is required"},
      {{"-nope"}, 2, "flag provided but not defined: -nope\nUsage of "},
      {{"-socket"}, 2, "flag needs an argument: -socket\nUsage of "},
      {{"---x"}, 2, "bad flag syntax: ---x\nUsage of "},
      {{"-h"},
       0,
       "  -socket string\n    \tunix socket path to listen on (provided by the vantle daemon)\n"},
      {{"--help"}, 0, "Usage of "},
      {{"-socket", std::string(120, 'x')},
       1,
       "brintel: serve: listen " + std::string(120, 'x') + ": "},
  };
  for (const auto& c : cases) {
    ServiceProcess svc(c.args);
    // No signal is sent, so a row whose service kept running would block the test here.
    int status = svc.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exit) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_NE(svc.Stderr().find(c.stderr_has), std::string::npos) << svc.Stderr();
  }
}

}  // namespace
}  // namespace brintel::testing
