/*
 * Drives RunChild with real programs and checks what a caller can observe: captured output, wait
 * status, error text, elapsed time, and descriptors or children left behind. Scripts pass through
 * sh(), which fills a ChildSpec, and capBuffer objects collect the output for comparison. Leak
 * checks count descriptors for the whole process, so they take a baseline before the runs and
 * compare after them. The LookPath tests change the working directory and PATH, which the whole
 * process shares, and must put both back. The last test calls StopStartingChildren, which would
 * spoil later runs in the same process.
 */
#include "process/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace brintel::process {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The child's environment holds PATH alone, so scripts find the usual tools and see no other
// variable of the test program. The grace of 5 s is long enough that only tests passing a shorter
// one expect it to run out.
ChildSpec sh(const std::string& script, std::string stdin_text = "",
             std::chrono::milliseconds grace = 5s) {
  return ChildSpec{
      "/bin/sh", {"sh", "-c", script}, {"PATH=/usr/bin:/bin"}, std::move(stdin_text), grace, "",
      ""};
}

// Every open descriptor is an entry in /proc/self/fd, and the test on the first character skips
// "." and "..". The descriptor that opendir holds is listed as well: with 0, 1 and 2 open the loop
// counts 4 and the result is 3.
int openFdCount() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n - 1;  // the directory's own descriptor
}

// With WNOHANG, waitid returns 0 both for a child that has ended and for one that still runs; it
// fails with ECHILD only if there is no child at all. A true result therefore also reveals a child
// left running. WNOWAIT leaves the child's status in place, so asking changes nothing.
bool hasUnreapedChild() {
  siginfo_t info{};
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// A directory of its own for each test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/brintel-process-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, which is why tmpl is a writable array
    // and not a pointer to a literal.
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const std::string& body, mode_t mode) const {
    std::string file = path_ + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its mode changes. A later exec would fail with "text file busy" if the file were
    // still open for writing.
    std::ofstream(file) << body;
    // An explicit chmod gives exactly the requested mode, whatever the umask took away at
    // creation.
    chmod(file.c_str(), mode);
    return file;
  }

 private:
  std::string path_;
};

// Sets or unsets one variable for the scope of a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The value is copied before setenv or unsetenv runs, since either may invalidate the pointer
    // that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    had_ = std::getenv(name) != nullptr;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::string old_;
  // Tells a variable that was unset from one that was set to the empty string; old_ is empty in
  // both cases.
  bool had_ = false;
};

TEST(RunChild, SeparatesOrCombinesTheOutputStreams) {
  capBuffer out(1024), err(1024);
  auto done = RunChild(Context::Background(), sh("echo out; echo err >&2; exit 3"), out, &err);
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_TRUE(WIFEXITED(done->wait_status));
  // wait_status is the raw status as waitpid gives it, so it must be decoded with the W macros; a
  // non-zero exit is still an ok() result.
  EXPECT_EQ(WEXITSTATUS(done->wait_status), 3);
  EXPECT_EQ(out.String(), "out\n");
  EXPECT_EQ(err.String(), "err\n");
  EXPECT_FALSE(done->transfer_error);

  capBuffer both(1024);
  // A null error buffer sends both streams to the first one. The expected text also fixes the
  // order: what the shell wrote first comes first.
  done = RunChild(Context::Background(), sh("echo out; echo err >&2"), both, nullptr);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(both.String(), "out\nerr\n");
}

