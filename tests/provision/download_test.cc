/*
 * Runs download() against a local HTTP server whose handlers act out good answers, redirects,
 * refusals and stalls, then checks the stored file or the exact error text. TMPDIR points at the
 * fixture's own directory, so a leftover temporary file shows up in its listing. On success the
 * file belongs to the caller, and the tests unlink it themselves; on failure none may remain.
 * Separate cases put a proxy or a TLS relay in the path, or cut the transfer short by time or
 * size.
 */
#include "provision/download.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/context.h"
#include "provision/proxy_env.h"
#include "testing/files.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"
#include "testing/tls_relay.h"

namespace brintel::provision {
namespace {

using testing::HttpExchange;
using testing::HttpRequest;

const std::string kBody = "the artifact's bytes\n";

// Sets an environment variable for one scope, restoring the old value.
class scopedEnv {
 public:
  scopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~scopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  // Stays empty if the variable was unset, which differs from one set to the empty string, so the
  // destructor knows whether to restore or unset.
  std::optional<std::string> old_;
};

// gzip replaces "plain" with "plain.gz", which is read back as the result; -n leaves out the name
// and time stamp, so equal input gives equal bytes. If gzip fails, the result is empty.
std::string gzipped(const std::string& data) {
  testing::TempDir dir;
  testing::WriteFile(dir / "plain", data);
  if (std::system(("gzip -n '" + dir / "plain" + "'").c_str()) != 0) return {};
  return testing::ReadFile(dir / "plain.gz");
}

class DownloadTest : public ::testing::Test {
 protected:
  DownloadTest() : tmpEnv_("TMPDIR", tmp_.path()) {}

  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    ASSERT_NE(server_.port(), 0);
    // Uses a configuration with no proxies, so proxy settings in the environment of the test run
    // cannot divert the requests.
    limits_.proxies = &direct_;
    auto respond = [](int status, std::string body, testing::HttpHeaders headers = {}) {
      // Captures by copy, because the handlers are called long after SetUp and its arguments are
      // gone.
      return [=](const HttpRequest&, HttpExchange& ex) { ex.Respond(status, body, headers); };
    };
    server_.Handle("/artifact", respond(200, kBody));
    server_.Handle("/missing", respond(404, "not here\n"));
    server_.Handle("/no-content", respond(204, ""));
    server_.Handle("/partial", respond(206, kBody));
    server_.Handle("/redirect-once", respond(302, "", {{"Location", "/artifact"}}));
    server_.Handle("/redirect-absolute",
                   respond(307, "", {{"Location", server_.URL("/artifact")}}));
    server_.Handle("/redirect-no-location", respond(301, ""));
    // Carries a Location, yet a 300 is expected to be reported as a plain status and not followed.
    server_.Handle("/multiple-choices", respond(300, "", {{"Location", "/artifact"}}));
    server_.Handle("/redirect-ftp", respond(302, "", {{"Location", "ftp://127.0.0.1/artifact"}}));
    server_.Handle("/redirect-bad", respond(302, "", {{"Location", "/%zz"}}));
    server_.Handle("/gzip", respond(200, gzipped(kBody), {{"Content-Encoding", "gzip"}}));
    // /hop/N redirects to /hop/N-1; /hop/0 serves the artifact, so /hop/N
    // takes N redirects.
    for (int n = 0; n <= 10; n++) {
      std::string next = n == 0 ? "" : "/hop/" + std::to_string(n - 1);
      server_.Handle("/hop/" + std::to_string(n),
                     n == 0 ? respond(200, kBody) : respond(302, "", {{"Location", next}}));
    }
    server_.Handle("/stall-body", [](const HttpRequest&, HttpExchange& ex) {
      // The head and the first bytes go out, then the handler waits. The client has a response in
      // hand but never sees the end of its body, unlike /stall-head, where not even the status
      // arrives.
      ex.SendHead(200, {}, 1000);
      ex.Send("the first bytes");
      ex.WaitForStop();
    });
    server_.Handle("/stall-head", [](const HttpRequest&, HttpExchange& ex) { ex.WaitForStop(); });
  }

