/*
 * Feeds Authorization header values, most of them carrying freshly signed tokens, to an Authorizer
 * and checks the verdict, the challenge text and how many requests reached loopback servers. The
 * fixture publishes issuer metadata and a key set over HTTP; make() completes a config with that
 * issuer, a fixed resource and a movable clock, and claims() builds the payload that a signing key
 * turns into a token. Keys are fetched over real connections, so request counts show when a cached
 * set was used. Handlers run on the server's threads while a test changes the keys, so that shared
 * state sits behind a mutex or in atomics.
 */
#include "auth/authorizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "auth/base64url.h"
#include "testing/files.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"
#include "testing/tls_relay.h"
#include "testing/token_issuer.h"

namespace brintel::auth {
namespace {

using testing::SigningKey;

constexpr char kResource[] = "https://mcp.example.com/mcp";
// A fixed wall-clock time in Unix seconds, so that expiry cases can sit one second either side of
// a limit without depending on when the test runs.
constexpr int64_t kNow = 1'900'000'000;

// The names serve as key ids too: headers written by hand below say "kid":"r1" and are matched to
// this key's published entry.
const SigningKey& rsa1() { return testing::KeyNamed("r1"); }
const SigningKey& rsa2() { return testing::KeyNamed("r2"); }
const SigningKey& ec1() { return testing::KeyNamed("e1"); }
// A function-local static, so the key is generated once and the returned reference stays valid for
// the pointers passed to setKeys().
const SigningKey& smallRsa() {
  static const SigningKey k = SigningKey::Rsa("small", 1024);
  return k;
}

// A loopback authorization server publishing its metadata and a key set the
// test can change, and a clock the test moves.
class AuthorizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(server_.port(), 0);
    issuer_ = server_.URL("");
    // The issuer in this document has to equal the configured server address, or the authorizer
    // refuses it; MetadataNamingAnotherIssuerIsNotTrusted covers the mismatch.
    server_.Handle("/.well-known/oauth-authorization-server", [this](auto&, auto& ex) {
      ex.Respond(200, "{\"issuer\":\"" + issuer_ + "\",\"jwks_uri\":\"" + issuer_ + "/jwks\"}");
    });
    server_.Handle("/jwks", [this](auto&, auto& ex) {
      // Held while the response is sent from jwks_, so setKeys() can't replace the string under a
      // handler that is reading it.
      std::lock_guard<std::mutex> lock(mu_);
      ex.Respond(200, jwks_);
    });
    // The 1024-bit key is published on purpose: its token then fails because of the key's size,
    // not because the key is unknown. r2 is left out, so tests can use it as an unpublished or a
    // rotated key.
    setKeys({&rsa1(), &ec1(), &smallRsa()});
  }

  void setKeys(const std::vector<const SigningKey*>& keys) {
    std::lock_guard<std::mutex> lock(mu_);
    jwks_ = testing::KeySet(keys);
  }

  // Fills in only what the caller left empty. A config with just a token file gets no issuer, so a
  // test that wants both sources must set authorization_servers itself. A failed construction
  // records a test failure and returns null, which is why callers assert the pointer before using
  // it.
  std::unique_ptr<Authorizer> make(AuthConfig c = {}) {
    if (c.resource.empty()) c.resource = kResource;
    if (c.authorization_servers.empty() && c.token_file.empty())
      c.authorization_servers = {issuer_};
    // Both clocks follow clockOffset_, so storing 20 moves token validity and the interval between
    // key fetches by the same twenty seconds. The lambdas hold the fixture's pointer, so an
    // authorizer must not outlive the test that made it.
    c.clock.unix_seconds = [this] { return kNow + clockOffset_.load(); };
    c.clock.steady = [this] {
      return std::chrono::steady_clock::time_point(std::chrono::seconds(clockOffset_.load()));
    };
    Result<std::unique_ptr<Authorizer>> a = Authorizer::New(std::move(c));
    EXPECT_TRUE(a) << a.error().message();
    return a ? std::move(*a) : nullptr;
  }