TEST(RunChild, GivesExactlyTheEnvironmentAndArguments) {
  capBuffer out(1024), err(1024);
  // env prints the environment it was given, so an exact match shows that nothing of the parent's
  // is added and that "B=" survives with its empty value.
  ChildSpec spec{"/usr/bin/env", {"env"}, {"A=1", "B="}, "", 5s, "", ""};
  ASSERT_TRUE(RunChild(Context::Background(), spec, out, &err).ok());
  EXPECT_EQ(out.String(), "A=1\nB=\n");

  capBuffer none(1024);
  // An empty list means an empty environment, not the parent's environment inherited.
  spec.env.clear();
  ASSERT_TRUE(RunChild(Context::Background(), spec, none, nullptr).ok());
  EXPECT_EQ(none.String(), "");

  capBuffer args(1024);
  // With no operands after the script, the shell takes $0 from argv[0] and "$@" expands to
  // nothing. The single "[sh]" shows that argv[0] is passed as given, not replaced by the path
  // /bin/sh.
  ASSERT_TRUE(
      RunChild(Context::Background(), sh("printf '[%s]' \"$0\" \"$@\"", "", 5s), args, nullptr)
          .ok());
  EXPECT_EQ(args.String(), "[sh]");
}

TEST(RunChild, FeedsInputWhileDrainingOutput) {
  // More than a pipe holds in both directions: feeding and draining must
  // interleave or the child and we would wait on each other.
  std::string text(3 << 20, 'x');
  for (size_t i = 0; i < text.size(); i += 1000) text[i] = '\n';
  // The cap of 8 MiB leaves room for all 3 MiB of echoed text, so a mismatch cannot come from
  // truncation.
  capBuffer out(8 << 20), err(1024);
  auto done = RunChild(Context::Background(), sh("cat; echo done >&2", text), out, &err);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(out.String(), text);
  EXPECT_EQ(err.String(), "done\n");
  EXPECT_FALSE(done->transfer_error);
}

TEST(RunChild, EmptyInputIsTheNullDevice) {
  capBuffer out(1024), err(1024);
  // readlink inherits the shell's standard input and prints what it refers to. cat then reads end
  // of file at once; on an open pipe that nobody closes it would hang.
  auto done = RunChild(Context::Background(), sh("readlink /proc/self/fd/0; cat"), out, &err);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(out.String(), "/dev/null\n");
}

TEST(RunChild, InputLeftUnreadIsNoFailure) {
  // SIGPIPE keeps its default disposition in this test program, so a write
  // that raised it would end the test program.
  ASSERT_EQ(signal(SIGPIPE, SIG_DFL), SIG_DFL);
  capBuffer out(1024), err(1024);
  // 1 MiB is more than a pipe holds by default, so the writer cannot finish before the shell
  // closes its end. The broken pipe that follows must not show up as a transfer error.
  auto done = RunChild(Context::Background(), sh("exec 0<&-; echo gone", std::string(1 << 20, 'y')),
                       out, &err);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(WEXITSTATUS(done->wait_status), 0);
  EXPECT_FALSE(done->transfer_error) << done->transfer_error.message();
  EXPECT_EQ(out.String(), "gone\n");
}

TEST(RunChild, ChildStartsWithDefaultSignalsAndEmptyMask) {
  sigset_t term, old_mask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  // A blocked signal mask and ignored signals both pass through fork and exec. Blocking SIGTERM
  // and ignoring SIGINT here gives the child something to inherit unless the start resets it.
  pthread_sigmask(SIG_BLOCK, &term, &old_mask);
  auto old_int = signal(SIGINT, SIG_IGN);
  capBuffer out(1024);
  auto done = RunChild(
      Context::Background(),
      ChildSpec{
          "/bin/grep", {"grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"}, {}, "", 5s, "", ""},
      out, nullptr);
  // Both settings are restored before the first assertion, because a failing ASSERT returns from
  // the test and would leave them changed for the tests that follow.
  signal(SIGINT, old_int);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ASSERT_TRUE(done.ok());
  unsigned long long blocked = 0, ignored = 0;
  // White space in the format matches any run of it, including the tab after each colon and the
  // newline between the two lines. The kernel prints SigBlk before SigIgn.
  ASSERT_EQ(std::sscanf(out.Bytes().c_str(), "SigBlk: %llx SigIgn: %llx", &blocked, &ignored), 2)
      << out.String();
  EXPECT_EQ(blocked, 0u);
  // Signals 1 to 31 (bits 0 to 30); glibc's posix_spawn keeps its own two
  // internal signals (32 and 33) ignored, which no program uses as such.
  EXPECT_EQ(ignored & 0x7fffffffu, 0u);
}

