// Every method through the socket, answered by the bundled duckdb program.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "base/json.h"
#include "service_fixture.h"
#include "testing/proc.h"

namespace brintel::testing {
namespace {

std::string PathWithBundledDuckdb() {
  const char* path = std::getenv("PATH");
  return std::string("PATH=") + BRINTEL_BIN_DIR + ":" + (path ? path : "/usr/bin:/bin");
}

// The result object's members, by name.
std::map<std::string, std::string> ResultObject(const std::string& payload) {
  std::map<std::string, std::string> out;
  auto members = json::DecodeObject(payload);
  EXPECT_TRUE(members.ok()) << payload;
  if (!members.ok()) return out;
  std::string names;
  for (const auto& m : members.value()) {
    names += m.name + ",";
    auto s = json::DecodeString(m.raw);
    out[m.name] = s.ok() ? *s : std::string(m.raw);
  }
  EXPECT_EQ(names, "exit,stderr,stdout,truncated,") << payload;
  return out;
}

bool Gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content;
  std::getline(stat, content);
  // Gone, or a zombie waiting for its new parent to reap it.
  return content.empty() || content.find(") Z ") != std::string::npos;
}

// How the service runs the bundled program: from its warm engine (a resident
// copy that forks a worker per call), or by spawning it for every call. The
// second is what any program gets that does not answer as a warm engine; a
// wrapper that hides the warm engine's channel from the program makes ours
// such a program.
enum class Engine { kWarm, kSpawn };

std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::kWarm ? "Warm" : "Spawn";
}

// A service per way, started when a test first needs it.
struct RunningService {
  std::string dir;
  ServiceProcess* svc = nullptr;
  pid_t zygote = 0;  // the warm engine, a child of the service
};

std::string PathWithSpawnOnlyDuckdb(const std::string& dir) {
  const std::string bin = dir + "/bin";
  mkdir(bin.c_str(), 0755);
  // The program is run as "duckdb", the name the service runs it by.
  std::ofstream(bin + "/duckdb") << "#!/bin/bash\nunset BRINTEL_ZYGOTE_FD\nexec -a duckdb "
                                 << BRINTEL_BIN_DIR << "/duckdb \"$@\"\n";
  chmod((bin + "/duckdb").c_str(), 0755);
  const char* path = std::getenv("PATH");
  return "PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin");
}

// Waits until the service's children settle to what an idle service has:
// the warm engine alone, or nothing.
std::set<pid_t> IdleChildren(pid_t svc, size_t want) {
  std::set<pid_t> children = Children(svc);
  for (int i = 0; i < 3000 && children.size() != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    children = Children(svc);
  }
  return children;
}

RunningService services[2];

RunningService& ServiceFor(Engine engine) {
  RunningService& s = services[static_cast<int>(engine)];
  if (s.svc) return s;
  s.dir = MakeTempDir();
  // The temporary-space budget is named: its default follows the disk's
  // free space, which moves between the two services' start-ups.
  s.svc = new ServiceProcess(
      {"--socket", s.dir + "/s.sock"},
      {engine == Engine::kWarm ? PathWithBundledDuckdb() : PathWithSpawnOnlyDuckdb(s.dir),
       "BRINTEL_TEMP_SPACE=8GiB"});
  EXPECT_TRUE(s.svc->WaitForLog("listening on")) << s.svc->Stderr();
  // Ready, or given up on (the wrapper answers as any program would).
  EXPECT_TRUE(s.svc->WaitForLog(engine == Engine::kWarm ? "warm engine ready" : "no warm engine",
                                std::chrono::seconds(60)))
      << s.svc->Stderr();
  std::set<pid_t> idle = IdleChildren(s.svc->pid(), engine == Engine::kWarm ? 1 : 0);
  if (engine == Engine::kWarm) {
    EXPECT_EQ(idle.size(), 1u) << "the warm engine should be running";
    if (!idle.empty()) s.zygote = *idle.begin();
  }
  return s;
}

void StopServices() {
  for (RunningService& s : services) {
    if (!s.svc) continue;
    delete s.svc;
    s.svc = nullptr;
    std::system(("rm -rf " + s.dir).c_str());
  }
}

// Whatever a test leaves running stops with the test program: a service
// outliving it would hold the test runner's output pipe open.
class StopServicesAtExit : public ::testing::Environment {
  void TearDown() override { StopServices(); }
};
[[maybe_unused]] const ::testing::Environment* const kStopServicesAtExit =
    ::testing::AddGlobalTestEnvironment(new StopServicesAtExit);

