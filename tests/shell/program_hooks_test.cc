// RunProgram called in-process with a database opened beforehand, as a
// pre-started worker calls it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "commands/program.h"
#include "run_program.h"

namespace shell_test {
namespace {

// A single-threaded database with a marker table, so that a run shows
// whether it used it.
duckdb_database OpenSingleThreaded() {
  duckdb_config config = nullptr;
  duckdb_create_config(&config);
  duckdb_set_config(config, "threads", "1");
  duckdb_database db = nullptr;
  char* error = nullptr;
  duckdb_open_ext(nullptr, &db, config, &error);
  duckdb_destroy_config(&config);
  duckdb_free(error);
  duckdb_connection conn = nullptr;
  duckdb_connect(db, &conn);
  duckdb_query(conn, "CREATE TABLE preopened_marker(x INT)", nullptr);
  duckdb_disconnect(&conn);
  return db;
}

// Runs RunProgram in a child whose standard output goes to a file.
Outcome RunInChild(std::vector<std::string> args, const std::string& dir) {
  std::string out_path = dir + "/.hooks_out";
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    if (chdir(dir.c_str()) != 0) _exit(99);
    args.insert(args.begin(), "duckdb");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    shell::ProgramHooks hooks;
    hooks.preopened = OpenSingleThreaded();
    _exit(shell::RunProgram(static_cast<int>(args.size()), argv.data(), hooks));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome outcome;
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = ReadFile(out_path);
  return outcome;
}

TEST(ProgramHooks, PreopenedDatabaseServesOnlyPlainInMemoryRuns) {
  std::string dir = MakeTempDir();
  // The in-memory default takes the pre-opened database, with the thread
  // count a freshly opened one has.
  Outcome used = RunInChild({"-csv", "-noheader", "-c",
                             "SELECT count(*), current_setting('threads') FROM preopened_marker"},
                            dir);
  EXPECT_EQ(used.exit_code, 0);
  // A database file is opened as usual (and the pre-opened one closed).
  Outcome file = RunInChild(
      {"x.db", "-csv", "-noheader", "-c", "SELECT current_database(), current_setting('threads')"},
      dir);
  EXPECT_EQ(file.exit_code, 0);
  ASSERT_TRUE(file.out.starts_with("x,")) << file.out;
  const std::string threads = file.out.substr(2);
  EXPECT_EQ(used.out, "0," + threads);
}

}  // namespace
}  // namespace shell_test
