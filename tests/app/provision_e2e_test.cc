// Start-up provisioning end to end: the service downloads a pinned archive
// holding the bundled duckdb program and its engine from a loopback server,
// unpacks it in its app folder and answers through it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "service_fixture.h"
#include "testing/files.h"
#include "testing/http_server.h"

namespace brintel::testing {
namespace {

// Reads in binary mode because the result is hashed and must match the served bytes exactly. A
// file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Provisioning, ServiceRunsTheDuckdbItStaged) {
  const std::string root = MakeTempDir();
  const std::string app = root + "/app";
  const std::string files = root + "/files";
  ASSERT_EQ(
      std::system(("mkdir -p " + app + " " + files + "/pkg/bin " + files + "/pkg/lib").c_str()), 0);
  // bin/duckdb with lib/libduckdb.so beside it, as a release would ship them.
  const std::string pack = "cp " BRINTEL_BIN_DIR "/duckdb " + files + "/pkg/bin/ && cp " +
                           BRINTEL_SOURCE_DIR "/third_party/duckdb/libduckdb.so " + files +
                           "/pkg/lib/ && tar -C " + files + "/pkg -I 'gzip -1' -cf " + files +
                           "/duckdb.tar.gz bin lib";
  ASSERT_EQ(std::system(pack.c_str()), 0);
  // The archive has to be complete before it is hashed. The digest is used twice: as the pinned
  // sha256 in install.json and as the name of the folder expected under .staged.
  const std::string digest = Sha256Hex(ReadFile(files + "/duckdb.tar.gz"));

  HttpServer server;
  server.ServeDirectory(files);
  std::ofstream(app + "/manifest.json") << R"({"app_version":"0.3.0"})";
  // The raw string is closed and reopened around the inserted values: the version macro is joined
  // as an adjacent literal, the URL and the digest with +. The temporary stream closes at the end
  // of the statement, so the file is fully written before the service starts.
  std::ofstream(app + "/install.json") << R"({
    "schema": 1, "app": "duckdb", "version": ")" BRINTEL_DUCKDB_VERSION R"(", "command": "duckdb",
    "assets": [{"os": "linux", "arch": "amd64", "url": ")" +
                                              server.URL("/duckdb.tar.gz") + R"(",
                "sha256": ")" + digest + R"(", "unpack": "tar.gz", "exec_path": "bin/duckdb",
                "order": 1, "args": ["-version"]}]})";

  // PATH without the bundled program: only the staged one can answer.
  ServiceProcess svc({"--socket", app + "/s.sock", "--manifest", app + "/manifest.json"},
                     {"PATH=/usr/bin:/bin"});
  // The socket opens after provisioning, so this log line also means that the download and
  // unpacking are done. The limit is 60 seconds instead of the default 30 to leave time for them.
  ASSERT_TRUE(svc.WaitForLog("listening on", std::chrono::seconds(60))) << svc.Stderr();
  struct stat st;
  EXPECT_EQ(stat((app + "/.staged/" + digest).c_str(), &st), 0);
  EXPECT_EQ(server.Count("/duckdb.tar.gz"), 1);

  int fd = Dial(app + "/s.sock");
  ASSERT_GE(fd, 0);
  auto version = Call(fd, "duckdb.version");
  // The closing quote is part of the searched text, so the version line must be the whole stdout
  // value and not just its beginning.
  EXPECT_NE(version.Payload.find(R"("stdout":")" BRINTEL_DUCKDB_VERSION_LINE R"(")"),
            std::string::npos)
      << version.Payload << version.Error;
  auto rows =
      Call(fd, "duckdb.query_json", R"({"database":":memory:","sql":"SELECT 42 AS answer"})");
  EXPECT_EQ(rows.Payload, R"([{"answer":42}])") << rows.Error;
  close(fd);
  svc.Signal(SIGTERM);
  // Waiting here makes sure the first process is gone before the next one starts with the same
  // folder and socket path.
  EXPECT_EQ(svc.Wait(), 0);

  // A second start-up finds the asset staged and downloads nothing.
  ServiceProcess again({"--socket", app + "/s.sock", "--manifest", app + "/manifest.json"},
                       {"PATH=/usr/bin:/bin"});
  ASSERT_TRUE(again.WaitForLog("listening on", std::chrono::seconds(60))) << again.Stderr();
  // The server outlives both processes and its count is never reset, so a total of 1 means the
  // second start made no request for the archive.
  EXPECT_EQ(server.Count("/duckdb.tar.gz"), 1);
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0);
  std::system(("rm -rf " + root).c_str());
}