class Methods : public ::testing::TestWithParam<Engine> {
 protected:
  static void TearDownTestSuite() { StopServices(); }
  void SetUp() override {
    service_ = &ServiceFor(GetParam());
    dir_ = &service_->dir;
    svc_ = service_->svc;
    fd_ = Dial(*dir_ + "/s.sock");
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { close(fd_); }

  ipc::Envelope Ask(const std::string& method, const std::string& payload = "") {
    return Call(fd_, method, payload, "r-" + method);
  }

  // The processes running calls right now: the warm engine's workers, or
  // the service's spawned children.
  std::set<pid_t> CallProcesses() const {
    return service_->zygote ? Children(service_->zygote) : Children(svc_->pid());
  }

  RunningService* service_ = nullptr;
  const std::string* dir_ = nullptr;
  ServiceProcess* svc_ = nullptr;
  int fd_ = -1;
};

INSTANTIATE_TEST_SUITE_P(BothWays, Methods, ::testing::Values(Engine::kWarm, Engine::kSpawn),
                         EngineName);

TEST_P(Methods, QueriesInEveryShape) {
  const std::string sql = R"({"database":":memory:","sql":"SELECT 42 AS answer, 'x' AS s"})";
  auto json_answer = Ask("duckdb.query_json", sql);
  ASSERT_EQ(json_answer.Type, "reply") << json_answer.Error;
  EXPECT_EQ(json_answer.ReqID, "r-duckdb.query_json");
  EXPECT_EQ(json_answer.Payload, R"([{"answer":42,"s":"x"}])");

  struct Case {
    std::string method;
    std::string stdout_has;
  } cases[] = {
      {"duckdb.query", "│ answer │"},
      {"duckdb.query_csv", "answer,s\n42,x"},
      {"duckdb.query_markdown", "| answer | s |\n|-------:|---|\n| 42     | x |"},
  };
  for (const auto& c : cases) {
    auto answer = Ask(c.method, sql);
    ASSERT_EQ(answer.Type, "reply") << c.method << ": " << answer.Error;
    auto result = ResultObject(answer.Payload);
    EXPECT_EQ(result["exit"], "0") << c.method;
    EXPECT_EQ(result["stderr"], "") << c.method;
    EXPECT_EQ(result["truncated"], "false") << c.method;
    EXPECT_NE(result["stdout"].find(c.stdout_has), std::string::npos) << result["stdout"];
  }
}

TEST_P(Methods, FileTablesAndSchemaOnADatabaseFile) {
  const std::string db = *dir_ + "/demo.duckdb";
  const std::string script = *dir_ + "/setup.sql";
  std::ofstream(script) << "CREATE TABLE sales(region VARCHAR, amount INTEGER);\n"
                           "INSERT INTO sales VALUES ('north', 5), ('south', 7);\n"
                           "CREATE VIEW totals AS SELECT sum(amount) AS total FROM sales;\n";
  auto file = Ask("duckdb.file", R"({"database":")" + db + R"(","file":")" + script + R"("})");
  ASSERT_EQ(file.Type, "reply") << file.Error;
  EXPECT_EQ(ResultObject(file.Payload)["exit"], "0") << file.Payload;

  auto tables = ResultObject(Ask("duckdb.tables", R"({"database":")" + db + R"("})").Payload);
  EXPECT_EQ(tables["exit"], "0");
  EXPECT_NE(tables["stdout"].find("sales"), std::string::npos) << tables["stdout"];
  EXPECT_NE(tables["stdout"].find("totals"), std::string::npos) << tables["stdout"];

  auto schema = ResultObject(Ask("duckdb.schema", R"({"database":")" + db + R"("})").Payload);
  EXPECT_EQ(schema["exit"], "0");
  EXPECT_NE(schema["stdout"].find("CREATE TABLE sales"), std::string::npos) << schema["stdout"];
  EXPECT_NE(schema["stdout"].find("CREATE VIEW totals"), std::string::npos) << schema["stdout"];

  auto sum =
      Ask("duckdb.query_json", R"({"database":")" + db + R"(","sql":"SELECT total FROM totals"})");
  // A sum of integers is a HUGEINT, which JSON carries as a string.
  EXPECT_EQ(sum.Payload, R"([{"total":"12"}])");
}

TEST_P(Methods, ExecWithArgumentsAndStdin) {
  auto line = ResultObject(
      Ask("duckdb.exec", R"({"args":[":memory:","-line","-c","SELECT 1 AS x"]})").Payload);
  EXPECT_EQ(line["exit"], "0");
  EXPECT_EQ(line["stdout"], "x = 1");

  auto session = Ask(
      "duckdb.exec",
      R"({"args":[":memory:","-json"],"stdin":"CREATE TABLE t(x int);\nINSERT INTO t VALUES (1),(2);\nSELECT sum(x) AS s FROM t;"})");
  EXPECT_EQ(session.Payload, R"([{"s":"3"}])");

  auto bad = Ask("duckdb.exec", R"({"args":[":memory:",1]})");
  EXPECT_EQ(bad.Type, "err");
  EXPECT_EQ(bad.Error.rfind(R"(passthrough payload must be {"args":[...],"stdin"?:"..."}: )", 0),
            0u)
      << bad.Error;
}

TEST_P(Methods, VersionCliHelpAndHelp) {
  auto version = ResultObject(Ask("duckdb.version").Payload);
  EXPECT_EQ(version["stdout"], BRINTEL_DUCKDB_VERSION_LINE);
  auto help = ResultObject(Ask("duckdb.cli_help", "null").Payload);
  EXPECT_EQ(help["exit"], "0");
  EXPECT_NE(help["stdout"].find("OPTIONS:"), std::string::npos);
  EXPECT_NE(help["stdout"].find("-json"), std::string::npos);
  auto catalogue = Ask("duckdb.help");
  EXPECT_EQ(catalogue.Type, "reply");
  EXPECT_EQ(catalogue.Payload.rfind(R"({"app":"io.vantle.duckdb","version":"unknown",)", 0), 0u);
}

TEST_P(Methods, FailuresAreAnswersAndTheConnectionGoesOn) {
  struct Case {
    std::string method, payload, error;
  } errors[] = {
      {"duckdb.query", R"({"database":":memory:"})", "backend: missing required param(s): sql"},
      {"duckdb.query", "{}", "backend: missing required param(s): database"},
      {"duckdb.query", "null", "backend: missing required param(s): database"},
      {"duckdb.query_json", "[1]", "payload must be a JSON object: "},
      {"duckdb.file", R"("x")", "payload must be a JSON object: "},
  };
  for (const auto& c : errors) {
    auto answer = Ask(c.method, c.payload);
    EXPECT_EQ(answer.Type, "err") << c.payload;
    EXPECT_EQ(answer.Error.rfind(c.error, 0), 0u) << answer.Error;
  }
  auto sql_error = ResultObject(
      Ask("duckdb.query", R"({"database":":memory:","sql":"SELECT * FROM missing_table"})")
          .Payload);
  EXPECT_EQ(sql_error["exit"], "1");
  EXPECT_NE(sql_error["stderr"].find("missing_table"), std::string::npos) << sql_error["stderr"];
}

TEST_P(Methods, NulByteInAnArgumentRunsNothing) {
  // Cut at the NUL, the statement would delete every row.
  const std::string db = *dir_ + "/nul.duckdb";
  auto setup =
      Ask("duckdb.query", R"({"database":")" + db +
                              R"j(","sql":"CREATE TABLE t AS SELECT * FROM range(3) r(id)"})j");
  ASSERT_EQ(setup.Type, "reply") << setup.Error;
  struct Case {
    std::string method, payload;
  } cases[] = {
      {"duckdb.query", R"({"database":")" + db + R"(","sql":"DELETE FROM t\u0000 WHERE id = 1"})"},
      {"duckdb.exec", R"({"args":[")" + db + R"(","-c","DELETE FROM t\u0000 WHERE id = 1"]})"},
  };
  for (const Case& c : cases) {
    auto answer = Ask(c.method, c.payload);
    EXPECT_EQ(answer.Type, "err") << c.method;
    EXPECT_EQ(answer.Error.rfind("backend: duckdb: fork/exec ", 0), 0u) << answer.Error;
    EXPECT_NE(answer.Error.find("/duckdb: invalid argument: "), std::string::npos) << answer.Error;
  }
  auto count = Ask("duckdb.query_json",
                   R"({"database":")" + db + R"(","sql":"SELECT count(*) AS n FROM t"})");
  EXPECT_EQ(count.Payload, R"([{"n":3}])");
}

