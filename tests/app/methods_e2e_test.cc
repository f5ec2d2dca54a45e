// Every method through the socket, answered by the bundled duckdb program.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "base/json.h"
#include "service_fixture.h"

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

// The pids of the children of every thread of `pid`.
std::set<pid_t> Children(pid_t pid) {
  std::set<pid_t> out;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::ifstream in(dir + "/" + e->d_name + "/children");
      pid_t child;
      while (in >> child) out.insert(child);
    }
    closedir(d);
  }
  return out;
}

bool Gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content;
  std::getline(stat, content);
  // Gone, or a zombie waiting for its new parent to reap it.
  return content.empty() || content.find(") Z ") != std::string::npos;
}

class Methods : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(MakeTempDir());
    svc_ = new ServiceProcess({"--socket", *dir_ + "/s.sock"}, {PathWithBundledDuckdb()});
    ASSERT_TRUE(svc_->WaitForLog("listening on")) << svc_->Stderr();
  }
  static void TearDownTestSuite() {
    delete svc_;
    std::system(("rm -rf " + *dir_).c_str());
    delete dir_;
  }
  void SetUp() override {
    fd_ = Dial(*dir_ + "/s.sock");
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { close(fd_); }

  ipc::Envelope Ask(const std::string& method, const std::string& payload = "") {
    return Call(fd_, method, payload, "r-" + method);
  }

  static std::string* dir_;
  static ServiceProcess* svc_;
  int fd_ = -1;
};
std::string* Methods::dir_;
ServiceProcess* Methods::svc_;

TEST_F(Methods, QueriesInEveryShape) {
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

TEST_F(Methods, FileTablesAndSchemaOnADatabaseFile) {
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

TEST_F(Methods, ExecWithArgumentsAndStdin) {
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

TEST_F(Methods, VersionCliHelpAndHelp) {
  auto version = ResultObject(Ask("duckdb.version").Payload);
  EXPECT_EQ(version["stdout"], "v1.5.4 (Variegata) 08e34c447b");
  auto help = ResultObject(Ask("duckdb.cli_help", "null").Payload);
  EXPECT_EQ(help["exit"], "0");
  EXPECT_NE(help["stdout"].find(".mode"), std::string::npos);
  EXPECT_NE(help["stdout"].find("-json"), std::string::npos);
  auto catalogue = Ask("duckdb.help");
  EXPECT_EQ(catalogue.Type, "reply");
  EXPECT_EQ(catalogue.Payload.rfind(R"({"app":"io.vantle.duckdb","version":"unknown",)", 0), 0u);
}

TEST_F(Methods, FailuresAreAnswersAndTheConnectionGoesOn) {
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

TEST_F(Methods, NulByteInAnArgumentRunsNothing) {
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

TEST_F(Methods, CallerThatHangsUpHasItsChildKilled) {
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
    children = Children(svc_->pid());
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

TEST_F(Methods, ManyRequestsLeaveNoDescriptorsOrChildrenBehind) {
  const int idle = SettledFds(svc_->pid());
  for (int i = 0; i < 1000; ++i) {
    // Mostly cheap calls; every tenth runs the program.
    auto answer = i % 10 == 0 ? Ask("duckdb.version") : Ask("duckdb.help", "{}");
    ASSERT_EQ(answer.Type, "reply") << i;
  }
  EXPECT_EQ(SettledFds(svc_->pid()), idle);
  EXPECT_TRUE(Children(svc_->pid()).empty());
}

TEST(MethodsShutdown, ShortQueryAnswersWhileALongOneRunsAndSigtermKillsIt) {
  const std::string dir = MakeTempDir();
  const std::string sock = dir + "/s.sock";
  ServiceProcess svc({"--socket", sock}, {PathWithBundledDuckdb()});
  ASSERT_TRUE(svc.WaitForLog("listening on"));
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
    children = Children(svc.pid());
  }
  ASSERT_EQ(children.size(), 1u) << "the long query's child should be running";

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
  close(slow);
  close(quick);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace brintel::testing
