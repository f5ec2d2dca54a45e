// brintel-mcp over HTTP as its user runs it: the authorization server's
// keys fetched at start-up, SIGHUP reading the token file again, and no
// token in its log.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

#include "app/service_fixture.h"
#include "mcp/http_fixture.h"
#include "testing/files.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"
#include "testing/token_issuer.h"

namespace brintel::mcp::http {
namespace {

// One line of the token file: the digest, a space, then the scopes. The server never gets the
// plain token from the file.
std::string tokenLine(const std::string& token, const std::string& scopes) {
  return testing::Sha256Hex(token) + " " + scopes + "\n";
}

void writeFile(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of this statement, so the text is complete before the
  // rename. The rename then swaps the file in one step, and a reader sees either the old content
  // or the new, never half of it.
  std::ofstream(path + ".new") << text;
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
}

// The port of the URL in brintel-mcp's start-up line, once it is there.
uint16_t servingPort(testing::ServiceProcess& mcp) {
  const std::string started = "serving MCP over HTTP at http://127.0.0.1:";
  EXPECT_TRUE(mcp.WaitForLog(started)) << mcp.Stderr();
  const std::string log = mcp.Stderr();
  const size_t at = log.find(started);
  // stoi stops at the first character that is not a digit, so whatever follows the port does no
  // harm. Zero means the line never came, and callers assert against it.
  return at == std::string::npos
             ? 0
             : static_cast<uint16_t>(std::stoi(log.substr(at + started.size())));
}

// The status line's code for an initialize with `token`.
std::string statusWith(uint16_t port, const std::string& token) {
  Client c(port);
  c.Send(Post(kInitialize, "Authorization: Bearer " + token + "\r\n"));
  const std::string got = c.Read("\r\n");
  // "HTTP/1.1 " takes 9 characters, so the code is at 9 to 11 and needs at least 12. A shorter
  // answer is returned as it came, to show up in the failed comparison.
  return got.size() >= 12 ? got.substr(9, 3) : got;
}

TEST(HttpProgram, SighupReadsTheTokenFileAgain) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/tokens";
  const std::string first = "first-secret-token", second = "second-secret-token";
  writeFile(file, tokenLine(first, "duckdb:read"));
  testing::ServiceProcess mcp({"--listen", "127.0.0.1:0", "--unconfined", "--resource",
                               "https://mcp.example.com/mcp", "--token-file", file},
                              {}, {}, "brintel-mcp");
  const uint16_t port = servingPort(mcp);
  ASSERT_NE(port, 0);

  EXPECT_EQ(statusWith(port, first), "200");
  EXPECT_EQ(statusWith(port, second), "401");
  writeFile(file, tokenLine(second, "duckdb:read"));
  mcp.Signal(SIGHUP);
  // The signal is handled in the other process at its own pace. Without waiting for this line, the
  // next request could still meet the old tokens.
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
  // The log identifies a token by its line in the file, which lets an operator find it without the
  // token being written out.
  EXPECT_NE(all.find("a session opened for token file line 1\n"), std::string::npos) << all;
  // Both tokens end in "secret-token", so one search covers the accepted and the refused one.
  EXPECT_EQ(all.find("secret-token"), std::string::npos) << all;
}

TEST(HttpProgram, FetchesTheKeysAtStartUpAndTakesTheirTokens) {
  // Declared before the process, so it is still answering when the process is stopped at the end
  // of the test.
  testing::HttpServer as;
  const std::string issuer = as.URL("");
  const testing::SigningKey& key = testing::KeyNamed("e1");
  as.Handle("/.well-known/oauth-authorization-server", [issuer](auto&, auto& ex) {
    ex.Respond(200, "{\"issuer\":\"" + issuer + "\",\"jwks_uri\":\"" + issuer + "/jwks\"}");
  });
  as.Handle("/jwks", [&key](auto&, auto& ex) { ex.Respond(200, testing::KeySet({&key})); });
  testing::ServiceProcess mcp({"--listen", "127.0.0.1:0", "--unconfined", "--resource",
                               "https://mcp.example.com/mcp", "--authorization-server", issuer},
                              {}, {}, "brintel-mcp");
  const uint16_t port = servingPort(mcp);
  ASSERT_NE(port, 0);
  // The fetch may finish after the start-up line is logged, so this polls for up to 5 seconds, 500
  // times 10 ms, before the count is checked.
  for (int i = 0; i < 500 && as.Count("/jwks") == 0; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(as.Count("/jwks"), 1) << "fetched before any token came";
  const std::string token =
      key.Sign("{\"iss\":\"" + issuer +
               "\",\"sub\":\"carol\",\"aud\":\"https://mcp.example.com/mcp\","
               "\"exp\":" +
               std::to_string(time(nullptr) + 600) + ",\"scope\":\"duckdb:read\"}");
  EXPECT_EQ(statusWith(port, token), "200");
  // Still one fetch: the token was verified with the keys from start-up.
  EXPECT_EQ(as.Count("/jwks"), 1);
  // Waiting for this line first makes sure the log already covers the request when it is searched
  // for the token.
  EXPECT_TRUE(mcp.WaitForLog("a session opened for sub \"carol\"")) << mcp.Stderr();
  EXPECT_EQ(mcp.Stderr().find(token), std::string::npos);
}

}  // namespace
}  // namespace brintel::mcp::http