TEST_P(Methods, CallerThatHangsUpHasItsChildKilled) {
  int caller = Dial(*dir_ + "/s.sock");
  ASSERT_GE(caller, 0);
  ipc::Envelope slow{
      "req",
      "gone",
      "duckdb.query",
      "",
      0,
      R"({"database":":memory:","sql":"SELECT count(*) FROM range(100000000000) t(i) WHERE i % 7 = 3"})",
      ""};
  ASSERT_FALSE(ipc::WriteFrame(caller, slow));
  std::set<pid_t> children;
  for (int i = 0; i < 500 && children.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    children = CallProcesses();
  }
  ASSERT_EQ(children.size(), 1u) << "the query's child should be running";
  close(caller);
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    gone = Gone(*children.begin());
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the child of a vanished caller still runs";
}

// The service's descriptor count once earlier connections have been closed.
int SettledFds(pid_t pid) {
  int last = -1, now = CountFds(pid);
  while (now != last) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    last = now;
    now = CountFds(pid);
  }
  return now;
}

TEST_P(Methods, ManyRequestsLeaveNoDescriptorsOrChildrenBehind) {
  // Idle with this test's connection: a connection counts once the service
  // has accepted it, which a loaded machine may put off past the settling
  // time, so it is asked something first.
  ASSERT_EQ(Ask("duckdb.help", "{}").Type, "reply");
  const int idle = SettledFds(svc_->pid());
  for (int i = 0; i < 1000; ++i) {
    // Mostly cheap calls; every tenth runs the program.
    auto answer = i % 10 == 0 ? Ask("duckdb.version") : Ask("duckdb.help", "{}");
    ASSERT_EQ(answer.Type, "reply") << i;
  }
  EXPECT_EQ(SettledFds(svc_->pid()), idle);
  EXPECT_TRUE(CallProcesses().empty());
  if (service_->zygote) {
    EXPECT_EQ(Children(svc_->pid()), std::set<pid_t>{service_->zygote});
  }
}