TEST(RunChild, OutputBeyondTheCapIsDrainedAndDropped) {
  capBuffer out(4194304), err(16);
  // Each stream gets more than its buffer takes: 5242880 bytes against 4194304, and 4194304
  // against 16. The surplus must still be read, or head would block on a full pipe and the run
  // would not end.
  auto done = RunChild(Context::Background(),
                       sh("head -c 5242880 /dev/zero; head -c 4194304 /dev/zero >&2"), out, &err);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(WEXITSTATUS(done->wait_status), 0);
  EXPECT_EQ(out.Bytes().size(), 4194304u);
  EXPECT_TRUE(out.truncated());
  EXPECT_EQ(err.Bytes().size(), 16u);
  EXPECT_TRUE(err.truncated());

  // Filling the buffer to the last byte is not truncation; the flag needs at least one byte more
  // than the cap.
  capBuffer exact(4194304);
  ASSERT_TRUE(
      RunChild(Context::Background(), sh("head -c 4194304 /dev/zero"), exact, nullptr).ok());
  EXPECT_EQ(exact.Bytes().size(), 4194304u);
  EXPECT_FALSE(exact.truncated());
}

TEST(RunChild, ContextDoneKillsTheChild) {
  Context ctx = Context::Background().WithTimeout(200ms);
  CancelOnExit release(ctx);
  capBuffer out(1024), err(1024);
  // exec turns the shell itself into sleep, so the direct child is the process that gets killed.
  // The run is still ok(): the end by SIGKILL is told through wait_status, not as an error.
  auto done = RunChild(ctx, sh("echo started; exec sleep 30"), out, &err);
  ASSERT_TRUE(done.ok());
  EXPECT_TRUE(WIFSIGNALED(done->wait_status));
  EXPECT_EQ(WTERMSIG(done->wait_status), SIGKILL);
  EXPECT_EQ(out.String(), "started\n");

  Context cancelled = Context::Background().WithCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancelled.Cancel();
  });
  capBuffer out2(1024);
  done = RunChild(cancelled, sh("exec sleep 30"), out2, nullptr);
  // The join comes before the assertions because destroying a thread that is still joinable ends
  // the program, and the lambda holds a reference to `cancelled`.
  canceller.join();
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(WTERMSIG(done->wait_status), SIGKILL);
}

TEST(RunChild, ContextDoneBeforeStartStartsNothing) {
  TempDir dir;
  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  capBuffer out(1024);
  // The script's only effect is the marker file, so its absence shows that no child ran. Unlike a
  // kill during the run, this case is an error and there is no wait status.
  auto done = RunChild(ctx, sh("touch " + dir.path() + "/ran"), out, nullptr);
  ASSERT_FALSE(done.ok());
  EXPECT_TRUE(Is(done.error(), ErrCanceled));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/ran"));
}

TEST(RunChild, GrandchildHoldingThePipesCannotHoldTheRun) {
  // The shell exits at once; its background sleep keeps stdout open for 5 s.
  auto start = Clock::now();
  capBuffer out(1024), err(1024);
  auto done = RunChild(Context::Background(), sh("sleep 5 & echo hi", "", 300ms), out, &err);
  ASSERT_TRUE(done.ok());
  // The bound lies between the 300 ms grace, after which the run should return, and the 5 s for
  // which the background sleep holds the pipe.
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_EQ(WEXITSTATUS(done->wait_status), 0);
  EXPECT_TRUE(done->grace_expired);
  EXPECT_EQ(done->transfer_error.message(), "grace period expired before I/O complete");
  EXPECT_EQ(out.String(), "hi\n");

  // Past the deadline the kill reaches the whole group: the grandchild's
  // copies of the pipes close with it, and no grace period is needed.
  Context ctx = Context::Background().WithTimeout(200ms);
  CancelOnExit release(ctx);
  start = Clock::now();
  capBuffer out2(1024);
  done = RunChild(ctx, sh("sleep 5 & exec sleep 30", "", 3s), out2, nullptr);
  ASSERT_TRUE(done.ok());
  // Waiting out the 3 s grace after the 200 ms deadline would take about 3.2 s, so a finish below
  // 2 s shows that the pipes closed by themselves.
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(WTERMSIG(done->wait_status), SIGKILL);
  EXPECT_FALSE(done->grace_expired);
}

