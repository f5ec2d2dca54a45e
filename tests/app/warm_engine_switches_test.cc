// The warm engine as operators run it: switched off or kept off huge pages,
// and following a change of the local time zone or of the resource limits
// as a spawned run does.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "service_fixture.h"
#include "testing/proc.h"

namespace brintel::testing {
namespace {

std::string PathWithBundledDuckdb() {
  const char* path = std::getenv("PATH");
  return std::string("PATH=") + BRINTEL_BIN_DIR + ":" + (path ? path : "/usr/bin:/bin");
}

// The one child of a service (its warm engine), once there is one.
pid_t OnlyChild(pid_t svc) {
  for (int i = 0; i < 3000; ++i) {
    std::set<pid_t> c = Children(svc);
    if (c.size() == 1) return *c.begin();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at) n++;
  return n;
}

std::string Ask(const std::string& socket, const std::string& method, const std::string& payload) {
  int fd = Dial(socket);
  if (fd < 0) return "no connection";
  std::string answer = Call(fd, method, payload).Payload;
  close(fd);
  return answer;
}

const std::string kQuick = R"({"database":":memory:","sql":"SELECT 42 AS a"})";

class Switches : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir(); }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string dir_;
};

TEST_F(Switches, WarmEngineOffSpawnsEveryCall) {
  ServiceProcess svc({"--socket", dir_ + "/s.sock"},
                     {PathWithBundledDuckdb(), "BRINTEL_WARM_ENGINE=off"});
  ASSERT_TRUE(svc.WaitForLog("listening on")) << svc.Stderr();
  EXPECT_NE(svc.Stderr().find("brintel: warm engine off (BRINTEL_WARM_ENGINE); every call spawns"),
            std::string::npos);
  EXPECT_EQ(Ask(dir_ + "/s.sock", "duckdb.query_json", kQuick), R"([{"a":42}])");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Children(svc.pid()).empty()) << "a warm engine runs";
  EXPECT_EQ(svc.Stderr().find("warm engine ready"), std::string::npos);
}

TEST_F(Switches, UnknownValueStopsTheStart) {
  for (const char* name : {"BRINTEL_WARM_ENGINE", "BRINTEL_HUGE_PAGES"}) {
    ServiceProcess svc({"--socket", dir_ + "/s.sock"},
                       {PathWithBundledDuckdb(), std::string(name) + "=maybe"});
    const int status = svc.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(
        svc.Stderr().find("brintel: " + std::string(name) + R"(: want on or off, got "maybe")"),
        std::string::npos)
        << svc.Stderr();
  }
}

// Bytes of the engine library's code that a process maps from the file.
size_t EngineCodeFromFile(pid_t pid) {
  std::istringstream maps(ReadProcFile("/proc/" + std::to_string(pid) + "/maps"));
  size_t bytes = 0;
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(" r-xp ") == std::string::npos || !line.ends_with("/libduckdb.so")) continue;
    unsigned long start = 0, end = 0;
    std::sscanf(line.c_str(), "%lx-%lx", &start, &end);
    bytes += end - start;
  }
  return bytes;
}

TEST_F(Switches, HugePagesOffKeepsTheEngineCodeMappedFromItsFile) {
  size_t from_file[2] = {0, 0};
  for (int off = 0; off < 2; ++off) {
    const std::string sock = dir_ + "/s" + std::to_string(off) + ".sock";
    ServiceProcess svc({"--socket", sock},
                       {PathWithBundledDuckdb(), off ? "BRINTEL_HUGE_PAGES=off" : "BRINTEL_X=1"});
    ASSERT_TRUE(svc.WaitForLog("warm engine ready", std::chrono::seconds(60))) << svc.Stderr();
    const pid_t engine = OnlyChild(svc.pid());
    ASSERT_NE(engine, 0);
    from_file[off] = EngineCodeFromFile(engine);
    EXPECT_EQ(Ask(sock, "duckdb.query_json", kQuick), R"([{"a":42}])");
  }
  EXPECT_GT(from_file[1], size_t{16} << 20) << "the engine's code, mapped as the loader maps it";
  const std::string thp = ReadProcFile("/sys/kernel/mm/transparent_hugepage/enabled");
  if (thp.find("[never]") != std::string::npos || thp.empty()) {
    GTEST_SKIP() << "no transparent huge pages here: nothing is moved either way";
  }
  EXPECT_LT(from_file[0], from_file[1]) << "moved onto huge pages by default";
}

// The soft and hard limit on open files of process `pid`, as "SOFT:HARD".
std::string FilesLimit(pid_t pid) {
  std::istringstream limits(ReadProcFile("/proc/" + std::to_string(pid) + "/limits"));
  std::string line, soft, hard;
  while (std::getline(limits, line) && line.rfind("Max open files", 0) != 0) {
  }
  std::istringstream(line.substr(std::strlen("Max open files"))) >> soft >> hard;
  return soft + ":" + hard;
}

