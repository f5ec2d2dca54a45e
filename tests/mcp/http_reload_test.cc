// brintel-mcp over HTTP as its user runs it: SIGHUP reads the token file
// again, and no token reaches its log.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "app/service_fixture.h"
#include "mcp/http_fixture.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "testing/token_issuer.h"

namespace brintel::mcp::http {
namespace {

// Builds one line of the token file: the SHA-256 of the token, a space and its scopes, so the file
// never holds the token itself.
std::string tokenLine(const std::string& token, const std::string& scopes) {
  return testing::Sha256Hex(token) + " " + scopes + "\n";
}

// Writes a sibling file and renames it over `path`, so the server reads either the old text or the
// new one, never half of it. The ofstream is a temporary, so it is flushed and closed before the
// rename runs.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path + ".new") << text;
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
}

// The status line's code for an initialize with `token`.
std::string statusWith(uint16_t port, const std::string& token) {
  Client c(port);
  c.Send(Post(kInitialize, "Authorization: Bearer " + token + "\r\n"));
  const std::string got = c.Read("\r\n");
  // "HTTP/1.1 " takes 9 characters, so the code sits at 9 to 11 and needs 12 characters in all. A
  // shorter reply is returned as it is, to show up in the failed comparison.
  return got.size() >= 12 ? got.substr(9, 3) : got;
}

TEST(HttpReload, SighupReadsTheTokenFileAgain) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/tokens";
  // Both tokens contain "secret-token", so the single search at the end covers the two of them.
  const std::string first = "first-secret-token", second = "second-secret-token";
  writeFile(file, tokenLine(first, "duckdb:read"));
  testing::ServiceProcess mcp({"--listen", "127.0.0.1:0", "--unconfined", "--resource",
                               "https://mcp.example.com/mcp", "--token-file", file},
                              {}, {}, "brintel-mcp");
  const std::string started = "serving MCP over HTTP at http://127.0.0.1:";
  ASSERT_TRUE(mcp.WaitForLog(started)) << mcp.Stderr();
  const std::string log = mcp.Stderr();
  // Port 0 lets the system choose, so the real port comes from the log; stoi stops at the first
  // character that is no digit.
  const auto port =
      static_cast<uint16_t>(std::stoi(log.substr(log.find(started) + started.size())));

  EXPECT_EQ(statusWith(port, first), "200");
  EXPECT_EQ(statusWith(port, second), "401");
  writeFile(file, tokenLine(second, "duckdb:read"));
  mcp.Signal(SIGHUP);
  // The signal is handled in another process, so the test waits for this line before it tries the
  // new token.
  ASSERT_TRUE(mcp.WaitForLog("read the token file " + file + " again")) << mcp.Stderr();
  EXPECT_EQ(statusWith(port, second), "200");
  EXPECT_EQ(statusWith(port, first), "401");

  // A file that does not parse leaves the tokens in force.
  writeFile(file, "not a digest\n");
  mcp.Signal(SIGHUP);
  ASSERT_TRUE(mcp.WaitForLog("its tokens stay")) << mcp.Stderr();
  EXPECT_EQ(statusWith(port, second), "200");

  const std::string all = mcp.Stderr();
  EXPECT_NE(all.find("refused a request: unknown token"), std::string::npos) << all;
  EXPECT_NE(all.find("a session opened for token file line 1\n"), std::string::npos) << all;
  EXPECT_EQ(all.find("secret-token"), std::string::npos) << all;
}

}  // namespace
}  // namespace brintel::mcp::http