TEST(RunChild, ConcurrentChildrenSeeOnlyTheirStandardStreams) {
  // Each child lists its own open descriptors while other runs (with input
  // pipes of their own) are being started and are running.
  const std::string list = "ls /proc/$$/fd";
  // The threads only count mismatches; the verdict is read after all of them are joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        capBuffer out(1024);
        auto done = RunChild(Context::Background(), sh(list, "input"), out, nullptr);
        if (!done.ok() || out.String() != "0\n1\n2\n") ++wrong;
      }
    });
  }
  capBuffer slow(1024);
  // This child sleeps before it lists, so it stays alive while the other threads keep starting
  // runs.
  auto done = RunChild(Context::Background(), sh("sleep 0.5; " + list), slow, nullptr);
  for (auto& t : threads) t.join();
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(slow.String(), "0\n1\n2\n");
  EXPECT_EQ(wrong.load(), 0);
}

TEST(RunChild, ManyRunsLeaveNoDescriptorOrZombie) {
  const int before = openFdCount();
  for (int i = 0; i < 1000; ++i) {
    capBuffer out(64);
    // Odd rounds feed "in" through a pipe and even rounds use the null device, so both ways of
    // setting up standard input are repeated 500 times. Even one descriptor lost per run would
    // show clearly in the count.
    auto done =
        RunChild(Context::Background(),
                 ChildSpec{"/bin/true", {"true"}, {}, i % 2 ? "in" : "", 5s, "", ""}, out, nullptr);
    ASSERT_TRUE(done.ok()) << done.error().message();
  }
  EXPECT_EQ(openFdCount(), before);
  EXPECT_FALSE(hasUnreapedChild());
}

TEST(RunChild, FailedStartsLeaveNoDescriptor) {
  TempDir dir;
  const std::string garbage = dir.Write("garbage", "\x7f\x01\x02 not a program", 0755);
  const std::string plain = dir.Write("plain", "#!/bin/sh\n", 0644);
  const int before = openFdCount();
  capBuffer out(64), err(64);
  // The garbage file exists and is executable, so exec itself rejects its contents and the message
  // begins with "fork/exec". The other rows concern the path (no execute bit, absent, a directory)
  // and begin with "exec:".
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {garbage, "fork/exec " + garbage + ": exec format error"},
      {plain, "exec: \"" + plain + "\": permission denied"},
      {dir.path() + "/absent", "exec: \"" + dir.path() + "/absent\": stat " + dir.path() +
                                   "/absent: no such file or directory"},
      {dir.path(), "exec: \"" + dir.path() + "\": is a directory"},
  };
  for (const Case& c : cases) {
    auto done =
        RunChild(Context::Background(), ChildSpec{c.path, {"x"}, {}, "in", 5s, "", ""}, out, &err);
    ASSERT_FALSE(done.ok()) << c.path;
    EXPECT_EQ(done.error().message(), c.message);
  }
  EXPECT_EQ(openFdCount(), before);
  EXPECT_FALSE(hasUnreapedChild());
}

TEST(RunChild, NulByteInAnArgumentOrTheEnvironmentStartsNothing) {
  TempDir dir;
  const std::string marker = dir.path() + "/ran";
  const int before = openFdCount();
  // The explicit lengths keep the bytes behind the NUL; built from a plain literal, "A=1\0B=2"
  // would be 3 bytes long, not 7. A string cut at its NUL would still leave a script that touches
  // the marker in each row, so the marker would betray a truncated start.
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> env;
  } cases[] = {
      {{"sh", "-c", std::string("touch ") + marker + std::string("\0; echo cut", 10)}, {}},
      {{std::string("s\0h", 3), "-c", "touch " + marker}, {}},
      {{"sh", "-c", "touch " + marker}, {std::string("A=1\0B=2", 7)}},
  };
  for (const Case& c : cases) {
    capBuffer out(64), err(64);
    auto done = RunChild(Context::Background(),
                         ChildSpec{"/bin/sh", c.argv, c.env, "in", 5s, "", ""}, out, &err);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().message(), "fork/exec /bin/sh: invalid argument");
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(openFdCount(), before);
  EXPECT_FALSE(hasUnreapedChild());
}

