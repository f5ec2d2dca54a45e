// The resource server's parsers of untrusted text, picked by the first byte:
//   0  an Authorization header, checked by an authorizer trusting one issuer
//      (its documents served from memory)
//   1  a JWT's header and claims (split at the first NUL), signed here with
//      the issuer's key: what passes holds up, and a changed signature fails
//   2  an issuer's metadata and key set (split at the first NUL), fetched
//      through the authorizer's document seam, then a token checked
//   3  a key set alone
//   4  a token file
//   5  base64url, both ways
//   6  an http(s) URL and the addresses derived from it
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "auth/authorizer.h"
#include "auth/base64url.h"
#include "auth/http_url.h"
#include "auth/jwk.h"
#include "auth/jwt.h"
#include "auth/signature.h"
#include "auth/token_file.h"
#include "testing/token_issuer.h"

using namespace brintel;
using namespace brintel::auth;

namespace {

constexpr char kIssuer[] = "https://as.example";
constexpr char kResource[] = "https://mcp.example/mcp";
constexpr int64_t kNow = 1'900'000'000;
// sha256("fuzz-token"): the token of the line mode 4 adds to a good file.
constexpr char kTokenDigest[] = "33cc09ba35314d19e32ed9a5a30fca56eebbfab5faec7247fd0403cd26e155b5";

const testing::SigningKey& key() {
  static const testing::SigningKey k = testing::SigningKey::P256("k1");
  return k;
}

std::string metadata() {
  return std::string("{\"issuer\":\"") + kIssuer + "\",\"jwks_uri\":\"" + kIssuer + "/jwks\"}";
}

// An authorizer whose issuer's documents are `md` and `jwks`.
std::unique_ptr<Authorizer> authorizer(std::string md, std::string jwks) {
  AuthConfig config;
  config.resource = kResource;
  config.authorization_servers = {kIssuer};
  config.fetch = [md = std::move(md), jwks = std::move(jwks)](const std::string& url) {
    if (url == std::string(kIssuer) + "/jwks") return Result<std::string>(jwks);
    if (url.find("/.well-known/") != std::string::npos) return Result<std::string>(md);
    return Result<std::string>(Error::New("fetch " + url + ": 404"));
  };
  config.clock.unix_seconds = [] { return kNow; };
  auto a = Authorizer::New(std::move(config));
  if (!a) abort();
  return std::move(*a);
}

// What every verdict keeps to, whatever the header held.
void checkVerdict(const Verdict& v, std::string_view header) {
  if (v.allowed) {
    if (std::find(v.grant.scopes.begin(), v.grant.scopes.end(), "duckdb:read") ==
        v.grant.scopes.end())
      abort();
    return;
  }
  if (v.status != 400 && v.status != 401 && v.status != 403) abort();
  if (!v.challenge.starts_with("Bearer ")) abort();
  if (v.description.find_first_of("\"\\") != std::string::npos) abort();
  // No token is ever quoted back (the challenge's other parts are fixed).
  const size_t sp = header.find(' ');
  if (sp != std::string_view::npos && header.size() - sp > 24) {
    std::string_view token = header.substr(sp + 1);
    if (v.description.find(token) != std::string::npos || v.reason.find(token) != std::string::npos)
      abort();
  }
}

void header(std::string_view text) {
  static const std::unique_ptr<Authorizer> a = authorizer(metadata(), testing::KeySet({&key()}));
  checkVerdict(a->Check(text), text);
}

void signedToken(std::string_view text) {
  static const std::unique_ptr<Authorizer> a = authorizer(metadata(), testing::KeySet({&key()}));
  const size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return;
  const std::string token =
      key().SignWithHeader(std::string(text.substr(0, nul)), std::string(text.substr(nul + 1)));
  const std::string bearer = "Bearer " + token;
  const Verdict v = a->Check(bearer);
  checkVerdict(v, bearer);
  Result<Jwt> jwt = DecodeJwt(token);
  if (v.allowed) {
    // Accepted: the token decodes, names our issuer and key's algorithm, is
    // in its times, and is for this resource.
    if (!jwt || jwt->claims.iss != kIssuer || jwt->alg != SigningAlg::kES256) abort();
    if (CheckTimes(jwt->claims, kNow)) abort();
    if (jwt->signingInput != token.substr(0, token.rfind('.'))) abort();
    // The same token with its signature changed is refused.
    std::string forged = token;
    char& c = forged[forged.size() - 2];
    c = c == 'A' ? 'B' : 'A';
    if (a->Check("Bearer " + forged).allowed) abort();
  }
}

void documents(std::string_view text) {
  const size_t nul = text.find('\0');
  std::string md(text.substr(0, nul));
  std::string jwks =
      nul == std::string_view::npos ? std::string() : std::string(text.substr(nul + 1));
  const std::unique_ptr<Authorizer> a = authorizer(std::move(md), std::move(jwks));
  const std::string bearer =
      "Bearer " +
      key().Sign(std::string("{\"iss\":\"") + kIssuer + "\",\"aud\":\"" + kResource +
                 "\",\"exp\":" + std::to_string(kNow + 100) + ",\"scope\":\"duckdb:read\"}");
  const Verdict v = a->Check(bearer);
  checkVerdict(v, bearer);
}

void keySet(std::string_view text) {
  Result<std::vector<Jwk>> keys = ParseKeySet(text);
  if (!keys) return;
  const std::string input = "e30.e30";
  const std::string signature(64, '\x01');
  for (const Jwk& k : *keys) {
    if (!k.key) abort();
    // A signature made by no one verifies under no key.
    if (VerifySignature(k, k.alg, input, signature)) abort();
    if (VerifySignature(k, k.alg == SigningAlg::kES256 ? SigningAlg::kRS256 : SigningAlg::kES256,
                        input, signature))
      abort();
  }
}

void tokenFile(std::string_view text) {
  Result<TokenSet> set = TokenSet::Parse(text, "tokens");
  if (!set) return;
  (void)set->Find("fuzz-token");
  // A good file with one more line finds that line's token.
  std::string more(text);
  if (!more.empty() && more.back() != '\n') more += '\n';
  more += std::string(kTokenDigest) + " duckdb:read\n";
  Result<TokenSet> longer = TokenSet::Parse(more, "tokens");
  if (!longer || longer->size() != set->size() + 1 || !longer->Find("fuzz-token")) abort();
}

void base64(std::string_view text) {
  const std::string encoded = EncodeBase64Url(text);
  Result<std::string> back = DecodeBase64Url(encoded);
  if (!back || *back != text) abort();
  if (Result<std::string> decoded = DecodeBase64Url(text)) {
    if (EncodeBase64Url(*decoded) != text) abort();
  }
}

void url(std::string_view text) {
  Result<HttpUrl> u = ParseHttpUrl(text);
  if (!u) return;
  if (u->scheme != "http" && u->scheme != "https") abort();
  if (!u->path.empty() && u->path[0] != '/') abort();
  // Its text parses to the same URL.
  Result<HttpUrl> again = ParseHttpUrl(u->Text());
  if (!again || again->Text() != u->Text()) abort();
  for (const std::string& m : AuthorizationServerMetadataUrls(*u)) {
    if (!ParseHttpUrl(m)) abort();
  }
  (void)IsLoopbackHost(u->host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 7) {
    case 0:
      header(text);
      break;
    case 1:
      signedToken(text);
      break;
    case 2:
      documents(text);
      break;
    case 3:
      keySet(text);
      break;
    case 4:
      tokenFile(text);
      break;
    case 5:
      base64(text);
      break;
    case 6:
      url(text);
      break;
  }
  return 0;
}
