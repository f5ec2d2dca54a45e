// Authorization over HTTP as raw bytes: the statuses and challenges of the
// real server, with a loopback authorization server publishing its keys and
// a token file, and a call that may not write.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/methods.h"
#include "base/context.h"
#include "mcp/http/bearer_authorization.h"
#include "mcp/http_fixture.h"
#include "testing/files.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"
#include "testing/token_issuer.h"

namespace brintel::mcp::http {
namespace {

using testing::SigningKey;

// SetUp publishes the first two keys. The third enters only when the rotation test swaps the key
// set.
const SigningKey& rsa() { return testing::KeyNamed("r1"); }
const SigningKey& ec() { return testing::KeyNamed("e1"); }
const SigningKey& rotated() { return testing::KeyNamed("r2"); }

// A read-write server over a database file, whose tokens come from a
// loopback authorization server and a token file.
class HttpAuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before anything else because both the metadata handler and claims() build their text
    // from it.
    issuer_ = keys_.URL("");
    keys_.Handle("/.well-known/oauth-authorization-server", [this](auto&, auto& ex) {
      ex.Respond(200, "{\"issuer\":\"" + issuer_ + "\",\"jwks_uri\":\"" + issuer_ + "/jwks\"}");
    });
    keys_.Handle("/jwks", [this](auto&, auto& ex) {
      // The handler answers on behalf of the server under test while a test may be replacing the
      // set through setKeys, so both take the lock.
      std::lock_guard<std::mutex> lock(mu_);
      ex.Respond(200, jwks_);
    });
    setKeys({&rsa(), &ec()});
    {
      // The inner block closes the stream, which puts the lines on disk before the path is handed
      // to BearerAuthorization::New. Each line is the SHA-256 digest of a token followed by its
      // scopes, so the file never holds the token itself.
      std::ofstream f(dir_.path() + "/tokens");
      f << testing::Sha256Hex("file-token-rw") << " duckdb:read duckdb:write\n"
        << testing::Sha256Hex("file-token-no-read") << " duckdb:write\n";
    }
    AuthOptions auth;
    auth.resource = "https://mcp.example.com/mcp";
    auth.authorization_servers = {issuer_};
    auth.token_file = dir_.path() + "/tokens";
    auth::Clock clock;
    // Only the steady clock is replaced, so a test can move the wait between key fetches without
    // sleeping. The exp and nbf claims are still made from the real time.
    clock.steady = [this] {
      return std::chrono::steady_clock::time_point(std::chrono::seconds(seconds_.load()));
    };
    Result<std::shared_ptr<BearerAuthorization>> a =
        BearerAuthorization::New(auth, true, std::move(clock));
    // A failed assertion returns from SetUp, so the result is not dereferenced below when it holds
    // an error.
    ASSERT_TRUE(a) << a.error().message();
    HttpConfig c;
    c.authorization = *a;
    ASSERT_FALSE(served_.Start(service_, std::move(c)));
  }
  void TearDown() override { served_.Stop(); }

  // Changes what the next fetch of /jwks returns. Keys the server has already fetched stay in use
  // until it fetches again.
  void setKeys(const std::vector<const SigningKey*>& keys) {
    std::lock_guard<std::mutex> lock(mu_);
    jwks_ = testing::KeySet(keys);
  }
  // `extra` is appended after the standard claims, not merged with them. Passing a scope of
  // duckdb:write therefore gives two "scope" members, and the tests count on the later one being
  // used.
  std::string claims(const std::string& extra = "") const {
    return "{\"iss\":\"" + issuer_ +
           "\",\"sub\":\"alice\",\"aud\":\"https://mcp.example.com/mcp\",\"exp\":" +
           std::to_string(time(nullptr) + 3600) + ",\"scope\":\"duckdb:read\"" +
           (extra.empty() ? "" : "," + extra) + "}";
  }
  std::string Exchange(const std::string& request) { return served_.Exchange(request); }
  // An Authorization header line, none for "".
  static std::string bearer(std::string_view authorization) {
    return authorization.empty() ? "" : "Authorization: " + std::string(authorization) + "\r\n";
  }
  // A session opened with `authorization`.
  std::string Initialize(std::string_view authorization) {
    return SessionIdOf(Exchange(Post(kInitialize, bearer(authorization))));
  }

  testing::TempDir dir_;
  std::string issuer_;
  std::mutex mu_;
  std::string jwks_;
  // Atomic because the server reads it through the clock while the test thread sets it.
  std::atomic<int64_t> seconds_{0};
  testing::HttpServer keys_;  // after what its handlers read
  // The real duckdb program, since the write scope test depends on what its SQL does to the
  // database file.
  run::Runner runner_ = app::newDuckdbRunner(BRINTEL_BIN_DIR "/duckdb");
  Service service_{runner_, {Mode{dir_.path() + "/w.db", true}, 50000, "9.9.9"}};
  // Declared last so that it is destroyed first: its thread uses service_ and must be joined
  // before the members above go.
  ServedHttp served_;
};