  // Checks that no temporary file is left behind.
  void expectNoTempFiles() { EXPECT_TRUE(tmp_.Entries().empty()); }

  // Must stay above tmpEnv_: members are built in this order, and the variable takes its value
  // from the path. Destruction runs in reverse, so TMPDIR is restored before the directory goes
  // away.
  testing::TempDir tmp_;
  scopedEnv tmpEnv_;
  testing::HttpServer server_;
  proxyConfig direct_{"", "", ""};
  fetchLimits limits_;
};

TEST_F(DownloadTest, StoresVerifiedBodyInNewTempFile) {
  struct {
    std::string path;
  } cases[] = {{"/artifact"}, {"/redirect-once"}, {"/redirect-absolute"}, {"/hop/9"}, {"/gzip"}};
  // /hop/9 needs nine redirects and is the longest chain here that succeeds; /hop/10 appears among
  // the failures. For /gzip the digest is that of the unpacked bytes, and those are also what the
  // file must hold.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Result<std::string> got = download(server_.URL(c.path), testing::Sha256Hex(kBody), limits_);
    ASSERT_TRUE(got.ok()) << got.error().message();
    std::string prefix = tmp_.path() + "/vantle-asset-";
    ASSERT_EQ(got->rfind(prefix, 0), 0u) << *got;
    // The suffix is a decimal number that fits in 32 bits, without leading zeros: "0" and
    // "4294967295" are accepted, "007" is not.
    std::string number = got->substr(prefix.size());
    ASSERT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
    EXPECT_TRUE(number == "0" || number[0] != '0') << number;
    EXPECT_LE(std::stoull(number), 0xffffffffull);
    EXPECT_EQ(testing::ReadFile(*got), kBody);
    EXPECT_EQ(testing::Mode(*got), 0600);
    unlink(got->c_str());
  }
  // One request for each end of the chain shows that no step was repeated.
  EXPECT_EQ(server_.Count("/hop/0"), 1);
  EXPECT_EQ(server_.Count("/hop/9"), 1);
}

TEST_F(DownloadTest, SendsNoHeadersOfItsOwn) {
  ASSERT_TRUE(download(server_.URL("/artifact"), testing::Sha256Hex(kBody), limits_).ok());
  HttpRequest req = server_.Last("/artifact");
  EXPECT_EQ(req.method, "GET");
  EXPECT_FALSE(req.HasHeader("Accept"));
  EXPECT_FALSE(req.HasHeader("User-Agent"));
  EXPECT_EQ(req.Header("Accept-Encoding"), "gzip");  // transparent decompression
  // The returned path was dropped above, so the file is found through the directory listing.
  for (const auto& f : tmp_.Entries()) unlink((tmp_ / f).c_str());
}

