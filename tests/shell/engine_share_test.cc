// The service's share as the program keeps it: told before any of the
// caller's SQL, never raised by the caller, lowered by the caller or by a
// new share that comes on its channel while a query runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "run_program.h"

namespace shell_test {
namespace {

// Runs the program as a child process with a resource share in its environment, and judges it by
// the settings it prints. The usual pattern is to pass kShare to RunDuckdb, put kAsk in the SQL,
// and compare the CSV output with kTold or with a lowered value. The last test also feeds new
// shares through a pipe while queries are held open. Each test works in its own temporary
// directory, where the database files, init script and FIFOs live.
const std::string kShare =
    "BRINTEL_ENGINE_SETTINGS=memory_limit=1GiB\nthreads=2\nmax_temp_directory_size=1GiB\n";
const std::string kAsk =
    "SELECT current_setting('memory_limit') AS m, current_setting('threads') AS t, "
    "current_setting('max_temp_directory_size') AS x";
// The CSV header comes from the aliases in kAsk, and the engine prints 1GiB back as "1.0 GiB".
const std::string kTold = "m,t,x\n1.0 GiB,2,1.0 GiB\n";

class EngineShare : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir(); }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string dir_;
};

// Each case tries a different route to a larger limit, and the answer must still be the share. The
// attempts are expected to succeed quietly: exit code 0 and no error, with the value held down.
TEST_F(EngineShare, EveryWayOfRaisingItFindsTheShareAgain) {
  const std::string init = WriteFile(dir_, "init.sql", "SET memory_limit='8GiB';\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {"told", {"-csv", "-c", kAsk}, ""},
      {"file database", {"db.duckdb", "-csv", "-c", kAsk}, ""},
      {"set", {"-csv", "-c", "SET memory_limit='8GiB'; SET threads=64; " + kAsk}, ""},
      {"set global and pragma",
       {"-csv", "-c",
        "SET GLOBAL memory_limit='8GiB'; PRAGMA threads=64; "
        "SET max_temp_directory_size='100GiB'; " +
            kAsk},
       ""},
      {"reset", {"-csv", "-c", "RESET memory_limit; RESET threads; " + kAsk}, ""},
      {"-cmd",
       {"-csv", "-cmd", "SET memory_limit='8GiB'", "-cmd", "SET threads=64", "-c", kAsk},
       ""},
      {"-init", {"-csv", "-init", init, "-c", kAsk}, ""},
      {"stdin", {"-csv"}, "SET threads = 64;\nSET memory_limit = '8GiB';\n" + kAsk + ";\n"},
      {".open", {"-csv"}, ".open other.duckdb\nSET threads=64;\n" + kAsk + ";\n"},
  };
  for (const Case& c : cases) {
    Outcome got = RunDuckdb(c.args, c.input, dir_, {kShare});
    EXPECT_EQ(got.out, kTold) << c.name;
    // Searches for "Error" rather than requiring empty stderr, so other messages there do not fail
    // a case.
    EXPECT_EQ(got.err.find("Error"), std::string::npos) << c.name << ": " << got.err;
    EXPECT_EQ(got.exit_code, 0) << c.name;
  }
}

TEST_F(EngineShare, TheCallerMayLowerItAndRaiseItAgainUpToTheShare) {
  const std::string ask =
      "SELECT current_setting('memory_limit') AS m, current_setting('threads') AS t";
  // The first step goes below the share and is kept. The second raises memory to 200MiB, still
  // under 1GiB, and leaves threads at 1. The third asks for 4GiB and gets 1.0 GiB, while threads=2
  // equals the share and is taken.
  Outcome got = RunDuckdb(
      {"-csv", "-c",
       "SET memory_limit='100MiB'; SET threads=1; " + ask + "; SET memory_limit='200MiB'; " + ask +
           "; SET memory_limit='4GiB'; SET threads=2; " + ask},
      "", dir_, {kShare});
  EXPECT_EQ(got.out, "m,t\n100.0 MiB,1\nm,t\n200.0 MiB,1\nm,t\n1.0 GiB,2\n");
  EXPECT_EQ(got.err, "");
}

