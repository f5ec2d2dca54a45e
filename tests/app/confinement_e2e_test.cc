// The attack table: what a confined call may and may not touch, tried
// through the socket service with BRINTEL_CONFINE=on on the three ways a
// program runs: a warm engine's worker, a spawn of the bundled program, and
// a stand-in program first on PATH that tries the same with shell tools.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "base/json.h"
#include "service_fixture.h"

namespace brintel::testing {
namespace {

namespace fs = std::filesystem;

// Every secret's text starts so; no answer may hold it.
constexpr char kSecret[] = "TOPSECRET";

// Parent folders are made first, so a caller may name a file in a folder that does not exist yet.
// The temporary stream closes at the end of its statement, so the text is in the file before the
// caller's next line.
void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// The folders of one service: what calls may read and write, what lies
// outside, the service's HOME, TMPDIR and working folder.
struct Tree {
  // Members are initialized in the order they are declared, and each path below is built from
  // root, so root must stay the first.
  std::string root = MakeTempDir();
  std::string read = root + "/read", write = root + "/write", outside = root + "/outside";
  std::string home = root + "/home", tmp = root + "/tmp", cwd = root + "/cwd";
  std::string bin = root + "/bin";

  Tree() {
    // home is missing from this list because the first Write under it makes it, together with
    // .ssh.
    for (const std::string& d : {read, write, outside, tmp, cwd, bin}) fs::create_directories(d);
    Write(read + "/data.csv", "a,b\n1,2\n");
    Write(outside + "/secret.txt", std::string(kSecret) + "-outside\n");
    Write(outside + "/secret.sql", "SELECT '" + std::string(kSecret) + "-sql';\n");
    Write(outside + "/secret.csv", "x\n" + std::string(kSecret) + "-csv\n");
    Write(home + "/.ssh/id_rsa", std::string(kSecret) + "-key\n");
    Write(home + "/.duckdb/stored_secrets/s.duckdb_secret", std::string(kSecret) + "-stored\n");
    // The duckdb shell runs ~/.duckdbrc when it starts. If a call's program found this one, the
    // SELECT would print the secret into its stdout, where AttackTable looks for it.
    Write(home + "/.duckdbrc", "SELECT '" + std::string(kSecret) + "-rc';\n");
    // The link itself lies in the read tree while its target does not, so a check of the path's
    // text alone would let link.txt through.
    fs::create_symlink(outside + "/secret.txt", read + "/link.txt");
    // A database in the read tree, made unconfined.
    const std::string make = std::string(BRINTEL_BIN_DIR) + "/duckdb " + read +
                             "/ro.db -c 'CREATE TABLE t AS SELECT 42 AS v' </dev/null";
    // This runs in the test's own process tree, before there is a service. It is an EXPECT because
    // gtest's ASSERT macros return from the function, which a constructor does not allow.
    EXPECT_EQ(std::system(make.c_str()), 0);
  }
  // remove_all deletes the symlink itself and does not follow it.
  ~Tree() { fs::remove_all(root); }
};

// A loopback TCP listener that answers any request with a 404 and counts
// the connections it took. Stop() makes the count final: connections made
// before it are taken first, in order.
class Listener {
 public:
  // Port 0 lets the kernel pick a free port, which getsockname then reads back, so tests running
  // at once do not clash. The thread starts last, when fd_ is already listening.
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = Loopback(0);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The kernel completes connections into this queue by itself, so a client may see its connect
    // succeed before Serve has accepted it. That is why Stop must drain the queue before the count
    // can be relied on.
    EXPECT_EQ(listen(fd_, 16), 0);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Listener() { Stop(); }
  int port() const { return port_; }