TEST(Provisioning, FailureStopsStartUpWithOneFatalLine) {
  const std::string app = MakeTempDir();
  HttpServer server;
  // The body is 5 bytes long, as Content-Length says, so the transfer itself succeeds and the
  // digest comparison is what rejects it.
  server.Handle("/tampered", [](const HttpRequest&, HttpExchange& ex) {
    ex.Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nevil!");
  });
  struct Case {
    std::string install_json;
    std::string log;
  } cases[] = {
      {"{", "brintel: install assets: stage: parse install.json: "},
      {"null", "brintel: install assets: stage: no asset for linux/amd64; available: none\n"},
      {R"({"command":"duckdb","assets":[{"os":"linux","arch":"amd64","url":")" +
           server.URL("/tampered") + R"(","sha256":")" + std::string(64, 'a') +
           R"(","exec_path":"duckdb"}]})",
       "brintel: install assets: stage: sha256 mismatch for " + server.URL("/tampered") +
           ": want " + std::string(64, 'a') + ", got "},
  };
  // The rows share one folder and overwrite the same install.json, so whatever a failed start
  // leaves behind stays there for the listing after the loop.
  for (const auto& c : cases) {
    std::ofstream(app + "/install.json") << c.install_json;
    // Without --manifest the app folder comes from APP. TMPDIR points to the same folder, so a
    // forgotten temporary file would show up in that listing too.
    ServiceProcess svc({"--socket", app + "/s.sock"}, {"APP=" + app, "TMPDIR=" + app});
    // Wait also joins the thread that reads standard error, so the log searched below is complete.
    int status = svc.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(svc.Stderr().find(c.log), std::string::npos) << svc.Stderr();
    struct stat st;
    EXPECT_NE(stat((app + "/s.sock").c_str(), &st), 0) << "no socket before provisioning succeeds";
  }
  // Nothing left behind but the description and the empty staging folder.
  EXPECT_EQ(std::system(("test \"$(ls -A " + app +
                         " | tr '\\n' ' ')\" = '.staged install.json ' &&"
                         " test -z \"$(ls -A " +
                         app + "/.staged)\"")
                            .c_str()),
            0);
  std::system(("rm -rf " + app).c_str());
}

TEST(Provisioning, SigtermDuringADownloadEndsStartUpCleanly) {
  const std::string app = MakeTempDir();
  HttpServer server;
  server.Handle("/slow", [](const HttpRequest&, HttpExchange& ex) {
    // The head promises 1000 bytes but 11 follow, and the handler then holds the connection open.
    // The download can therefore not finish on its own, and the made-up sha256 is never compared.
    ex.SendHead(200, {}, 1000);
    ex.Send("only a part");
    ex.WaitForStop();
  });
  std::ofstream(app + "/install.json")
      << R"({"command":"duckdb","assets":[{"os":"linux","arch":"amd64","url":")" +
             server.URL("/slow") + R"(","sha256":")" + std::string(64, 'a') +
             R"(","exec_path":"duckdb"}]})";
  ServiceProcess svc({"--socket", app + "/s.sock"}, {"APP=" + app});
  // ls fails when the pattern matches nothing, so this is true just while a temporary download
  // exists. It serves both to time the signal and to check the clean-up afterwards.
  auto downloading = [&] {
    return std::system(("ls " + app + "/.staged/vantle-asset-* >/dev/null 2>&1").c_str()) == 0;
  };
  // The signal must arrive during the download, or the expected message would not name it. The
  // loop sleeps for up to 10 seconds in total, 1000 times 10 ms.
  for (int i = 0; i < 1000 && !downloading(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(downloading()) << svc.Stderr();
  svc.Signal(SIGTERM);
  int status = svc.Wait();
  // A process killed by an unhandled SIGTERM has no exit status, so a normal exit shows that the
  // service caught the signal.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string log = svc.Stderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("brintel: install assets: stage: interrupted: stage: download " +
                     server.URL("/slow") + ": context canceled\n"),
            std::string::npos)
      << log;
  EXPECT_FALSE(downloading()) << "the temporary download was left behind";
  std::system(("rm -rf " + app).c_str());
}

}  // namespace
}  // namespace brintel::testing