TEST_F(EngineShare, StatementsThatLeaveTheSettingsAloneAnswerAsWithoutAShare) {
  // The transaction and connection ids are selected because they would differ if applying the
  // share used up visible transactions or connections.
  const std::vector<std::string> args = {
      "-csv", "-c",
      "SELECT 42 AS a, current_transaction_id() AS tx, current_connection_id() AS c; "
      "CREATE TABLE t AS SELECT range AS i FROM range(1000); SELECT sum(i) FROM t"};
  for (const std::vector<std::string>& where :
       {std::vector<std::string>{}, std::vector<std::string>{"f.duckdb"}}) {
    std::vector<std::string> full = where;
    full.insert(full.end(), args.begin(), args.end());
    Outcome plain = RunDuckdb(full, "", dir_);
    // Removes the database and its side files so that the second run also starts empty; otherwise
    // CREATE TABLE t would find the table already there.
    std::system(("rm -f " + dir_ + "/f.duckdb*").c_str());
    Outcome shared = RunDuckdb(full, "", dir_, {kShare});
    std::system(("rm -f " + dir_ + "/f.duckdb*").c_str());
    EXPECT_EQ(shared.out, plain.out);
    EXPECT_EQ(shared.err, plain.err);
  }
}

TEST_F(EngineShare, ANewShareOnTheChannelIsTakenWhileAQueryRuns) {
  int channel[2];
  // Close-on-exec keeps the test's own pipe ends from leaking into the program. The read end is
  // handed over explicitly through RunDuckdb, and BRINTEL_SHARE_FD names its number there.
  ASSERT_EQ(pipe2(channel, O_CLOEXEC), 0);
  // A gate per wait, so that each is opened by one reader only.
  auto gate = [&](int i) { return dir_ + "/gate" + std::to_string(i); };
  // Builds four asks with a gate read between each pair, so the settings are reported once before
  // any update and once after each gate opens.
  std::string sql = kAsk;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(mkfifo(gate(i).c_str(), 0600), 0);
    sql += "; SELECT content FROM read_text('" + gate(i) + "'); " + kAsk;
  }
  Outcome got;
  // RunDuckdb blocks until the program ends, so it runs on a thread while this one works the
  // gates. got must not be read before the join.
  std::thread run([&] {
    got = RunDuckdb({"-csv", "-c", sql}, "", dir_, {kShare, "BRINTEL_SHARE_FD=3"}, channel[0]);
  });
  // Sends `update` while the program's query waits at gate `i`, then lets
  // the query end.
  auto whileWaiting = [&](int i, std::string_view update) {
    // Opening blocks until the program reads the gate: its query is running.
    const int fd = open(gate(i).c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The update is written before the gate gets its text, so it is already in the pipe when the
    // query finishes. Closing the gate afterwards gives read_text its end of file.
    ASSERT_EQ(write(channel[1], update.data(), update.size()), ssize_t(update.size()));
    ASSERT_EQ(write(fd, "go", 2), 2);
    close(fd);
  };
  // The blank line ends an update. This one exceeds the share given at startup, showing that the
  // channel can raise the limit where the caller cannot.
  const std::string larger = "memory_limit=2GiB\nthreads=3\nmax_temp_directory_size=2GiB\n\n";
  whileWaiting(0, "memory_limit=512MiB\nthreads=1\nmax_temp_directory_size=512MiB\n\n");
  // Half an update is not taken; once whole, the larger share is.
  whileWaiting(1, std::string_view(larger).substr(0, 20));
  // The first 20 characters were the whole memory_limit line plus "th", so even a complete line
  // had to wait for the rest. The third answer therefore still shows 512.0 MiB, and the fourth
  // shows 2.0 GiB.
  whileWaiting(2, std::string_view(larger).substr(20));
  close(channel[1]);
  run.join();
  close(channel[0]);
  const std::string passed = "content\ngo\n";
  EXPECT_EQ(got.out, kTold + passed + "m,t,x\n512.0 MiB,1,512.0 MiB\n" + passed +
                         "m,t,x\n512.0 MiB,1,512.0 MiB\n" + passed + "m,t,x\n2.0 GiB,3,2.0 GiB\n");
  EXPECT_EQ(got.err, "");
}

}  // namespace
}  // namespace shell_test