TEST_P(Methods, NothingOfOneCallIsSeenByTheNext) {
  const std::string first = R"({"args":[":memory:","-json","-c",)"
                            R"("CREATE TABLE t AS SELECT 1 AS x; CREATE TEMP TABLE tt(y INT); )"
                            R"(SET threads = 1; ATTACH ':memory:' AS other; )"
                            R"(SELECT random() AS r, gen_random_uuid()::VARCHAR AS u"]})";
  const std::string second =
      R"({"args":[":memory:","-json","-c",)"
      R"("SELECT (SELECT count(*) FROM duckdb_tables()) AS tables, )"
      R"((SELECT count(*) FROM duckdb_databases() WHERE database_name = 'other') AS dbs, )"
      R"(current_setting('threads') = (SELECT current_setting('threads')) AS same, )"
      R"(random() AS r, gen_random_uuid()::VARCHAR AS u"]})";
  auto a = Ask("duckdb.exec", first);
  auto b = Ask("duckdb.exec", first);
  ASSERT_EQ(a.Payload.substr(0, 8), R"([{"r":0.)") << a.Payload;
  EXPECT_NE(a.Payload, b.Payload) << "random state shared between calls";
  auto after = Ask("duckdb.exec", second);
  EXPECT_NE(after.Payload.find(R"("tables":0,"dbs":0,"same":true)"), std::string::npos)
      << after.Payload;
}

// A call whose data outgrew memory removes its temporary files as it ends,
// also when the warm engine would otherwise skip the teardown.
TEST_P(Methods, SpilledTemporaryFilesAreRemoved) {
  const std::string spill = *dir_ + "/spill";
  auto answer =
      Ask("duckdb.exec",
          R"({"args":[":memory:","-csv","-c",)"
          R"("SET temp_directory = ')" +
              spill +
              R"('; SET memory_limit = '20MB'; )"
              R"j(CREATE TABLE t AS SELECT range AS i, hash(range) AS h FROM range(6000000); )j"
              R"j(SELECT count(*) > 0 AS spilled FROM duckdb_temporary_files()"]})j");
  EXPECT_EQ(answer.Payload, R"({"exit":0,"stderr":"","stdout":"spilled\ntrue","truncated":false})");
  EXPECT_FALSE(std::filesystem::exists(spill)) << "temporary files left behind";
}

// A database file attached by a run on an in-memory database is closed as
// the program closes it at its end: checkpointed, no write-ahead log left,
// the file alone holds the data.
TEST_P(Methods, AttachedDatabaseFileIsCheckpointedAtTheEnd) {
  const std::string db = *dir_ + "/attached.db";
  auto answer = Ask("duckdb.exec",
                    R"({"args":[":memory:","-c","ATTACH ')" + db +
                        R"j(' AS a; CREATE TABLE a.t AS SELECT range i FROM range(100000);"]})j");
  EXPECT_EQ(answer.Payload, R"({"exit":0,"stderr":"","stdout":"","truncated":false})");
  EXPECT_TRUE(std::filesystem::exists(db));
  EXPECT_FALSE(std::filesystem::exists(db + ".wal")) << "the attached file was not checkpointed";
  const std::string copy = *dir_ + "/attached-copy.db";
  std::filesystem::copy_file(db, copy, std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(Ask("duckdb.query_json",
                R"({"database":")" + copy + R"(","sql":"SELECT count(*) AS n FROM t"})")
                .Payload,
            R"([{"n":100000}])");
  std::filesystem::remove(db);
  std::filesystem::remove(copy);
}