  // Claims for this issuer and resource, valid for an hour, with `extra`
  // members (a later duplicate wins).
  std::string claims(const std::string& extra = "") const {
    // The extra text is pasted in unescaped after a comma, so it must be complete JSON members
    // without a leading comma. Passing "exp":1 yields two exp members, and the second is the one
    // that counts; passing "aud":null in the same way takes the audience away.
    return "{\"iss\":\"" + issuer_ + "\",\"sub\":\"alice\",\"aud\":\"" + kResource +
           "\",\"exp\":" + std::to_string(kNow + 3600) + ",\"scope\":\"duckdb:read\"" +
           (extra.empty() ? "" : "," + extra) + "}";
  }

  std::string issuer_;
  // Guards jwks_ alone. issuer_ needs no lock because SetUp() writes it before the handlers that
  // read it are registered.
  std::mutex mu_;
  std::string jwks_;
  std::atomic<int64_t> clockOffset_{0};
  // Last, so that it stops (and joins its handlers) before what they read goes.
  testing::HttpServer server_;
};

struct Want {
  int status;          // 0: allowed
  std::string error;   // the challenge's error=, "" for none
  bool write = false;  // when allowed
};

// Refusals are compared with the metadata address of kResource and the scope duckdb:read, so this
// helper fits only authorizers with the default resource and challenge scope. ChallengesInFull
// changes the scope and therefore compares whole strings itself.
void expectVerdict(const Verdict& v, const Want& want, const std::string& name) {
  SCOPED_TRACE(name);
  if (want.status == 0) {
    EXPECT_TRUE(v.allowed) << v.reason;
    EXPECT_EQ(v.grant.may_write, want.write);
    return;
  }
  EXPECT_FALSE(v.allowed);
  EXPECT_EQ(v.status, want.status) << v.reason;
  EXPECT_NE(v.challenge.find("resource_metadata=\"https://mcp.example.com/.well-known/"
                             "oauth-protected-resource/mcp\""),
            std::string::npos)
      << v.challenge;
  EXPECT_NE(v.challenge.find("scope=\"duckdb:read\""), std::string::npos) << v.challenge;
  EXPECT_EQ(v.error, want.error);
  // An empty expected error means that the challenge must carry no error member at all, as for a
  // request without bearer credentials. Searching for "error=" is precise enough, since
  // error_description= doesn't contain that text.
  if (want.error.empty()) {
    EXPECT_EQ(v.challenge.find("error="), std::string::npos) << v.challenge;
  } else {
    EXPECT_NE(v.challenge.find("error=\"" + want.error + "\""), std::string::npos) << v.challenge;
  }
}