// A warm engine whose hard limit is below the service's cannot hand the
// service's on to a worker (raising a hard limit takes a privilege): it is
// replaced by one that has the service's, and calls are answered meanwhile.
// Raising the service's limit takes that privilege too, so here the
// engine's is lowered from outside.
TEST_F(Switches, EngineWithAHardLimitBelowTheServicesIsReplaced) {
  const std::string sock = dir_ + "/s.sock";
  ServiceProcess svc({"--socket", sock}, {PathWithBundledDuckdb()});
  ASSERT_TRUE(svc.WaitForLog("warm engine ready", std::chrono::seconds(60))) << svc.Stderr();
  const pid_t first = OnlyChild(svc.pid());
  ASSERT_NE(first, 0);
  const std::string service_limit = FilesLimit(svc.pid());
  ASSERT_EQ(FilesLimit(first), service_limit);

  rlimit files{};
  ASSERT_EQ(prlimit(first, RLIMIT_NOFILE, nullptr, &files), 0);
  const rlimit lower{files.rlim_cur - 1, files.rlim_cur - 1};
  ASSERT_EQ(prlimit(first, RLIMIT_NOFILE, &lower, nullptr), 0);
  EXPECT_EQ(Ask(sock, "duckdb.query_json", kQuick), R"([{"a":42}])");
  for (int i = 0; i < 6000 && Count(svc.Stderr(), "warm engine ready") < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(svc.Stderr().find("warm engine (pid " + std::to_string(first) +
                              ") has a hard limit below the service's; starting another"),
            std::string::npos)
      << svc.Stderr();
  ASSERT_EQ(Count(svc.Stderr(), "warm engine ready"), 2) << svc.Stderr();
  pid_t second = 0;
  for (int i = 0; i < 3000 && (second == 0 || second == first); ++i) {
    std::set<pid_t> c = Children(svc.pid());
    second = c.size() == 1 ? *c.begin() : 0;
    if (second == 0 || second == first) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(second, first) << "the engine with the lower limit still runs";
  EXPECT_EQ(FilesLimit(second), service_limit);
  EXPECT_EQ(Ask(sock, "duckdb.query_json", kQuick), R"([{"a":42}])");
}

// The local time zone changes under two services, one answering from its
// warm engine, one spawning: both answer with the new zone. Each runs in a
// mount namespace of its own, with a copy of /etc in place of /etc.
TEST_F(Switches, LocalTimeZoneChangeIsSeenAsASpawnedRunSeesIt) {
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0 ||
      access("/usr/share/zoneinfo/Asia/Tokyo", R_OK) != 0) {
    GTEST_SKIP() << "needs root, unshare and the time zone data";
  }
  const std::string etc = dir_ + "/etc";
  ASSERT_EQ(std::system(("cp -a /etc " + etc).c_str()), 0);
  ASSERT_EQ(std::system(("ln -sfn /usr/share/zoneinfo/Etc/UTC " + etc + "/localtime").c_str()), 0);
  const std::vector<std::string> in_namespace = {"/usr/bin/unshare",
                                                 "--mount",
                                                 "--propagation",
                                                 "private",
                                                 "/bin/sh",
                                                 "-c",
                                                 "mount --bind " + etc + " /etc && exec \"$@\"",
                                                 "sh"};
  ServiceProcess warm({"--socket", dir_ + "/w.sock"}, {PathWithBundledDuckdb()}, in_namespace);
  ServiceProcess spawn({"--socket", dir_ + "/p.sock"},
                       {PathWithBundledDuckdb(), "BRINTEL_WARM_ENGINE=off"}, in_namespace);
  ASSERT_TRUE(warm.WaitForLog("warm engine ready", std::chrono::seconds(60))) << warm.Stderr();
  ASSERT_TRUE(spawn.WaitForLog("listening on")) << spawn.Stderr();
  const std::string zone =
      R"({"database":":memory:","sql":"SELECT current_setting('TimeZone') AS tz"})";
  EXPECT_EQ(Ask(dir_ + "/p.sock", "duckdb.query_json", zone), R"([{"tz":"Etc/UTC"}])");
  EXPECT_EQ(Ask(dir_ + "/w.sock", "duckdb.query_json", zone), R"([{"tz":"Etc/UTC"}])");

  ASSERT_EQ(std::system(("ln -sfn /usr/share/zoneinfo/Asia/Tokyo " + etc + "/localtime").c_str()),
            0);
  EXPECT_EQ(Ask(dir_ + "/p.sock", "duckdb.query_json", zone), R"([{"tz":"Asia/Tokyo"}])");
  EXPECT_EQ(Ask(dir_ + "/w.sock", "duckdb.query_json", zone), R"([{"tz":"Asia/Tokyo"}])");
  // The engine that started before the change is replaced; its successor
  // answers with the new zone too.
  for (int i = 0; i < 6000 && Count(warm.Stderr(), "warm engine ready") < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(warm.Stderr().find("started before the local time zone changed; starting another"),
            std::string::npos)
      << warm.Stderr();
  EXPECT_EQ(Count(warm.Stderr(), "warm engine ready"), 2) << warm.Stderr();
  EXPECT_EQ(Ask(dir_ + "/w.sock", "duckdb.query_json", zone), R"([{"tz":"Asia/Tokyo"}])");
}

}  // namespace
}  // namespace brintel::testing