// What exec refuses is refused either way, with the spawn's own message:
// one argument longer than the kernel takes, or all of them beyond what
// the service's stack limit leaves for them.
TEST_P(Methods, ArgumentsExecWouldRefuseAreRefusedAsASpawnRefusesThem) {
  // An argument of 131,071 bytes and its NUL is the most exec takes.
  auto exec = [&](const std::vector<std::string>& sql) {
    std::string args = R"({"args":[":memory:","-csv")";
    for (const std::string& s : sql) args += R"(,"-c",")" + s + "\"";
    return Ask("duckdb.exec", args + "]}");
  };
  auto sized = [](size_t bytes) {
    const std::string head = "SELECT length('", tail = "') AS n";
    return head + std::string(bytes - head.size() - tail.size(), 'a') + tail;
  };
  EXPECT_EQ(exec({sized(131071)}).Payload,
            R"({"exit":0,"stderr":"","stdout":"n\n131049","truncated":false})");
  for (size_t bytes : {size_t{131072}, size_t{140000}}) {
    auto refused = exec({sized(bytes)});
    EXPECT_EQ(refused.Type, "err");
    EXPECT_EQ(refused.Error.rfind("backend: duckdb: fork/exec /", 0), 0u) << refused.Error;
    EXPECT_TRUE(refused.Error.ends_with("/duckdb: argument list too long: ")) << refused.Error;
  }
  // With a 1 MiB stack limit exec takes 256 KiB of arguments in all.
  const std::vector<std::string> three(3, "SELECT 1 AS x -- " + std::string(100000, 'a'));
  EXPECT_EQ(exec(three).Payload,
            R"({"exit":0,"stderr":"","stdout":"x\n1\nx\n1\nx\n1","truncated":false})");
  rlimit old{};
  ASSERT_EQ(prlimit(svc_->pid(), RLIMIT_STACK, nullptr, &old), 0);
  const rlimit small{rlim_t{1} << 20, old.rlim_max};
  ASSERT_EQ(prlimit(svc_->pid(), RLIMIT_STACK, &small, nullptr), 0);
  auto refused = exec(three);
  ASSERT_EQ(prlimit(svc_->pid(), RLIMIT_STACK, &old, nullptr), 0);
  EXPECT_TRUE(refused.Error.ends_with("/duckdb: argument list too long: ")) << refused.Error;
}

// The line of a /proc/PID/limits text that names `resource`.
std::string LimitLine(const std::string& limits, const std::string& resource) {
  const size_t at = limits.find(resource);
  return at == std::string::npos ? "" : limits.substr(at, limits.find('\n', at) - at);
}

// A call runs under the service's resource limits as they are when it
// starts, not as they were when the service (or its warm engine) started.
TEST_P(Methods, CallRunsUnderTheServicesResourceLimitsOfTheMoment) {
  rlimit files{}, size{};
  ASSERT_EQ(prlimit(svc_->pid(), RLIMIT_NOFILE, nullptr, &files), 0);
  ASSERT_EQ(prlimit(svc_->pid(), RLIMIT_FSIZE, nullptr, &size), 0);
  const rlimit fewer{std::min<rlim_t>(files.rlim_cur, 1001) - 1, files.rlim_max};
  const rlimit smaller{std::min<rlim_t>(size.rlim_cur, rlim_t{1} << 40) - 1, size.rlim_max};
  ASSERT_EQ(prlimit(svc_->pid(), RLIMIT_NOFILE, &fewer, nullptr), 0);
  ASSERT_EQ(prlimit(svc_->pid(), RLIMIT_FSIZE, &smaller, nullptr), 0);
  const std::string wanted = ReadProcFile("/proc/" + std::to_string(svc_->pid()) + "/limits");

  int caller = Dial(*dir_ + "/s.sock");
  ASSERT_GE(caller, 0);
  ASSERT_FALSE(ipc::WriteFrame(
      caller,
      ipc::Envelope{
          "req", "limits", "duckdb.query", "", 0,
          R"({"database":":memory:","sql":"SELECT count(*) FROM range(100000000000) t(i) WHERE i % 7 = 3"})",
          ""}));
  // Read once the call's process runs the program: a worker names its call
  // after taking its limits, a spawned child once the wrapper has exec'd.
  std::string limits;
  for (int i = 0; i < 500 && limits.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (pid_t p : CallProcesses()) {
      if (CommandLine(p).rfind("duckdb :memory: ", 0) != 0) continue;
      limits = ReadProcFile("/proc/" + std::to_string(p) + "/limits");
    }
  }
  close(caller);
  ASSERT_EQ(prlimit(svc_->pid(), RLIMIT_NOFILE, &files, nullptr), 0);
  ASSERT_EQ(prlimit(svc_->pid(), RLIMIT_FSIZE, &size, nullptr), 0);
  ASSERT_FALSE(limits.empty()) << "the call's process should be running";
  for (const char* resource : {"Max open files", "Max file size"}) {
    EXPECT_EQ(LimitLine(limits, resource), LimitLine(wanted, resource));
    EXPECT_NE(LimitLine(wanted, resource), "") << wanted;
  }
}