TEST_F(AuthorizerTest, TableOfTokens) {
  testing::TempDir dir;
  const std::string fileToken = "opaque-token-for-scripts";
  const std::string readOnlyFileToken = "opaque-token-read-only";
  const std::string noScopeFileToken = "opaque-token-without-scopes";
  {
    // The enclosing block closes the stream and so flushes it before make() reads the file. Each
    // entry holds the SHA-256 of a token in hex, then its scopes; the tokens themselves are not
    // written.
    std::ofstream f(dir.path() + "/tokens");
    f << "# test tokens\n"
      << testing::Sha256Hex(fileToken) << " duckdb:read duckdb:write\n\n"
      << testing::Sha256Hex(readOnlyFileToken) << " duckdb:read\n"
      << testing::Sha256Hex(noScopeFileToken) << "\n";
  }
  AuthConfig cfg;
  cfg.token_file = dir.path() + "/tokens";
  // Set explicitly because make() adds no issuer when a token file is given, and this table needs
  // both sources in one authorizer.
  cfg.authorization_servers = {issuer_};
  auto a = make(std::move(cfg));
  ASSERT_TRUE(a);

  const std::string exp = std::to_string(kNow + 3600);
  // Names the RSA key's id, so the key lookup succeeds and the refusal has to come from the
  // algorithm. A verifier that let the header choose HMAC would take the public PEM as the shared
  // secret and accept the token.
  const std::string hsHeader = R"({"alg":"HS256","typ":"JWT","kid":"r1"})";
  std::string goodToken = rsa1().Sign(claims());
  std::string badSignature = goodToken;
  // Changes a character away from the end. The last one can hold unused bits, and the decoder
  // refuses those when they aren't zero, so a change there might fail as bad encoding before the
  // signature is looked at. Switching between A and B guarantees that the character differs.
  badSignature[badSignature.size() - 5] = badSignature[badSignature.size() - 5] == 'A' ? 'B' : 'A';
  std::string otherPayload = rsa1().Sign(claims("\"sub\":\"mallory\""));
  // Keeps the header and signature of one valid token around the payload of another. From h.p.s
  // and h.q.t this builds h.q.s: the middle piece starts at the first dot and stops before the
  // last, and the tail brings its own dot.
  std::string spliced = goodToken.substr(0, goodToken.find('.')) +
                        otherPayload.substr(otherPayload.find('.'),
                                            otherPayload.rfind('.') - otherPayload.find('.')) +
                        goodToken.substr(goodToken.rfind('.'));

  struct Case {
    std::string name;
    std::string header;  // the Authorization value
    Want want;
  };
  // The time cases bracket a leeway of sixty seconds: an expiry 61 seconds ago is refused and 59
  // seconds ago accepted, and nbf behaves the same way 61 and 59 seconds ahead. The unpublished
  // key signs under "kid":"r1", so a key is found and only the signature check can refuse it.
  // Status 400 is for a bearer header that can't be split into one token, 401 for a missing or
  // rejected token, and 403 for a genuine token without the read scope, even if it has the write
  // scope.
  std::vector<Case> cases = {
      {"no token", "", {401, ""}},
      {"another scheme", "Basic YWxpY2U6c2VjcmV0", {401, ""}},
      {"bearer without a token", "Bearer", {400, "invalid_request"}},
      {"bearer with a space in the token", "Bearer abc def", {400, "invalid_request"}},
      {"malformed token", "Bearer not-a-token", {401, "invalid_token"}},
      {"three parts of nonsense", "Bearer a.b.c", {401, "invalid_token"}},
      {"RS256", "Bearer " + goodToken, {0, "", false}},
      {"scheme name in any case", "bEaReR  " + goodToken + " ", {0, "", false}},
      {"ES256", "Bearer " + ec1().Sign(claims()), {0, "", false}},
      {"write scope",
       "Bearer " + rsa1().Sign(claims("\"scope\":\"duckdb:read duckdb:write\"")),
       {0, "", true}},
      {"scp array",
       "Bearer " + rsa1().Sign(claims(R"("scope":null,"scp":["duckdb:read"])")),
       {0, "", false}},
      {"missing read scope",
       "Bearer " + rsa1().Sign(claims("\"scope\":\"duckdb:write\"")),
       {403, "insufficient_scope"}},
      {"bad signature", "Bearer " + badSignature, {401, "invalid_token"}},
      {"payload of another token", "Bearer " + spliced, {401, "invalid_token"}},
      {"signed by a key the server does not publish",
       "Bearer " + rsa2().SignWithHeader(R"({"alg":"RS256","kid":"r1"})", claims()),
       {401, "invalid_token"}},
      {"expired",
       "Bearer " + rsa1().Sign(claims("\"exp\":" + std::to_string(kNow - 61))),
       {401, "invalid_token"}},
      {"expired within the leeway",
       "Bearer " + rsa1().Sign(claims("\"exp\":" + std::to_string(kNow - 59))),
       {0, "", false}},
      {"expiry as a fraction",
       "Bearer " + rsa1().Sign(claims("\"exp\":" + std::to_string(kNow + 10) + ".5")),
       {0, "", false}},
      {"no expiry", "Bearer " + rsa1().Sign(claims("\"exp\":null")), {401, "invalid_token"}},
      {"not yet valid",
       "Bearer " + rsa1().Sign(claims("\"nbf\":" + std::to_string(kNow + 61))),
       {401, "invalid_token"}},
      {"valid soon, within the leeway",
       "Bearer " + rsa1().Sign(claims("\"nbf\":" + std::to_string(kNow + 59))),
       {0, "", false}},
      {"wrong issuer",
       "Bearer " + rsa1().Sign(claims("\"iss\":\"https://evil.example.com\"")),
       {401, "invalid_token"}},
      {"wrong audience",
       "Bearer " + rsa1().Sign(claims("\"aud\":\"https://other.example.com/mcp\"")),
       {401, "invalid_token"}},
      {"no audience", "Bearer " + rsa1().Sign(claims("\"aud\":null")), {401, "invalid_token"}},
      {"audience array holding the resource",
       "Bearer " + rsa1().Sign(claims(
                       R"("aud":["https://other.example.com","HTTPS://MCP.example.com/mcp"])")),
       {0, "", false}},
      {"alg none", "Bearer " + testing::Unsigned(claims()), {401, "invalid_token"}},
      {"alg none with a signature copied",
       "Bearer " + testing::Unsigned(claims()) + goodToken.substr(goodToken.rfind('.') + 1),
       {401, "invalid_token"}},
      {"HS256 keyed with the public key",
       "Bearer " + testing::SignHs256(hsHeader, claims(), rsa1().PublicPem()),
       {401, "invalid_token"}},
      {"ES256 header over an RSA key's kid",
       "Bearer " + ec1().SignWithHeader(R"({"alg":"ES256","kid":"r1"})", claims()),
       {401, "invalid_token"}},
      {"RSA key below 2048 bits", "Bearer " + smallRsa().Sign(claims()), {401, "invalid_token"}},
      {"critical header extension",
       "Bearer " + rsa1().SignWithHeader(R"({"alg":"RS256","kid":"r1","crit":["exp"]})", claims()),
       {401, "invalid_token"}},
      {"typ at+jwt",
       "Bearer " + rsa1().SignWithHeader(R"({"alg":"RS256","kid":"r1","typ":"at+jwt"})", claims()),
       {0, "", false}},
      {"typ of an ID token refused",
       "Bearer " +
           rsa1().SignWithHeader(R"({"alg":"RS256","kid":"r1","typ":"dpop+jwt"})", claims()),
       {401, "invalid_token"}},
      {"no kid: the issuer's keys of the algorithm",
       "Bearer " + ec1().SignWithHeader(R"({"alg":"ES256"})", claims()),
       {0, "", false}},
      {"token file token", "Bearer " + fileToken, {0, "", true}},
      {"token file token, read only", "Bearer " + readOnlyFileToken, {0, "", false}},
      {"token file token without scopes",
       "Bearer " + noScopeFileToken,
       {403, "insufficient_scope"}},
      {"token file token with a byte more", "Bearer " + fileToken + "x", {401, "invalid_token"}},
  };
  // One authorizer takes the whole table with the clock standing still, so a valid token listed
  // after refused ones also shows that the refusals left nothing behind.
  for (const Case& c : cases) expectVerdict(a->Check(c.header), c.want, c.name);
}

TEST_F(AuthorizerTest, GrantNamesTheSubjectOrTheLineAndNeverTheToken) {
  testing::TempDir dir;
  const std::string secret = "s3cret-opaque-value";
  {
    std::ofstream f(dir.path() + "/tokens");
    f << "# header\n\n" << testing::Sha256Hex(secret) << " duckdb:read\n";
  }
  AuthConfig cfg;
  cfg.token_file = dir.path() + "/tokens";
  cfg.authorization_servers = {issuer_};
  auto a = make(std::move(cfg));
  ASSERT_TRUE(a);
  Verdict fromFile = a->Check("Bearer " + secret);
  EXPECT_EQ(fromFile.grant.who, "token file line 3");
  const std::string jwt = rsa1().Sign(claims());
  Verdict fromJwt = a->Check("Bearer " + jwt);
  EXPECT_EQ(fromJwt.grant.who, "sub \"alice\"");
  // The four tokens are refused for different reasons: a digest that isn't in the file, a damaged
  // signature, an expiry long past and parts that don't decode. Each has its own message, and none
  // may quote the credential.
  for (const std::string& token :
       {secret + "x", jwt + "x", rsa1().Sign(claims("\"exp\":1")), std::string("a.b.c")}) {
    Verdict v = a->Check("Bearer " + token);
    EXPECT_FALSE(v.allowed);
    EXPECT_EQ(v.reason.find(token), std::string::npos) << v.reason;
    EXPECT_EQ(v.challenge.find(token), std::string::npos) << v.challenge;
  }
}

TEST_F(AuthorizerTest, UnknownKidFetchesTheRotatedSetAtMostOnceEveryTenSeconds) {
  auto a = make();
  ASSERT_TRUE(a);
  // This check leaves one key fetch on record at offset 0, and the times below are measured from
  // there.
  ASSERT_TRUE(a->Check("Bearer " + rsa1().Sign(claims())).allowed);
  EXPECT_EQ(server_.Count("/jwks"), 1);
  EXPECT_TRUE(a->Check("Bearer " + rsa1().Sign(claims())).allowed);
  EXPECT_EQ(server_.Count("/jwks"), 1) << "known keys are kept";

  // r2 is not published yet: an unknown kid fetches the set again, but
  // not within ten seconds of the last fetch.
  const std::string rotated = rsa2().Sign(claims());
  // Twenty seconds after the fetch at offset 0 the limit has passed, so the unknown kid causes a
  // second fetch. That set still lacks r2, so the token stays refused, and the ten seconds now
  // count from offset 20.
  clockOffset_ = 20;
  expectVerdict(a->Check("Bearer " + rotated), {401, "invalid_token"}, "before rotation");
  EXPECT_EQ(server_.Count("/jwks"), 2);
  setKeys({&rsa2()});
  // Only nine seconds after the fetch at 20. The server would already hand out r2, so the refusal
  // and the unchanged count show that it wasn't asked.
  clockOffset_ = 29;
  expectVerdict(a->Check("Bearer " + rotated), {401, "invalid_token"}, "rate limited");
  EXPECT_EQ(server_.Count("/jwks"), 2);
  // Exactly ten seconds after the last fetch is enough: the limit is inclusive.
  clockOffset_ = 30;
  expectVerdict(a->Check("Bearer " + rotated), {0, ""}, "after rotation");
  EXPECT_EQ(server_.Count("/jwks"), 3);
  // The rotated set replaced the old one.
  expectVerdict(a->Check("Bearer " + rsa1().Sign(claims())), {401, "invalid_token"}, "retired key");
  // r1 is now an unknown kid as well, but the last fetch was at this same offset, so it is refused
  // without another request. Had the new keys been added to the old set, r1 would still pass.
  EXPECT_EQ(server_.Count("/jwks"), 3);
  EXPECT_EQ(server_.Count("/.well-known/oauth-authorization-server"), 1)
      << "the metadata is read once";
}

TEST_F(AuthorizerTest, ConcurrentUnknownKidsShareOneFetch) {
  auto a = make();
  ASSERT_TRUE(a);
  const std::string token = rsa1().Sign(claims());
  std::vector<std::thread> threads;
  std::atomic<int> allowed{0};
  // Nothing lines the threads up, so some may arrive during the fetch and others after it. Both
  // must be allowed: a check that finds a fetch under way has to get its keys and not be turned
  // away by the ten-second limit.
  for (int i = 0; i < 8; i++) {
    threads.emplace_back([&] { allowed += a->Check("Bearer " + token).allowed ? 1 : 0; });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(allowed.load(), 8);
  EXPECT_EQ(server_.Count("/jwks"), 1);
}

TEST_F(AuthorizerTest, MetadataFoundThroughOpenIdDiscoveryOfAnIssuerWithAPath) {
  // Declared before the authorizer, so it is destroyed after it and still answers for as long as
  // checks can run.
  testing::HttpServer other;
  const std::string issuer = other.URL("/tenant1");
  other.Handle("/.well-known/openid-configuration/tenant1", [issuer, &other](auto&, auto& ex) {
    ex.Respond(200, "{\"issuer\":\"" + issuer + "\",\"jwks_uri\":\"" + other.URL("/keys") + "\"}");
  });
  other.Handle("/keys", [](auto&, auto& ex) { ex.Respond(200, testing::KeySet({&ec1()})); });
  AuthConfig cfg;
  cfg.authorization_servers = {issuer};
  auto a = make(std::move(cfg));
  ASSERT_TRUE(a);
  // claims() writes the fixture's issuer, so the token needs its own iss member to match the
  // server configured here.
  std::string c = claims("\"iss\":\"" + issuer + "\"");
  EXPECT_TRUE(a->Check("Bearer " + ec1().Sign(c)).allowed);
  // The order is part of the test. The first address has no handler, so the authorizer moves on to
  // the OpenID form, which also puts /tenant1 behind the well-known segment. Once that answers, no
  // further address is tried.
  EXPECT_EQ(other.Requests(),
            (std::vector<std::string>{"/.well-known/oauth-authorization-server/tenant1",
                                      "/.well-known/openid-configuration/tenant1", "/keys"}));
}

TEST_F(AuthorizerTest, MetadataNamingAnotherIssuerIsNotTrusted) {
  testing::HttpServer other;
  // Serves the fixture's metadata from a different address. If it were believed, the keys at
  // issuer_ would verify r1's signature and tokens for this server would pass.
  other.Handle("/.well-known/oauth-authorization-server", [&](auto&, auto& ex) {
    ex.Respond(200, "{\"issuer\":\"" + issuer_ + "\",\"jwks_uri\":\"" + issuer_ + "/jwks\"}");
  });
  AuthConfig cfg;
  cfg.authorization_servers = {other.URL("")};
  auto a = make(std::move(cfg));
  ASSERT_TRUE(a);
  // The iss member names the configured server, so the issuer claim is in order and the refusal
  // must come from the metadata. The zero count below shows that the keys it pointed to were never
  // requested.
  Verdict v = a->Check("Bearer " + rsa1().Sign(claims("\"iss\":\"" + other.URL("") + "\"")));
  EXPECT_EQ(v.status, 401);
  EXPECT_NE(v.reason.find("names another issuer"), std::string::npos) << v.reason;
  EXPECT_EQ(server_.Count("/jwks"), 0);
  EXPECT_TRUE(a->Prefetch());
}

// An authorization server over HTTPS: its certificate is checked against
// the trust store (SSL_CERT_FILE here), and a key set it names over plain
// HTTP to another host is never fetched.
TEST_F(AuthorizerTest, KeysOverHttpsOnlyFromATrustedServer) {
  testing::TempDir certs;
  std::string why;
  // Breaks a circle: the relay needs the backend's port to start, while the metadata must name the
  // relay's port. The handler therefore reads the value on each request, and it is stored before
  // the first check.
  std::atomic<int> relayPort{0};
  testing::HttpServer backend;
  std::atomic<bool> plainKeys{false};  // the metadata names a plain-HTTP key set elsewhere
  backend.Handle("/.well-known/oauth-authorization-server", [&](auto&, auto& ex) {
    const std::string issuer = "https://localhost:" + std::to_string(relayPort.load());
    ex.Respond(200, "{\"issuer\":\"" + issuer + "\",\"jwks_uri\":\"" +
                        (plainKeys ? "http://keys.example.com/jwks" : issuer + "/jwks") + "\"}");
  });
  backend.Handle("/jwks", [](auto&, auto& ex) { ex.Respond(200, testing::KeySet({&ec1()})); });
  auto relay = testing::TlsRelay::Start(backend.port(), certs.path(), &why);
  ASSERT_TRUE(relay) << why;
  relayPort = relay->port();
  const std::string issuer = relay->URL("");
  const std::string token = "Bearer " + ec1().Sign(claims("\"iss\":\"" + issuer + "\""));
  // Builds a new authorizer for each trust setting, because one that has already read metadata and
  // keys keeps them and would not show the effect of the change.
  auto withIssuer = [&] {
    AuthConfig cfg;
    cfg.authorization_servers = {issuer};
    return make(std::move(cfg));
  };

  // Clears a value inherited from the environment, so that the relay's own CA is unknown and the
  // handshake has to fail.
  unsetenv("SSL_CERT_FILE");
  auto untrusted = withIssuer();
  Verdict v = untrusted->Check(token);
  EXPECT_EQ(v.status, 401);
  EXPECT_NE(v.reason.find("certificate"), std::string::npos) << v.reason;

  setenv("SSL_CERT_FILE", relay->ca_file().c_str(), 1);
  EXPECT_TRUE(withIssuer()->Check(token).allowed);
  plainKeys = true;
  v = withIssuer()->Check(token);
  // The environment belongs to the whole process, so the variable is removed before the remaining
  // expectations and doesn't reach later tests.
  unsetenv("SSL_CERT_FILE");
  EXPECT_EQ(v.status, 401);
  EXPECT_NE(v.reason.find("plain HTTP is allowed only to a loopback host"), std::string::npos)
      << v.reason;
  // Only the middle check got as far as the keys: the first stopped at the certificate, and the
  // third read the metadata but refused the plain HTTP address it named.
  EXPECT_EQ(backend.Count("/jwks"), 1);
}

TEST_F(AuthorizerTest, ConfigurationRefused) {
  struct Case {
    std::string name;
    AuthConfig config;
    std::string message;
  };
  auto config = [](std::string resource, std::vector<std::string> servers, std::string file = "") {
    AuthConfig c;
    c.resource = std::move(resource);
    c.authorization_servers = std::move(servers);
    c.token_file = std::move(file);
    return c;
  };
  const std::vector<std::string> remote = {"https://as.example.com"};
  std::vector<Case> cases = {
      {"no resource", config("", remote), "needs the resource"},
      {"resource with a fragment", config("https://mcp.example.com/mcp#x", remote),
       "query or fragment"},
      {"resource without a scheme", config("mcp.example.com", remote), "not an absolute URL"},
      {"neither servers nor file", config(kResource, {}), "needs an authorization server"},
      {"plain HTTP to a remote server", config(kResource, {"http://as.example.com"}), "loopback"},
      {"missing token file", config(kResource, {}, "/nonexistent/tokens"), "no such file"},
  };
  for (const Case& c : cases) {
    // Calls New directly because make() would fill in an empty resource or server list and hide
    // the very cases under test.
    Result<std::unique_ptr<Authorizer>> a = Authorizer::New(c.config);
    ASSERT_FALSE(a) << c.name;
    EXPECT_NE(a.error().message().find(c.message), std::string::npos)
        << c.name << ": " << a.error().message();
  }
}

TEST_F(AuthorizerTest, MetadataDocumentAndPaths) {
  AuthConfig cfg;
  // Scheme and host come back in lower case, while the port and path are kept, as the three
  // expectations below show.
  cfg.resource = "HTTPS://MCP.Example.com:8443/mcp";
  cfg.authorization_servers = {issuer_, "https://as.example.com"};
  auto a = make(std::move(cfg));
  ASSERT_TRUE(a);
  // Compared as exact text, so the order of members counts, as does the order of servers, which
  // follows the configuration.
  EXPECT_EQ(a->MetadataDocument(),
            "{\"resource\":\"https://mcp.example.com:8443/mcp\",\"authorization_servers\":[\"" +
                issuer_ +
                "\",\"https://as.example.com\"],\"scopes_supported\":[\"duckdb:read\","
                "\"duckdb:write\"],\"bearer_methods_supported\":[\"header\"]}");
  EXPECT_EQ(a->MetadataUrl(),
            "https://mcp.example.com:8443/.well-known/oauth-protected-resource/mcp");
  // The document is offered both at the bare well-known path and at the one with the resource's
  // path appended; MetadataUrl() names the longer one.
  EXPECT_EQ(a->MetadataPaths(),
            (std::vector<std::string>{"/.well-known/oauth-protected-resource",
                                      "/.well-known/oauth-protected-resource/mcp"}));
}

TEST_F(AuthorizerTest, ChallengesInFull) {
  AuthConfig cfg;
  // Changes only the scope that challenges advertise. The insufficient_scope message below still
  // names duckdb:read as the one missing.
  cfg.challenge_scope = "duckdb:read duckdb:write";
  auto a = make(std::move(cfg));
  ASSERT_TRUE(a);
  const std::string meta =
      "resource_metadata=\"https://mcp.example.com/.well-known/oauth-protected-resource/mcp\"";
  EXPECT_EQ(a->Check("").challenge, "Bearer " + meta + ", scope=\"duckdb:read duckdb:write\"");
  EXPECT_EQ(a->Check("Bearer " + rsa1().Sign(claims("\"exp\":1"))).challenge,
            "Bearer error=\"invalid_token\", error_description=\"the token has expired\", " + meta +
                ", scope=\"duckdb:read duckdb:write\"");
  // A description quoting a member name keeps the header parseable.
  Verdict v = a->Check("Bearer " + rsa1().SignWithHeader(R"({"alg":"RS256","kid":7})", claims()));
  // The member name stands in single quotes. Double quotes would end the quoted error_description
  // early, and here the description has to appear in the challenge unchanged.
  EXPECT_EQ(v.description, "malformed token: header 'kid' is not a string");
  EXPECT_NE(v.challenge.find("error_description=\"" + v.description + "\""), std::string::npos);
  Verdict scope = a->Check("Bearer " + rsa1().Sign(claims("\"scope\":\"other\"")));
  EXPECT_EQ(scope.challenge,
            "Bearer error=\"insufficient_scope\", error_description=\"the token lacks the "
            "duckdb:read scope\", " +
                meta + ", scope=\"duckdb:read duckdb:write\"");
}

TEST_F(AuthorizerTest, TokenFileReloadIsSafeWhileTokensAreChecked) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/tokens";
  // Writes beside the target and renames over it, so a reload opens either the old file or the
  // complete new one. The close must come first, or buffered text could be missing when the file
  // takes its new name. A failed ASSERT_EQ leaves only this lambda, not the test.
  auto write = [&](const std::string& text) {
    std::ofstream f(path + ".new");
    f << text;
    f.close();
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  };
  write(testing::Sha256Hex("old-token") + " duckdb:read\n");
  AuthConfig cfg;
  cfg.token_file = path;
  auto a = make(std::move(cfg));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->Check("Bearer old-token").allowed);

  std::atomic<bool> stop{false};
  std::atomic<int> checks{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; i++) {
    readers.emplace_back([&] {
      while (!stop) {
        // The verdict is ignored because it depends on timing: new-token is refused until the
        // first reload and allowed afterwards. The fixed outcomes are checked once the readers
        // have been joined.
        Verdict v = a->Check("Bearer new-token");
        (void)v;
        checks++;
      }
    });
  }
  // Replacing the file changes nothing by itself; the new entry takes effect with the first
  // ReloadTokenFile() in the loop, which runs until there have been at least 50 reloads and 100
  // checks. A reload that succeeds returns an empty Error, hence EXPECT_FALSE.
  write(testing::Sha256Hex("new-token") + " duckdb:read duckdb:write\n");
  // Reload until the readers have checked while reloads happen, however
  // late the scheduler starts them.
  for (int i = 0; i < 50 || checks.load() < 100; i++) EXPECT_FALSE(a->ReloadTokenFile());
  stop = true;
  for (auto& t : readers) t.join();
  // A reload replaces the whole set, so a token no longer listed stops working.
  EXPECT_FALSE(a->Check("Bearer old-token").allowed);
  EXPECT_TRUE(a->Check("Bearer new-token").grant.may_write);

  // A bad file keeps the tokens in force.
  write("not-a-digest duckdb:read\n");
  Error err = a->ReloadTokenFile();
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("line 1: not a SHA-256 in hex"), std::string::npos) << err.message();
  EXPECT_TRUE(a->Check("Bearer new-token").allowed);
}

}  // namespace
}  // namespace brintel::auth