constexpr char kMetadata[] =
    "resource_metadata=\"https://mcp.example.com/.well-known/oauth-protected-resource/mcp\"";

// A malformed header gives 400, a missing or unacceptable token 401, and a valid token without the
// read scope 403. Rows with an empty challenge are the accepted ones.
TEST_F(HttpAuthTest, RequestsTable) {
  std::string badSignature = rsa().Sign(claims());
  // The last character of a base64url text can carry unused bits, so changing it might leave the
  // decoded signature the same. One further in always alters it, and the choice between 'A' and
  // 'B' ensures the character really changes.
  char& mid = badSignature[badSignature.size() - 5];  // inside the signature's bytes
  mid = mid == 'A' ? 'B' : 'A';
  struct Case {
    std::string what, authorization, status, challenge;  // challenge: a part of it, "" none
  } cases[] = {
      {"no token", "", "401 Unauthorized", std::string("Bearer ") + kMetadata},
      {"another scheme", "Basic YTpi", "401 Unauthorized", kMetadata},
      {"malformed header", "Bearer two words", "400 Bad Request", "error=\"invalid_request\""},
      {"malformed token", "Bearer not.a.jwt", "401 Unauthorized", "error=\"invalid_token\""},
      {"bad signature", "Bearer " + badSignature, "401 Unauthorized", "error=\"invalid_token\""},
      {"expired", "Bearer " + rsa().Sign(claims("\"exp\":" + std::to_string(time(nullptr) - 120))),
       "401 Unauthorized", "the token has expired"},
      {"not yet valid",
       "Bearer " + rsa().Sign(claims("\"nbf\":" + std::to_string(time(nullptr) + 120))),
       "401 Unauthorized", "the token is not valid yet"},
      {"wrong issuer", "Bearer " + rsa().Sign(claims("\"iss\":\"https://other.example.com\"")),
       "401 Unauthorized", "issuer is not trusted"},
      {"wrong audience", "Bearer " + rsa().Sign(claims("\"aud\":\"https://other.example.com\"")),
       "401 Unauthorized", "not for this resource"},
      {"alg none", "Bearer " + testing::Unsigned(claims()), "401 Unauthorized",
       "error=\"invalid_token\""},
      {"no read scope", "Bearer " + rsa().Sign(claims("\"scope\":\"duckdb:write\"")),
       "403 Forbidden", "error=\"insufficient_scope\", error_description"},
      {"token file token without read", "Bearer file-token-no-read", "403 Forbidden",
       "error=\"insufficient_scope\""},
      {"RS256", "Bearer " + rsa().Sign(claims()), "200 OK", ""},
      {"ES256", "Bearer " + ec().Sign(claims()), "200 OK", ""},
      {"token file token", "Bearer file-token-rw", "200 OK", ""},
  };
  for (const Case& c : cases) {
    const std::string got = Exchange(Post(kInitialize, bearer(c.authorization)));
    EXPECT_TRUE(got.starts_with("HTTP/1.1 " + c.status + "\r\n")) << c.what << ":\n" << got;
    const size_t at = got.find("\r\nWWW-Authenticate: ");
    // An accepted request must carry no challenge at all, and the checks below apply only to
    // refusals.
    if (c.challenge.empty()) {
      EXPECT_EQ(at, std::string::npos) << c.what << ":\n" << got;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << c.what << ":\n" << got;
    // `at` is the line break before the header, and the searched text is 20 characters long, so
    // the value starts at `at + 20`. Searching from `at + 2` skips that first line break and finds
    // the one ending the header.
    const std::string challenge = got.substr(at + 20, got.find("\r\n", at + 2) - at - 20);
    EXPECT_NE(challenge.find(c.challenge), std::string::npos) << c.what << ": " << challenge;
    EXPECT_NE(challenge.find("scope=\"duckdb:read duckdb:write\""), std::string::npos)
        << c.what << ": " << challenge;
    // The id is null even though the initialize request carries id 1.
    EXPECT_NE(got.find(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":")"),
              std::string::npos)
        << c.what << ":\n"
        << got;
    // Seven is the length of "Bearer ". The size check also spares the row without a token, where
    // substr(7) on an empty string would throw.
    if (c.authorization.size() > 7) {
      EXPECT_EQ(got.find(c.authorization.substr(7)), std::string::npos) << "token echoed";
    }
  }
  // The token is asked for on every request, not once per session.
  const std::string sid = Initialize("Bearer file-token-rw");
  const std::string ping = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
  EXPECT_TRUE(Exchange(Post(ping, "Mcp-Session-Id: " + sid + "\r\n"))
                  .starts_with("HTTP/1.1 401 Unauthorized\r\n"));
  EXPECT_TRUE(
      Exchange(Post(ping, bearer("Bearer file-token-rw") + "Mcp-Session-Id: " + sid + "\r\n"))
          .starts_with("HTTP/1.1 200 OK\r\n"));
}

// The fake clock starts at 0, where one fetch brings in the first set. At 5 the new key is unknown
// but the last fetch is too recent, so its token is refused; at 10 the same token causes a second
// fetch and passes.
TEST_F(HttpAuthTest, UnknownKidThenRotatedKeySet) {
  const std::string before = rsa().Sign(claims());
  EXPECT_TRUE(
      Exchange(Post(kInitialize, bearer("Bearer " + before))).starts_with("HTTP/1.1 200 OK"));
  EXPECT_EQ(keys_.Count("/jwks"), 1);
  setKeys({&rotated()});
  const std::string after = rotated().Sign(claims());
  seconds_ = 5;  // within ten seconds of the last fetch: not fetched again
  EXPECT_TRUE(Exchange(Post(kInitialize, bearer("Bearer " + after))).starts_with("HTTP/1.1 401"));
  EXPECT_EQ(keys_.Count("/jwks"), 1);
  seconds_ = 10;
  EXPECT_TRUE(
      Exchange(Post(kInitialize, bearer("Bearer " + after))).starts_with("HTTP/1.1 200 OK"));
  EXPECT_EQ(keys_.Count("/jwks"), 2);
  // This token has nearly an hour left, so its refusal comes from its key no longer being in the
  // set.
  seconds_ = 11;
  EXPECT_TRUE(Exchange(Post(kInitialize, bearer("Bearer " + before))).starts_with("HTTP/1.1 401"))
      << "the retired key";
}

TEST_F(HttpAuthTest, MetadataAtBothWellKnownPaths) {
  for (const char* path :
       {"/.well-known/oauth-protected-resource", "/.well-known/oauth-protected-resource/mcp"}) {
    // Sent without an Authorization header: a client has to read this document to learn where to
    // get a token.
    const std::string got = Exchange(std::string("GET ") + path +
                                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << path << ":\n" << got;
    EXPECT_NE(got.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << got;
    EXPECT_TRUE(
        got.ends_with("{\"resource\":\"https://mcp.example.com/mcp\","
                      "\"authorization_servers\":[\"" +
                      issuer_ +
                      "\"],\"scopes_supported\":[\"duckdb:read\",\"duckdb:write\"],"
                      "\"bearer_methods_supported\":[\"header\"]}"))
        << got;
  }
  EXPECT_TRUE(Exchange("POST /.well-known/oauth-protected-resource HTTP/1.1\r\nHost: "
                       "127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                  .starts_with("HTTP/1.1 405"));
}

// The server writes (--read-write), but only a token holding duckdb:write
// gets to.
TEST_F(HttpAuthTest, AMissingWriteScopeMeansReadOnly) {
  // The SQL goes into the JSON text unescaped, so it must not contain double quotes or
  // backslashes.
  auto call = [&](const std::string& authorization, const std::string& sid, int id,
                  const std::string& sql) {
    return Exchange(
        Post(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                 R"(,"method":"tools/call","params":{"name":"duckdb_query","arguments":{"sql":")" +
                 sql + R"("}}})",
             bearer(authorization) + "Mcp-Session-Id: " + sid + "\r\n"));
  };
  const std::string writer = "Bearer file-token-rw";
  const std::string reader = "Bearer " + rsa().Sign(claims());
  // Both tokens use this one session, opened by the writer. The right to write must therefore
  // follow the token of each request, not the one that opened the session.
  const std::string sid = Initialize(writer);
  // Comes first because it creates the table that the last query reads, and a database file must
  // exist before DuckDB can open it read-only.
  std::string got = call(writer, sid, 2, "CREATE TABLE t AS SELECT 1 AS i");
  EXPECT_EQ(got.find(R"("isError":true)"), std::string::npos) << got;
  got = call(reader, sid, 3, "CREATE TABLE u AS SELECT 1 AS i");
  EXPECT_NE(got.find(R"("isError":true)"), std::string::npos) << got;
  // The wording is DuckDB's own, which shows that the statement reached the program and the
  // database was opened read-only for this call.
  EXPECT_NE(got.find("attached in read-only mode"), std::string::npos) << got;
  got = call(reader, sid, 4, "SELECT count(*) AS n FROM t");
  EXPECT_EQ(got.find(R"("isError":true)"), std::string::npos) << got;
}

}  // namespace
}  // namespace brintel::mcp::http