// The title of a worker names its call as a spawned child's command line
// does, cut short: ps and a core file show which call it was.
TEST(MethodsBothWays, WorkerTitleIsTheStartOfTheSpawnedCommandLine) {
  const std::string sql =
      "SELECT count(*) FROM range(100000000000) t(i) WHERE i % 7 = 3 -- " + std::string(300, 'c');
  const std::string payload = R"({"database":":memory:","sql":")" + sql + R"("})";
  std::string lines[2];
  for (Engine engine : {Engine::kWarm, Engine::kSpawn}) {
    RunningService& s = ServiceFor(engine);
    int fd = Dial(s.dir + "/s.sock");
    ASSERT_GE(fd, 0);
    ASSERT_FALSE(
        ipc::WriteFrame(fd, ipc::Envelope{"req", "t", "duckdb.query", "", 0, payload, ""}));
    std::string& line = lines[static_cast<int>(engine)];
    // A spawned child is taken once it runs the program (not its wrapper).
    for (int i = 0; i < 500 && (line.rfind("duckdb ", 0) != 0 || !line.ends_with("ccc")); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      for (pid_t p : s.zygote ? Children(s.zygote) : Children(s.svc->pid())) line = CommandLine(p);
    }
    close(fd);
  }
  EXPECT_EQ(lines[0].size(), 127u) << lines[0];
  EXPECT_EQ(lines[1].rfind("duckdb :memory: ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[0], lines[1].substr(0, 127));
  EXPECT_TRUE(lines[1].ends_with(sql)) << lines[1];
}

// The same calls through a service that uses its warm engine and one that
// spawns every time give the same bytes.
TEST(MethodsBothWays, AnswersAreByteIdentical) {
  const std::string csv = R"({"database":":memory:","sql":")";
  struct Case {
    std::string method, payload;
  } cases[] = {
      {"duckdb.query_json", csv + R"(SELECT 42 AS a, 'x' AS s"})"},
      // But for each call's own temporary folder.
      {"duckdb.query_csv",
       csv +
           R"(SELECT name, value FROM duckdb_settings() WHERE name <> 'temp_directory' ORDER BY name"})"},
      {"duckdb.query_csv",
       csv + R"(SELECT current_setting('threads') AS t, txid_current() AS x"})"},
      {"duckdb.query_csv",
       csv +
           R"(SELECT current_connection_id() AS c, txid_current() AS x, current_query_id() AS q"})"},
      {"duckdb.query", csv + R"(SELECT * FROM missing_table"})"},
      {"duckdb.query_csv", csv + R"j(SELECT * FROM range(1000000) t(i)"})j"},
      {"duckdb.query_markdown", csv + R"(SELECT 1 AS a; SELECT 2 AS b"})"},
      {"duckdb.exec",
       R"({"args":[":memory:","-json"],"stdin":"CREATE TABLE t(x int); INSERT INTO t VALUES (1),(2); SELECT sum(x) AS s FROM t;"})"},
      {"duckdb.exec", R"({"args":["-csv","-c","SELECT 1 AS one"]})"},
      {"duckdb.exec", R"({"args":[":memory:","-readonly","-c","SELECT 1"]})"},
      {"duckdb.exec", R"({"args":[":memory:","-init","/nonexistent/init.sql","-c","SELECT 1"]})"},
      {"duckdb.exec", R"({"args":[":memory:","-bogus"]})"},
      {"duckdb.exec", R"({"args":[]})"},
      {"duckdb.version", ""},
      {"duckdb.cli_help", ""},
  };
  int warm = Dial(ServiceFor(Engine::kWarm).dir + "/s.sock");
  int spawn = Dial(ServiceFor(Engine::kSpawn).dir + "/s.sock");
  ASSERT_GE(warm, 0);
  ASSERT_GE(spawn, 0);
  for (const Case& c : cases) {
    auto w = Call(warm, c.method, c.payload);
    auto p = Call(spawn, c.method, c.payload);
    EXPECT_EQ(w.Type, p.Type) << c.payload;
    EXPECT_EQ(w.Error, p.Error) << c.payload;
    EXPECT_EQ(w.Payload, p.Payload) << c.payload;
  }
  close(warm);
  close(spawn);
  for (RunningService& s : services) {
    delete s.svc;
    s.svc = nullptr;
    std::system(("rm -rf " + s.dir).c_str());
  }
}

