// The warm engine moves the engine library's code onto huge pages: the
// code must stay byte for byte what it was, and keep running.
#include "warm/huge_code_pages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_api.h"

namespace shell_test {
namespace {

struct Mapping {
  uintptr_t start, end;
  std::string perms, path;
};

std::vector<Mapping> Mappings() {
  std::vector<Mapping> out;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    uintptr_t start = 0, end = 0;
    char perms[5] = {};
    int path_at = 0;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s %*s %*s %*s %n", &start, &end,
                    perms, &path_at) < 3) {
      continue;
    }
    out.push_back({start, end, perms, path_at > 0 ? line.substr(path_at) : ""});
  }
  return out;
}

// The read-only mappings of the engine library, with the bytes they hold.
std::vector<std::pair<Mapping, std::string>> EngineCode() {
  std::vector<std::pair<Mapping, std::string>> code;
  for (const Mapping& m : Mappings()) {
    if (m.path.find("libduckdb") == std::string::npos || m.perms[1] != '-') continue;
    code.emplace_back(m, std::string(reinterpret_cast<const char*>(m.start), m.end - m.start));
  }
  return code;
}

bool HugePagesOffered() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(in, modes);
  return !modes.empty() && modes.find("[never]") == std::string::npos;
}

// The answer of SELECT 42 on a fresh in-memory engine, or -1.
int64_t AskEngine() {
  duckdb_database db = nullptr;
  duckdb_connection conn = nullptr;
  duckdb_result result;
  std::memset(&result, 0, sizeof result);
  int64_t answer = -1;
  if (duckdb_open_ext(nullptr, &db, nullptr, nullptr) == DuckDBSuccess &&
      duckdb_connect(db, &conn) == DuckDBSuccess &&
      duckdb_query(conn, "SELECT 42::BIGINT", &result) == DuckDBSuccess) {
    if (duckdb_data_chunk chunk = duckdb_fetch_chunk(result)) {
      if (duckdb_data_chunk_get_size(chunk) == 1) {
        std::memcpy(&answer, duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk, 0)),
                    sizeof answer);
      }
      duckdb_destroy_data_chunk(&chunk);
    }
  }
  duckdb_destroy_result(&result);
  if (conn) duckdb_disconnect(&conn);
  if (db) duckdb_close(&db);
  return answer;
}

// Runs the move in a child (it changes the whole process) and returns what
// went wrong there, or "".
std::string MoveInChild() {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return "pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    std::string problem;
    if (AskEngine() != 42) problem = "engine unusable before the move";
    const auto before = EngineCode();
    if (before.empty()) problem = "no engine mappings found";
    shell::MoveCodeToHugePages();
    // Every byte the library had is still at its address.
    for (const auto& [m, bytes] : before) {
      if (std::string_view(reinterpret_cast<const char*>(m.start), bytes.size()) != bytes) {
        problem = "bytes changed in " + m.perms + " " + m.path;
      }
    }
    if (problem.empty() && AskEngine() != 42) problem = "engine unusable after the move";
    if (problem.empty() && HugePagesOffered()) {
      // Moved ranges show as anonymous mappings with the same permissions.
      bool moved = false;
      for (const Mapping& m : Mappings()) {
        moved |= m.path.empty() && m.perms == "r-xp" && m.end - m.start >= (2u << 20);
      }
      if (!moved) problem = "no code was moved although huge pages are offered";
    }
    if (write(report[1], problem.data(), problem.size()) < 0) _exit(2);
    _exit(0);
  }
  close(report[1]);
  std::string problem;
  char buf[512];
  for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) problem.append(buf, n);
  close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    problem += " (child ended with status " + std::to_string(status) + ")";
  }
  return problem;
}

TEST(HugeCodePages, CodeKeepsItsBytesAndRuns) { EXPECT_EQ(MoveInChild(), ""); }

}  // namespace
}  // namespace shell_test