// True once `pid` has ended (gone, or a zombie waiting for its new parent).
bool endedSoon(pid_t pid) {
  // At most 200 polls 10 ms apart, so about 2 s. A stat file that cannot be opened or read counts
  // as a process that is gone.
  for (int i = 0; i < 200; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The line reads "pid (name) state ...", and the name may itself contain spaces and
    // parentheses, so the last ")" is the one to look for. In "42 (a) b) Z 1" it is the one after
    // b, and the state stands two characters further on.
    const size_t paren = line.rfind(')');
    if (paren != std::string::npos && line.substr(paren + 2, 1) == "Z") return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(RunChild, NothingTheChildStartedOutlivesTheRun) {
  // A grandchild that leaves the pipes alone survives neither a kill at the
  // deadline nor a normal exit of its parent.
  struct Case {
    // Sending the sleep's output to /dev/null keeps it off the pipes, so their closing says
    // nothing about it. `echo $!` prints its pid for the test to follow.
    const char* script;
    bool deadline;
  } cases[] = {
      {"sleep 30 >/dev/null 2>&1 & echo $!; exec sleep 30", true},
      {"sleep 30 >/dev/null 2>&1 & echo $!", false},
  };
  for (const Case& c : cases) {
    Context ctx = c.deadline ? Context::Background().WithTimeout(300ms) : Context::Background();
    CancelOnExit release(ctx);
    capBuffer out(1024);
    auto done = RunChild(ctx, sh(c.script), out, nullptr);
    ASSERT_TRUE(done.ok());
    // atoi yields 0 when there are no digits, which the next assertion rejects before the value is
    // used as a pid.
    const pid_t grandchild = std::atoi(out.Bytes().c_str());
    ASSERT_GT(grandchild, 0) << out.String();
    EXPECT_TRUE(endedSoon(grandchild)) << c.script;
  }
}

TEST(RunChild, ChildLeadsItsOwnProcessGroup) {
  capBuffer out(1024);
  // The "=" after each column name suppresses the header, leaving two numbers. Equal numbers mean
  // that the shell leads its group, and a group other than ours means that a kill aimed at it
  // spares the test program.
  auto done = RunChild(Context::Background(), sh("ps -o pid=,pgid= -p $$"), out, nullptr);
  ASSERT_TRUE(done.ok());
  int pid = 0, pgid = 0;
  ASSERT_EQ(std::sscanf(out.Bytes().c_str(), "%d %d", &pid, &pgid), 2) << out.String();
  EXPECT_EQ(pid, pgid);
  EXPECT_NE(pgid, getpgrp());
}

class LookPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tool = dir.Write("tool", "#!/bin/sh\n", 0755);
    dir.Write("data", "", 0644);
    mkdir((dir.path() + "/folder").c_str(), 0755);
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // With the temporary directory as working directory, "." and empty PATH entries resolve to the
    // place where "tool" lives.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  // Runs before `dir` is destroyed, so the process is not left standing in a removed directory.
  void TearDown() override { ASSERT_EQ(chdir(cwd), 0); }

  TempDir dir;
  std::string tool;
  char cwd[4096];
};

TEST_F(LookPathTest, SearchesPathLikeGo) {
  const std::string d = dir.path();
  // `want` holds either the path found or the error text. An empty PATH element, as in
  // ":/nonexistent", means the current directory, and a hit there is refused; a wholly empty PATH
  // finds nothing. In d + ":." the earlier entry wins. A name with a slash skips the search and
  // comes back unchanged.
  struct Row {
    std::string path_env;
    std::string name;
    std::string want;
  } rows[] = {
      {"/nonexistent:" + d, "tool", d + "/tool"},
      {"/nonexistent:" + d + "/", "tool", d + "/tool"},
      {"", "tool", "exec: \"tool\": executable file not found in $PATH"},
      {d, "data", "exec: \"data\": executable file not found in $PATH"},
      {d, "folder", "exec: \"folder\": executable file not found in $PATH"},
      {":/nonexistent", "tool",
       "exec: \"tool\": cannot run executable found relative to current directory"},
      {"/nonexistent:", "tool",
       "exec: \"tool\": cannot run executable found relative to current directory"},
      {".", "tool", "exec: \"tool\": cannot run executable found relative to current directory"},
      {d + ":.", "tool", d + "/tool"},
      {"", "./tool", "./tool"},
      {"", tool, tool},
      {"", "./data", "exec: \"./data\": permission denied"},
  };
  for (const Row& r : rows) {
    // Built anew for each row, so the real PATH is back before the next one.
    ScopedEnv env("PATH", r.path_env.c_str());
    Result<std::string> got = LookPath(r.name);
    EXPECT_EQ(got.ok() ? *got : got.error().message(), r.want)
        << "PATH=" << r.path_env << " name=" << r.name;
  }
  ScopedEnv unset("PATH", nullptr);
  EXPECT_EQ(LookPath("tool").error().message(),
            "exec: \"tool\": executable file not found in $PATH");
}

TEST(FullEnvironment, ListsTheServiceEnvironment) {
  // The value contains "=" itself, so the entry must keep everything after the first one.
  ScopedEnv env("BRINTEL_PROCESS_TEST", "a=b");
  auto all = FullEnvironment();
  EXPECT_NE(std::find(all.begin(), all.end(), "BRINTEL_PROCESS_TEST=a=b"), all.end());
}

}  // namespace
}  // namespace brintel::process