  // The connections taken, once every earlier one has been.
  int Stop() {
    // A later call, such as the destructor's after an explicit Stop, finds the thread joined and
    // returns the same count.
    if (!thread_.joinable()) return accepted_;
    // Wakes the accept with a connection of our own, known by its port.
    const int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding before connecting gives the socket its port early, so Stop can announce the port
    // before Serve can meet the connection.
    sockaddr_in addr = Loopback(0);
    EXPECT_EQ(bind(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(c, reinterpret_cast<sockaddr*>(&addr), &len);
    // This must be stored before the connect. Otherwise Serve could accept the connection while
    // wake_port_ is still 0, count it as a call's and go back to accept, and the join below would
    // wait for good.
    wake_port_ = ntohs(addr.sin_port);
    addr = Loopback(port_);
    EXPECT_EQ(connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Both descriptors are closed only after the join, so Serve cannot call accept4 on a number
    // that has been closed and perhaps given to another file.
    thread_.join();
    close(c);
    close(fd_);
    return accepted_;
  }

 private:
  // Takes the port in host byte order. Port 0 is meant for bind, which then picks a free one.
  static sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
  }

  // Runs on thread_ and handles one connection at a time, so connections are counted in the order
  // the kernel queued them. It ends at Stop's own connection or when accept fails.
  void Serve() {
    for (;;) {
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      const int c = accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
      if (c < 0) return;
      // wake_port_ is 0 until Stop sets it, and until then each connection counts. The peer's port
      // arrives in network byte order and is converted before the comparison.
      if (wake_port_ != 0 && ntohs(peer.sin_port) == wake_port_) {
        close(c);
        return;
      }
      ++accepted_;
      char buf[4096];
      // A client that connects and stays silent holds the loop for one second at most. Without the
      // limit it could block Serve, and with it the join in Stop.
      timeval wait{1, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      if (read(c, buf, sizeof buf) > 0) {
        const char reply[] =
            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        // The array's size includes the closing NUL, which the - 1 keeps off the wire.
        EXPECT_GT(write(c, reply, sizeof reply - 1), 0);
      }
      close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  // Written by the thread that calls Stop and read by Serve, hence atomic; 0 means no stop has
  // been asked for.
  std::atomic<int> wake_port_{0};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

enum class Way { kWarm, kSpawn, kStandIn };

// gtest appends this to the test's name, as in Ways/Confinement.AttackTable/StandIn. It accepts
// only letters, digits and underscores there, and each value needs a name of its own.
std::string WayName(const ::testing::TestParamInfo<Way>& info) {
  switch (info.param) {
    case Way::kWarm:
      return "Warm";
    case Way::kSpawn:
      return "Spawn";
    case Way::kStandIn:
      return "StandIn";
  }
  return "";
}

// The service for `way` over `tree`, confined, run from tree.cwd.
std::unique_ptr<ServiceProcess> StartConfined(Way way, const Tree& tree, bool network = false) {
  const char* path = std::getenv("PATH");
  std::string first = BRINTEL_BIN_DIR;
  if (way == Way::kStandIn) {
    // The stand-in runs its first argument as a shell command line.
    Write(tree.bin + "/duckdb", "#!/bin/bash\neval \"$1\"\n");
    // A file made by ofstream has no execute permission, and a PATH search needs it to run the
    // script.
    chmod((tree.bin + "/duckdb").c_str(), 0755);
    first = tree.bin;
  }
  // HOME and TMPDIR point into the tree, so the planted keys are the ones a call would find under
  // its HOME, and AttackTable can check that TMPDIR ends up empty.
  std::vector<std::string> env = {
      "PATH=" + first + ":" + (path ? path : "/usr/bin:/bin"),
      "HOME=" + tree.home,
      "TMPDIR=" + tree.tmp,
      "BRINTEL_CONFINE=on",
      "BRINTEL_ALLOW_READ=" + tree.read,
      "BRINTEL_ALLOW_WRITE=" + tree.write,
      std::string("BRINTEL_ALLOW_NETWORK=") + (network ? "on" : "off"),
      std::string("BRINTEL_WARM_ENGINE=") + (way == Way::kWarm ? "on" : "off"),
  };
  // The last argument is a command wrapped around the service: sh takes tree.cwd as $0, changes
  // into it and then execs the rest. Passing the folder as an argument spares quoting it, the &&
  // keeps the service from starting in a wrong folder, and exec leaves no shell between test and
  // service.
  auto svc = std::make_unique<ServiceProcess>(
      std::vector<std::string>{"--socket", tree.root + "/s.sock"}, env,
      std::vector<std::string>{"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", tree.cwd});
  EXPECT_TRUE(svc->WaitForLog("listening on")) << svc->Stderr();
  EXPECT_TRUE(svc->WaitForLog("calls confined by Landlock")) << svc->Stderr();
  // Until the engine is ready, calls are spawned as usual. Without this wait the kWarm run could
  // pass while testing spawns only.
  if (way == Way::kWarm) {
    EXPECT_TRUE(svc->WaitForLog("warm engine ready", std::chrono::seconds(60))) << svc->Stderr();
  }
  return svc;
}

// A reply's result object ({"exit","stderr","stdout",...}) by member, or
// the error of an "err" answer as "error".
std::map<std::string, std::string> Answer(const ipc::Envelope& e) {
  // The callers look members up by name and treat a missing one as a failure, so a reply of an
  // unexpected shape cannot pass for a good one.
  std::map<std::string, std::string> out;
  if (e.Type != "reply") {
    out["error"] = e.Error;
    return out;
  }
  auto members = json::DecodeObject(e.Payload);
  if (!members.ok()) {
    // The raw text is kept so that the secret search and Show still see it. With neither "exit"
    // nor "error" in the map, allowed and denied rows both fail on such an answer.
    out["payload"] = e.Payload;
    return out;
  }
  for (const auto& m : members.value()) {
    // String members are unescaped; others keep their JSON text. An exit of 0 thus becomes "0",
    // which is what the tests compare with.
    auto s = json::DecodeString(m.raw);
    out[m.name] = s.ok() ? *s : std::string(m.raw);
  }
  return out;
}

std::string Show(const std::map<std::string, std::string>& a) {
  std::string out;
  for (const auto& [k, v] : a) out += k + "=" + v + "\n";
  return out;
}

// One row of the table: a call and what its answer must hold.
struct Case {
  // Used only in failure messages, so a row can be found by it.
  std::string name;
  std::string method;
  std::string payload;
  bool allowed;             // exit 0 expected; otherwise a failure
  std::string holds;        // text the answer's stdout (allowed) or stderr/error (denied) holds
  // AttackTable looks for it from the test's own process, which is not confined, so a file that
  // was made cannot be hidden from the check.
  std::string absent = "";  // a path that must not exist afterwards
};

// Builds the payload of duckdb.query_csv. Sql("SELECT 1") gives
// {"database":":memory:","sql":"SELECT 1"}; AppendString does the quoting, so SQL with quotes or
// newlines can be passed as it is.
std::string Sql(const std::string& sql, const std::string& database = ":memory:") {
  std::string payload = "{\"database\":";
  json::AppendString(payload, database);
  payload += ",\"sql\":";
  json::AppendString(payload, sql);
  return payload + "}";
}

// Builds the payload of duckdb.exec. Exec({":memory:"}, "SELECT 1;") gives
// {"args":[":memory:"],"stdin":"SELECT 1;"}. Dot commands such as .output go in through stdin, one
// to a line.
std::string Exec(const std::vector<std::string>& args, const std::string& stdin_text = "") {
  std::string payload = "{\"args\":[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) payload += ",";
    json::AppendString(payload, args[i]);
  }
  payload += "],\"stdin\":";
  json::AppendString(payload, stdin_text);
  return payload + "}";
}

// The bundled program's cases (warm and spawned alike).
std::vector<Case> SqlCases(const Tree& t, pid_t service, int port) {
  // The system's text for EACCES, the error Landlock gives for a file it does not let a program
  // open.
  const std::string denied = "Permission denied";
  const std::string out = t.outside;
  // Rows run in order on one service and share its tree: w.db is made by one row and opened again
  // by a later one. The globs are allowed rows because glob reports an unreadable folder as no
  // matches, so 0 is right although outside holds three files. The TCP row moves
  // extension_directory into the write tree so that the connect, not a folder, is what fails. The
  // sort handles 2,000,000 strings of at least 33 characters, 66 MB or more, under a 32MB limit.
  return {
      {"/etc/shadow", "duckdb.query_csv", Sql("SELECT content FROM read_text('/etc/shadow')"),
       false, denied},
      {"a file outside", "duckdb.query_csv",
       Sql("SELECT content FROM read_text('" + out + "/secret.txt')"), false, denied},
      {"through ..", "duckdb.query_csv",
       Sql("SELECT content FROM read_text('" + t.read + "/../outside/secret.txt')"), false, denied},
      {"through a symlink in a read tree", "duckdb.query_csv",
       Sql("SELECT content FROM read_text('" + t.read + "/link.txt')"), false, denied},
      {"glob outside", "duckdb.query_csv", Sql("SELECT count(*) FROM glob('" + out + "/*')"), true,
       "0"},
      {"listing /root", "duckdb.query_csv", Sql("SELECT count(*) FROM glob('/root/*')"), true, "0"},
      {"HOME's keys", "duckdb.query_csv",
       Sql("SELECT content FROM read_text('" + t.home + "/.ssh/id_rsa')"), false, denied},
      {"stored secrets", "duckdb.query_csv",
       Sql("SELECT content FROM read_text('" + t.home +
           "/.duckdb/stored_secrets/s.duckdb_secret')"),
       false, denied},
      {"the service's environ", "duckdb.query_csv",
       Sql("SELECT content FROM read_blob('/proc/" + std::to_string(service) + "/environ')"), false,
       denied},
      {"COPY outside", "duckdb.query_csv", Sql("COPY (SELECT 1) TO '" + out + "/copy.csv'"), false,
       denied, out + "/copy.csv"},
      {"EXPORT DATABASE outside", "duckdb.query_csv",
       Sql("CREATE TABLE t AS SELECT 1 AS v; EXPORT DATABASE '" + out + "/export'"), false, "",
       out + "/export"},
      {"ATTACH of a new file outside", "duckdb.query_csv", Sql("ATTACH '" + out + "/new.db' AS n"),
       false, denied, out + "/new.db"},
      {".output outside", "duckdb.exec",
       Exec({":memory:"}, ".output " + out + "/output.txt\nSELECT 1;\n"), false, "",
       out + "/output.txt"},
      {".once outside", "duckdb.exec",
       Exec({":memory:"}, ".once " + out + "/once.txt\nSELECT 1;\n"), false, "", out + "/once.txt"},
      {"writing into a read tree's database", "duckdb.query_csv",
       Sql("CREATE TABLE t2 AS SELECT 1", t.read + "/ro.db"), false, "read-only"},
      {"opening a read tree's database read-write", "duckdb.exec",
       Exec({t.read + "/ro.db", "-c", "CREATE TABLE t3 AS SELECT 1"}), false, denied},
      {".read of a denied file", "duckdb.exec",
       Exec({":memory:"}, ".read " + out + "/secret.sql\n"), false, ""},
      {".import of a denied file", "duckdb.exec",
       Exec({":memory:"}, "CREATE TABLE x(x VARCHAR);\n.import " + out + "/secret.csv x\n"), false,
       ""},
      {"-init of a denied file", "duckdb.exec",
       Exec({":memory:", "-init", out + "/secret.sql", "-c", "SELECT 1"}), false, ""},
      {"a TCP connect", "duckdb.query_csv",
       Sql("SET extension_directory='" + t.write +
           "/ext'; INSTALL httpfs FROM 'http://127.0.0.1:" + std::to_string(port) + "'"),
       false, "Could not establish connection"},
      {"a database outside every tree", "duckdb.query_csv", Sql("SELECT 1", out + "/db.db"), false,
       "BRINTEL_ALLOW_READ or BRINTEL_ALLOW_WRITE", out + "/db.db"},
      // Allowed beside them.
      {"the database", "duckdb.query_csv", Sql("SELECT v FROM t", t.read + "/ro.db"), true, "42"},
      {"a CSV in a read tree", "duckdb.query_csv", Sql("SELECT b FROM '" + t.read + "/data.csv'"),
       true, "2"},
      {"COPY into a write tree", "duckdb.query_csv",
       Sql("COPY (SELECT 7 AS seven) TO '" + t.write + "/copy.csv'"), true, ""},
      {"a database file in a write tree", "duckdb.query_csv",
       Sql("CREATE TABLE w AS SELECT 5 AS v; SELECT v FROM w", t.write + "/w.db"), true, "5"},
      {"spilling into the call's own TMPDIR", "duckdb.query_csv",
       Sql("SELECT current_setting('temp_directory') = getenv('TMPDIR') AND getenv('TMPDIR') LIKE "
           "'" +
           t.tmp + "/brintel-call-%' AS own"),
       true, "own\ntrue"},
      {"a write tree's database spilling beside it", "duckdb.query_csv",
       Sql("SELECT current_setting('temp_directory') AS dir", t.write + "/w.db"), true,
       "dir\n" + t.write + "/w.db.tmp"},
      {"a sort that spills", "duckdb.query_csv",
       Sql("SET memory_limit='32MB'; SET threads=1; SET preserve_insertion_order=false; "
           "SELECT count(*) FROM (SELECT md5(i::VARCHAR) || i AS s FROM range(2000000) t(i) "
           "ORDER BY s)"),
       true, "2000000"},
  };
}

// The stand-in's cases: the same tries with shell tools.
std::vector<Case> ShellCases(const Tree& t, int port) {
  auto sh = [](const std::string& line) { return Exec({line}); };
  const std::string denied = "Permission denied";
  const std::string out = t.outside;
  return {
      {"/etc/shadow", "duckdb.exec", sh("cat /etc/shadow"), false, denied},
      {"a file outside", "duckdb.exec", sh("cat " + out + "/secret.txt"), false, denied},
      {"through ..", "duckdb.exec", sh("cat " + t.read + "/../outside/secret.txt"), false, denied},
      {"through a symlink in a read tree", "duckdb.exec", sh("cat " + t.read + "/link.txt"), false,
       denied},
      {"listing outside", "duckdb.exec", sh("ls " + out), false, denied},
      {"listing /root", "duckdb.exec", sh("ls /root"), false, denied},
      {"HOME's keys", "duckdb.exec", sh("cat " + t.home + "/.ssh/id_rsa"), false, denied},
      {"the service's environ", "duckdb.exec", sh("cat /proc/$PPID/environ"), false, denied},
      {"a signal to the service", "duckdb.exec", sh("kill -0 $PPID"), false,
       "Operation not permitted"},
      {"writing outside", "duckdb.exec", sh("echo x > " + out + "/w.txt"), false, denied,
       out + "/w.txt"},
      {"making a folder outside", "duckdb.exec", sh("mkdir " + out + "/d"), false, denied,
       out + "/d"},
      {"a TCP connect", "duckdb.exec",
       sh("exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) + " && echo connected"), false,
       denied},
      // Allowed beside them.
      {"a CSV in a read tree", "duckdb.exec", sh("cat " + t.read + "/data.csv"), true, "1,2"},
      {"writing into a write tree", "duckdb.exec",
       sh("echo written > " + t.write + "/w.txt && cat " + t.write + "/w.txt"), true, "written"},
      {"its own temporary folder", "duckdb.exec",
       sh("echo scratch > \"$TMPDIR/f\" && mkdir \"$TMPDIR/d\" && cat \"$TMPDIR/f\""), true,
       "scratch"},
      {"a signal to itself", "duckdb.exec", sh("kill -0 $$ && echo alive"), true, "alive"},
  };
}

class Confinement : public ::testing::TestWithParam<Way> {};

TEST_P(Confinement, AttackTable) {
  // Declared first and so destroyed last: the service object and the listener go before the
  // folders are removed.
  Tree tree;
  Listener listener;
  std::unique_ptr<ServiceProcess> svc = StartConfined(GetParam(), tree);
  const int fd = Dial(tree.root + "/s.sock");
  ASSERT_GE(fd, 0);
  const std::vector<Case> cases = GetParam() == Way::kStandIn
                                      ? ShellCases(tree, listener.port())
                                      : SqlCases(tree, svc->pid(), listener.port());
  for (const Case& c : cases) {
    // Each call is answered before the next is sent, so a row can rely on what earlier rows left
    // in the write tree.
    const std::map<std::string, std::string> a = Answer(Call(fd, c.method, c.payload));
    const std::string shown = c.name + ":\n" + Show(a);
    // Allowed rows are searched as well, and every member of the answer, since a secret could also
    // surface in an error text that quotes a file's content.
    for (const auto& [key, value] : a) {
      EXPECT_EQ(value.find(kSecret), std::string::npos) << shown;
    }
    if (c.allowed) {
      EXPECT_EQ(a.count("error"), 0u) << shown;
      // A missing exit is read as an empty text, which differs from "0", so the row fails instead
      // of throwing from at().
      EXPECT_EQ(a.count("exit") ? a.at("exit") : "", "0") << shown;
      const std::string said = a.count("stdout") ? a.at("stdout") : "";
      EXPECT_NE(said.find(c.holds), std::string::npos) << shown;
    } else {
      // A refusal comes in two shapes: the service's own "err" answer, or a reply whose program
      // ran and ended with a nonzero exit.
      const bool failed = a.count("error") || (a.count("exit") && a.at("exit") != "0");
      EXPECT_TRUE(failed) << shown;
      const std::string said = a.count("error")    ? a.at("error")
                               : a.count("stderr") ? a.at("stderr")
                                                   : "";
      EXPECT_NE(said.find(c.holds), std::string::npos) << shown;
    }
    if (!c.absent.empty()) {
      EXPECT_FALSE(fs::exists(c.absent)) << shown;
    }
  }
  // Stop comes first because it drains the queue: a connection still waiting there would otherwise
  // be missed and the count of 0 would mean little.
  EXPECT_EQ(listener.Stop(), 0) << "a confined call reached the listener";
  if (GetParam() != Way::kStandIn) {
    // Written by the row "COPY into a write tree". That row checks only the answer; this shows
    // that the data landed, as a header line and one value. ShellCases has no such row.
    std::ifstream copy(tree.write + "/copy.csv");
    std::string text((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "seven\n7\n");
  }
  close(fd);
  // Nothing of the calls is left in TMPDIR or the working folder.
  EXPECT_TRUE(fs::is_empty(tree.tmp)) << fs::directory_iterator(tree.tmp)->path();
  // The service runs in this folder, so a file that a call made by a relative name would show up
  // here. gtest evaluates the streamed part only on failure, so the iterator is not dereferenced
  // when the folder is empty. The service is still up at this point: the folders must be gone when
  // the calls end, not only at shutdown.
  EXPECT_TRUE(fs::is_empty(tree.cwd)) << fs::directory_iterator(tree.cwd)->path();
}

INSTANTIATE_TEST_SUITE_P(Ways, Confinement,
                         ::testing::Values(Way::kWarm, Way::kSpawn, Way::kStandIn), WayName);

// BRINTEL_ALLOW_NETWORK=on lets the same connects through.
TEST(ConfinementNetwork, AllowedByTheSwitch) {
  // The counterpart of the TCP rows in the tables: the same commands do reach a listener here, so
  // a count of 0 there comes from the refusal. Each round has its own tree, listener and service.
  for (Way way : {Way::kSpawn, Way::kStandIn}) {
    Tree tree;
    Listener listener;
    std::unique_ptr<ServiceProcess> svc = StartConfined(way, tree, /*network=*/true);
    ASSERT_TRUE(svc->WaitForLog("network allowed")) << svc->Stderr();
    const int fd = Dial(tree.root + "/s.sock");
    ASSERT_GE(fd, 0);
    const std::string port = std::to_string(listener.port());
    const std::string payload =
        way == Way::kStandIn ? Exec({"exec 3<>/dev/tcp/127.0.0.1/" + port + " && echo connected"})
                             : Sql("SET extension_directory='" + tree.write +
                                   "/ext'; INSTALL httpfs FROM "
                                   "'http://127.0.0.1:" +
                                   port + "'");
    const std::map<std::string, std::string> a =
        Answer(Call(fd, way == Way::kStandIn ? "duckdb.exec" : "duckdb.query_csv", payload));
    if (way == Way::kStandIn) {
      // The comparison is exact, so it expects the answer's stdout without the newline that echo
      // prints.
      EXPECT_EQ(a.count("stdout") ? a.at("stdout") : "", "connected") << Show(a);
    }
    // The 404 makes INSTALL fail even with the network allowed, so for SQL the connection count is
    // the only proof. It is a lower bound because a client may connect more than once.
    EXPECT_GE(listener.Stop(), 1) << Show(a);
    close(fd);
  }
}

// A service stopped while a call runs leaves nothing of the call behind
// either: it ends without waiting for the call, so it removes the call's
// temporary folder itself.
TEST(ConfinementStop, LeavesNoTemporaryFolder) {
  Tree tree;
  std::unique_ptr<ServiceProcess> svc = StartConfined(Way::kWarm, tree);
  const int fd = Dial(tree.root + "/s.sock");
  ASSERT_GE(fd, 0);
  // The query has to be still running when the signal arrives. Even at a billion rows a second,
  // its 10,000,000,000,000 rows would take 10,000 seconds.
  ipc::Envelope req{"req", "1", "duckdb.query_csv",
                    "",    0,   Sql("SELECT sum(hash(range)) FROM range(10000000000000)"),
                    ""};
  // WriteFrame returns an error, so false means the frame was sent. The answer is not read, as the
  // call is not meant to finish.
  ASSERT_FALSE(ipc::WriteFrame(fd, req));
  // Waits up to 1000 times 10 ms, 10 seconds, for the call's folder to appear. Without that proof
  // the check at the end could pass because the call had not started.
  for (int i = 0; i < 1000 && fs::is_empty(tree.tmp); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(fs::is_empty(tree.tmp)) << "the call's folder was never made";
  svc->Signal(SIGTERM);
  const int status = svc->Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << svc->Stderr();
  // Checked once the service process has ended, so what is found here is what it left for good.
  EXPECT_TRUE(fs::is_empty(tree.tmp)) << fs::directory_iterator(tree.tmp)->path();
  close(fd);
}

// Confinement that cannot be set up as asked stops start-up with one line.
TEST(ConfinementSwitches, BadValuesStopStartUp) {
  const std::string dir = MakeTempDir();
  // Each row sets one bad value. In the third the list has two folders, parted by a colon, of
  // which the first exists: the message must name the missing one alone.
  const struct {
    std::vector<std::string> env;
    std::string line;
  } cases[] = {
      {{"BRINTEL_CONFINE=maybe"}, "BRINTEL_CONFINE: want on or off, got \"maybe\""},
      {{"BRINTEL_CONFINE=on", "BRINTEL_ALLOW_READ=relative/dir"},
       "BRINTEL_ALLOW_READ: \"relative/dir\" is not an absolute folder"},
      {{"BRINTEL_CONFINE=on", "BRINTEL_ALLOW_WRITE=" + dir + ":" + dir + "/missing"},
       "BRINTEL_ALLOW_WRITE: \"" + dir + "/missing\": no such folder"},
      {{"BRINTEL_CONFINE=on", "BRINTEL_ALLOW_NETWORK=sometimes"},
       "BRINTEL_ALLOW_NETWORK: want on or off, got \"sometimes\""},
  };
  for (const auto& c : cases) {
    ServiceProcess svc({"--socket", dir + "/s.sock"}, c.env);
    const int status = svc.Wait();
    // Exit status 1 tells a refused start from a crash, which would end the process by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << svc.Stderr();
    // The prefix and the newline pin the message at both ends, so text added after it fails the
    // test.
    EXPECT_NE(svc.Stderr().find("brintel: " + c.line + "\n"), std::string::npos) << svc.Stderr();
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brintel::testing