// A script in the place of the bundled program: it answers the warm
// engine's hello and then garbage; for calls it runs the real program.
std::string PathWithGarbledEngine(const std::string& dir) {
  const std::string bin = dir + "/bin";
  mkdir(bin.c_str(), 0755);
  std::ofstream(bin + "/duckdb")
      << "#!/usr/bin/env python3\n"
         "import os, socket, struct, sys\n"
         "fd = os.environ.pop('BRINTEL_ZYGOTE_FD', None)\n"
         "if fd is None:\n"
         "    os.execv('" BRINTEL_BIN_DIR
         "/duckdb', sys.argv)\n"
         "s = socket.socket(fileno=int(fd))\n"
         "s.sendall(struct.pack('<IIiI', 0x7a796731, 1, os.getpid(), 0))\n"
         "while True:\n"
         "    msg, fds, _, _ = socket.recv_fds(s, 1 << 16, 8)\n"
         "    if not msg: break\n"
         "    if fds: os.write(fds[0], b'garbage, not an answer')\n";
  chmod((bin + "/duckdb").c_str(), 0755);
  const char* path = std::getenv("PATH");
  return "PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin");
}

const std::string kSlow =
    R"({"database":":memory:","sql":"SELECT count(*) FROM range(100000000000) t(i) WHERE i % 7 = 3"})";
const std::string kQuick = R"({"database":":memory:","sql":"SELECT 42 AS a"})";

// Waits for a ready warm engine other than `before` among the service's
// children: the service logs each one ready.
pid_t NextZygote(ServiceProcess& svc, pid_t before, int ready_lines) {
  auto count = [&] {
    const std::string log = svc.Stderr();
    int n = 0;
    for (size_t at = log.find("warm engine ready"); at != std::string::npos;
         at = log.find("warm engine ready", at + 1)) {
      ++n;
    }
    return n;
  };
  for (int i = 0; i < 6000; ++i) {
    std::set<pid_t> c = Children(svc.pid());
    if (count() >= ready_lines && c.size() == 1 && *c.begin() != before) return *c.begin();
    if (c.size() == 1 && *c.begin() != before) return *c.begin();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

TEST(WarmEngineFaults, KilledHungOrGarbledEngineIsReplacedAndCallsAreAnswered) {
  RunningService& s = ServiceFor(Engine::kWarm);
  ASSERT_NE(s.zygote, 0);
  int fd = Dial(s.dir + "/s.sock");
  ASSERT_GE(fd, 0);
  // Killed: calls spawn meanwhile, and a new engine takes over.
  kill(s.zygote, SIGKILL);
  EXPECT_EQ(Call(fd, "duckdb.query_json", kQuick).Payload, R"([{"a":42}])");
  pid_t next = NextZygote(*s.svc, s.zygote, 2);
  ASSERT_NE(next, 0) << s.svc->Stderr();
  // Hung: a call waits at most the engine's reply time, then spawns.
  kill(next, SIGSTOP);
  EXPECT_EQ(Call(fd, "duckdb.query_json", kQuick).Payload, R"([{"a":42}])");
  pid_t third = NextZygote(*s.svc, next, 3);
  ASSERT_NE(third, 0) << s.svc->Stderr();
  EXPECT_TRUE(Gone(next));
  EXPECT_EQ(Call(fd, "duckdb.query_json", kQuick).Payload, R"([{"a":42}])");
  close(fd);
  delete s.svc;
  s.svc = nullptr;

  // Garbled: every call still gets the program's own answer.
  const std::string dir = MakeTempDir();
  ServiceProcess garbled({"--socket", dir + "/s.sock"}, {PathWithGarbledEngine(dir)});
  ASSERT_TRUE(garbled.WaitForLog("listening on"));
  ASSERT_EQ(IdleChildren(garbled.pid(), 1).size(), 1u);
  fd = Dial(dir + "/s.sock");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Call(fd, "duckdb.query_json", kQuick).Payload, R"([{"a":42}])") << i;
  }
  close(fd);
  std::system(("rm -rf " + dir + " " + s.dir).c_str());
}