TEST_F(DownloadTest, FailuresAreWordedAndLeaveNoFile) {
  const std::string sha = testing::Sha256Hex(kBody);
  // Digests are compared as text, case included: the right digest in capitals is refused, and so
  // is an empty one, which does not switch the check off.
  std::string upper = sha;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
  const std::string wrong = testing::Sha256Hex("something else");
  auto url = [&](const char* path) { return server_.URL(path); };
  // Any final status other than 200 fails in these rows, even 204 and 206, and a 301 without a
  // Location counts as final. Errors met after a redirect still name the URL first asked for. A
  // URL that cannot be parsed fails at the "request" stage, before the fetch.
  struct {
    std::string url, want, message;
  } cases[] = {
      {url("/missing"), sha, "stage: fetch " + url("/missing") + ": HTTP 404"},
      {url("/no-content"), sha, "stage: fetch " + url("/no-content") + ": HTTP 204"},
      {url("/partial"), sha, "stage: fetch " + url("/partial") + ": HTTP 206"},
      {url("/redirect-no-location"), sha,
       "stage: fetch " + url("/redirect-no-location") + ": HTTP 301"},
      {url("/multiple-choices"), sha, "stage: fetch " + url("/multiple-choices") + ": HTTP 300"},
      {url("/hop/10"), sha, "stage: fetch " + url("/hop/10") + ": stopped after 10 redirects"},
      {url("/redirect-ftp"), sha,
       "stage: fetch " + url("/redirect-ftp") + ": unsupported protocol scheme \"ftp\""},
      {url("/redirect-bad"), sha,
       "stage: fetch " + url("/redirect-bad") +
           ": failed to parse Location header \"/%zz\": parse \"/%zz\": invalid URL escape "
           "\"%zz\""},
      {url("/artifact"), wrong,
       "stage: sha256 mismatch for " + url("/artifact") + ": want " + wrong + ", got " + sha +
           " (refusing to install tampered or wrong artifact)"},
      {url("/artifact"), upper,
       "stage: sha256 mismatch for " + url("/artifact") + ": want " + upper + ", got " + sha +
           " (refusing to install tampered or wrong artifact)"},
      {url("/artifact"), "",
       "stage: sha256 mismatch for " + url("/artifact") + ": want , got " + sha +
           " (refusing to install tampered or wrong artifact)"},
      {"http://127.0.0.1/%zz", sha,
       "stage: request http://127.0.0.1/%zz: parse \"http://127.0.0.1/%zz\": invalid URL escape "
       "\"%zz\""},
      {"artifacts.example/duckdb", sha,
       "stage: fetch artifacts.example/duckdb: unsupported protocol scheme \"\""},
      {"ftp://127.0.0.1/duckdb", sha,
       "stage: fetch ftp://127.0.0.1/duckdb: unsupported protocol scheme \"ftp\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Result<std::string> got = download(c.url, c.want, limits_);
    ASSERT_FALSE(got.ok()) << *got;
    EXPECT_EQ(got.error().message(), c.message);
    expectNoTempFiles();
  }
}

TEST_F(DownloadTest, ConnectionFailureIsAFetchError) {
  std::string url;
  {
    // The server is destroyed at the end of this block, so the URL keeps a port on which nothing
    // listens any more.
    testing::HttpServer gone;
    url = gone.URL("/artifact");
  }
  Result<std::string> got = download(url, testing::Sha256Hex(kBody), limits_);
  ASSERT_FALSE(got.ok());
  // Only the prefix is compared, since the reason behind it depends on how the connection failed.
  EXPECT_EQ(got.error().message().rfind("stage: fetch " + url + ": ", 0), 0u)
      << got.error().message();
  expectNoTempFiles();
}

TEST_F(DownloadTest, DeadlineBoundsHeadersAndBody) {
  // One limit covers the whole exchange. Running out while waiting for the head is reported as
  // "fetch", and while reading the body as "download"; the part already received must not remain
  // on disk.
  limits_.timeout = std::chrono::milliseconds(300);
  struct {
    std::string path, stage;
  } cases[] = {{"/stall-head", "fetch"}, {"/stall-body", "download"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Result<std::string> got = download(server_.URL(c.path), testing::Sha256Hex(kBody), limits_);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(),
              "stage: " + c.stage + " " + server_.URL(c.path) + ": context deadline exceeded");
    EXPECT_TRUE(Is(got.error(), ErrDeadlineExceeded));
    expectNoTempFiles();
  }
}

TEST_F(DownloadTest, ReadsAtMostTheLimit) {
  limits_.maxBytes = 4;
  // Four bytes of the body are "the ", and the digest is checked against what was read. Reaching
  // the limit is no error in itself.
  Result<std::string> cut = download(server_.URL("/artifact"), testing::Sha256Hex("the "), limits_);
  ASSERT_TRUE(cut.ok()) << cut.error().message();
  EXPECT_EQ(testing::ReadFile(*cut), "the ");
  unlink(cut->c_str());

  // The full body's digest cannot match the four bytes read, so an artifact that is too large
  // surfaces as a mismatch.
  Result<std::string> whole =
      download(server_.URL("/artifact"), testing::Sha256Hex(kBody), limits_);
  ASSERT_FALSE(whole.ok());
  EXPECT_NE(whole.error().message().find("sha256 mismatch"), std::string::npos);
  expectNoTempFiles();
}

TEST_F(DownloadTest, TempFileFailure) {
  // Overrides the fixture's TMPDIR for this test only; it is destroyed first, which brings the
  // fixture's value back.
  scopedEnv missing("TMPDIR", tmp_ / "missing");
  Result<std::string> got = download(server_.URL("/artifact"), testing::Sha256Hex(kBody), limits_);
  ASSERT_FALSE(got.ok());
  const std::string& msg = got.error().message();
  EXPECT_EQ(msg.rfind("stage: temp file: open " + tmp_ / "missing/vantle-asset-", 0), 0u) << msg;
  EXPECT_TRUE(msg.ends_with(": no such file or directory")) << msg;
}

TEST_F(DownloadTest, UsesTheProxyExceptForLoopback) {
  testing::HttpServer proxy;
  proxy.Handle("/duckdb", [](const HttpRequest&, HttpExchange& ex) { ex.Respond(200, kBody); });
  proxyConfig viaProxy(proxy.URL(""), "", "");
  limits_.proxies = &viaProxy;

  // The .invalid domain is reserved and does not resolve, so success is only possible if the proxy
  // was asked. The request line carries the complete URL, as a request to a proxy does.
  Result<std::string> got =
      download("http://artifacts.invalid/duckdb", testing::Sha256Hex(kBody), limits_);
  ASSERT_TRUE(got.ok()) << got.error().message();
  unlink(got->c_str());
  EXPECT_EQ(proxy.Last("/duckdb").target, "http://artifacts.invalid/duckdb");

  // The same limits apply, but the server is on the loopback address: its own count rises to 1
  // while the proxy still shows only the earlier request.
  got = download(server_.URL("/artifact"), testing::Sha256Hex(kBody), limits_);
  ASSERT_TRUE(got.ok()) << got.error().message();
  unlink(got->c_str());
  EXPECT_EQ(server_.Count("/artifact"), 1);
  EXPECT_EQ(proxy.Requests().size(), 1u);
}

TEST_F(DownloadTest, HttpsVerifiesAgainstTrustedCertificates) {
  testing::TempDir certs;
  std::string why;
  // The relay accepts TLS and passes the traffic to the plain server, so the handlers from SetUp
  // serve HTTPS too. On failure `why` holds the reason.
  auto relay = testing::TlsRelay::Start(server_.port(), certs.path(), &why);
  ASSERT_TRUE(relay) << why;
  const std::string sha = testing::Sha256Hex(kBody);
  {
    // OpenSSL reads its trusted certificates from the file this variable names. The block ends
    // before the last download, which then runs without the test CA.
    scopedEnv trust("SSL_CERT_FILE", relay->ca_file());
    // The second URL addresses the relay by IP address, so the certificate has to match that as
    // well. Its Location is a bare path, so the redirect stays on HTTPS and passes through the
    // relay again.
    for (const std::string& url :
         {relay->URL("/artifact"), relay->URL("/redirect-once", "127.0.0.1")}) {
      SCOPED_TRACE(url);
      Result<std::string> got = download(url, sha, limits_);
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(testing::ReadFile(*got), kBody);
      unlink(got->c_str());
    }
  }
  // The system's trust store does not know the test CA.
  Result<std::string> got = download(relay->URL("/artifact"), sha, limits_);
  ASSERT_FALSE(got.ok());
  const std::string& msg = got.error().message();
  EXPECT_EQ(msg.rfind("stage: fetch " + relay->URL("/artifact") + ": ", 0), 0u) << msg;
  // Only this word is looked for, as the rest of the message is the TLS library's own wording.
  EXPECT_NE(msg.find("certificate"), std::string::npos) << msg;
  expectNoTempFiles();
}

}  // namespace
}  // namespace brintel::provision