namespace brintel::process {
namespace {

// Once the service stops starting children, nothing starts: neither a run
// that comes later nor one whose starter was still deciding (it falls back
// to no spawn).
bool NothingStartsAfterStop() {
  TempDir dir;
  const std::string marker = dir.path() + "/ran";
  // The two flags form a handshake. `asked` tells the main thread that the run has reached its
  // starter, and `stopped` holds the starter there until the stop is in force.
  std::atomic<bool> asked{false}, stopped{false};
  ChildStarter undecided = [&](const Context&, const ChildSpec&, const std::string&, int, int,
                               int) -> std::unique_ptr<StartedChild> {
    asked = true;
    while (!stopped) std::this_thread::sleep_for(1ms);
    return nullptr;
  };
  // Written by the thread and read only after the join, so it needs no lock.
  Result<ChildOutcome> during = ErrCanceled;
  std::thread run([&] {
    capBuffer out(64), err(64);
    during = RunChild(Context::Background(), sh("touch " + marker), out, &err, undecided);
  });
  while (!asked) std::this_thread::sleep_for(1ms);
  StopStartingChildren();
  // Must follow the stop: released earlier, the starter could return null while children may still
  // be started, and the run might then go ahead.
  stopped = true;
  run.join();
  capBuffer out(64), err(64);
  Result<ChildOutcome> after = RunChild(Context::Background(), sh("touch " + marker), out, &err);
  KillRunningChildren();
  return !during.ok() && during.error().message() == "context canceled" && !after.ok() &&
         after.error().message() == "context canceled" && !std::filesystem::exists(marker) &&
         !hasUnreapedChild();
}

// The stop is for good: it is tried in a child process.
TEST(RunChildDeathTest, NothingStartsOnceStartingStopped) {
  // The threadsafe style starts the test binary afresh for the death test instead of continuing in
  // a forked copy, which suits a body that starts threads of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // _Exit carries the verdict out as the exit code without running static destructors or exit
  // handlers.
  EXPECT_EXIT(std::_Exit(NothingStartsAfterStop() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brintel::process