TEST(WarmEngineFaults, WorkerKilledMidCallIsAChildThatDied) {
  RunningService& s = ServiceFor(Engine::kWarm);
  ASSERT_NE(s.zygote, 0);
  int fd = Dial(s.dir + "/s.sock");
  ASSERT_GE(fd, 0);
  ipc::Envelope slow{"req", "slow", "duckdb.query", "", 0, kSlow, ""};
  ASSERT_FALSE(ipc::WriteFrame(fd, slow));
  std::set<pid_t> workers;
  for (int i = 0; i < 500 && workers.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    workers = Children(s.zygote);
  }
  ASSERT_EQ(workers.size(), 1u);
  kill(*workers.begin(), SIGKILL);
  auto answer = ipc::ReadFrame(fd);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(ResultObject(answer->Payload)["exit"], "-1") << answer->Payload;
  // The engine goes on serving.
  EXPECT_EQ(Call(fd, "duckdb.query_json", kQuick).Payload, R"([{"a":42}])");
  EXPECT_EQ(Children(s.svc->pid()), std::set<pid_t>{s.zygote});
  close(fd);
  delete s.svc;
  s.svc = nullptr;
  std::system(("rm -rf " + s.dir).c_str());
}

// The engine stops (so it cannot reap) while a worker runs, and is killed
// once the worker has ended: the call still answers as the program did. The
// worker waits for its input on a FIFO, so it ends when the test says, at
// any speed.
TEST(WarmEngineFaults, WorkerThatEndedKeepsItsAnswerWhenTheEngineDiesBeforeReapingIt) {
  RunningService& s = ServiceFor(Engine::kWarm);
  ASSERT_NE(s.zygote, 0);
  const std::string gate = s.dir + "/gate";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  int fd = Dial(s.dir + "/s.sock");
  ASSERT_GE(fd, 0);
  const std::string query =
      R"({"database":":memory:","sql":"SELECT content AS c FROM read_text(')" + gate + R"j(')"})j";
  ipc::Envelope req{"req", "ends", "duckdb.query_json", "", 0, query, ""};
  ASSERT_FALSE(ipc::WriteFrame(fd, req));
  std::set<pid_t> workers;
  for (int i = 0; i < 500 && workers.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    workers = Children(s.zygote);
  }
  ASSERT_EQ(workers.size(), 1u);
  kill(s.zygote, SIGSTOP);
  ASSERT_FALSE(Gone(*workers.begin())) << "the worker ended before its engine stopped";
  // The worker opens the FIFO for reading when its query runs.
  int writer = -1;
  for (int i = 0; i < 6000 && writer < 0; ++i) {
    writer = open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(writer, 0) << "the worker never read its input";
  ASSERT_EQ(write(writer, "done", 4), 4);
  close(writer);
  for (int i = 0; i < 6000 && !Gone(*workers.begin()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(Gone(*workers.begin()));
  kill(s.zygote, SIGKILL);
  auto answer = ipc::ReadFrame(fd);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->Payload, R"([{"c":"done"}])");
  close(fd);
  delete s.svc;
  s.svc = nullptr;
  std::system(("rm -rf " + s.dir).c_str());
}

TEST(MethodsShutdown, ShortQueryAnswersWhileALongOneRunsAndSigtermKillsIt) {
  const std::string dir = MakeTempDir();
  const std::string sock = dir + "/s.sock";
  ServiceProcess svc({"--socket", sock}, {PathWithBundledDuckdb()});
  ASSERT_TRUE(svc.WaitForLog("warm engine ready", std::chrono::seconds(60))) << svc.Stderr();
  const std::set<pid_t> zygote = IdleChildren(svc.pid(), 1);
  ASSERT_EQ(zygote.size(), 1u);
  int slow = Dial(sock), quick = Dial(sock);
  ASSERT_GE(slow, 0);
  ASSERT_GE(quick, 0);
  ipc::Envelope long_query{
      "req",
      "slow",
      "duckdb.query",
      "",
      0,
      R"({"database":":memory:","sql":"SELECT count(*) FROM range(100000000000) t(i) WHERE i % 7 = 3"})",
      ""};
  ASSERT_FALSE(ipc::WriteFrame(slow, long_query));
  std::set<pid_t> children;
  for (int i = 0; i < 500 && children.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    children = Children(*zygote.begin());
  }
  ASSERT_EQ(children.size(), 1u) << "the long query's worker should be running";

  auto answer =
      Call(quick, "duckdb.query_json", R"({"database":":memory:","sql":"SELECT 42 AS a"})");
  EXPECT_EQ(answer.Payload, R"([{"a":42}])");
  pollfd p{slow, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "the long query is still running";

  svc.Signal(SIGTERM);
  int status = svc.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  struct stat st;
  EXPECT_NE(stat(sock.c_str(), &st), 0);
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = Gone(*children.begin());
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the child outlived the service";
  for (int i = 0; i < 500 && !Gone(*zygote.begin()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(Gone(*zygote.begin())) << "the warm engine outlived the service";
  close(slow);
  close(quick);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace brintel::testing
