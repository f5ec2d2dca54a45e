/*
 * Decides from an Authorization header whether a request may proceed, and builds the challenge
 * when it may not. Check screens the header's form, looks the token up in the token file's set
 * first and passes only tokens with two dots on to checkJwt. Both routes end in grantFor, which
 * applies the scope rule, and refusals are put together in refuse. The list of issuers, the
 * metadata and the configuration stay fixed once New returns, while the token set can be swapped
 * under tokensMu_ during checks.
 */
#include "auth/authorizer.h"

#include <algorithm>
#include <cctype>

#include "auth/jwt.h"
#include "auth/resource_metadata.h"
#include "auth/scopes.h"
#include "auth/signature.h"
#include "base/text.h"

namespace brintel::auth {
namespace {

constexpr std::string_view kInvalidToken = "invalid_token";

// RFC 6750's b64token: the only text a Bearer credential may be.
bool isBearerToken(std::string_view t) {
  // Padding may stand only at the end: "ab==" brings n down to 2 and passes, "a=b" fails on its
  // inner "=", and "==" leaves nothing and fails.
  size_t n = t.size();
  while (n > 0 && t[n - 1] == '=') n--;
  return n > 0 && std::all_of(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
                  c == '~' || c == '+' || c == '/';
         });
}

// Only `a` is lowered, so `b` must be given in lower case.
bool sameSchemeName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == y;
         });
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// RFC 6750 allows neither quotes nor backslashes in error_description.
std::string descriptionText(std::string_view s) {
  std::string out(s);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '"' || c == '\\'; }, '\'');
  return out;
}

// A resource URI as compared: parsed, and "/" alone the same as no path.
std::string comparable(const HttpUrl& u) { return u.path == "/" ? u.Origin() : u.Text(); }

}  // namespace

Result<std::unique_ptr<Authorizer>> Authorizer::New(AuthConfig config) {
  if (config.resource.empty()) return Error::New("authorization needs the resource's URI");
  Result<HttpUrl> resource = ParseHttpUrl(config.resource);
  if (!resource) return Error::Wrap("resource: ", resource.error());
  if (config.authorization_servers.empty() && config.token_file.empty()) {
    return Error::New("authorization needs an authorization server or a token file");
  }
  // config and resource are moved from here, so the steps below read a->config_ instead.
  std::unique_ptr<Authorizer> a(new Authorizer(std::move(config), std::move(*resource)));
  for (const std::string& issuer : a->config_.authorization_servers) {
    Result<std::unique_ptr<IssuerKeys>> keys =
        IssuerKeys::New(issuer, a->config_.fetch, a->config_.clock);
    if (!keys) return keys.error();
    a->issuers_.push_back(std::move(*keys));
  }
  if (!a->config_.token_file.empty()) {
    if (Error err = a->ReloadTokenFile()) return err;
  }
  return a;
}

Authorizer::Authorizer(AuthConfig config, HttpUrl resource)
    : config_(std::move(config)), resource_(std::move(resource)) {
  // The published resource name is the same comparable text that forThisResource matches audiences
  // against, so a lone "/" path is dropped in both.
  metadata_ = ResourceMetadataDocument(comparable(resource_), config_.authorization_servers);
  metadataPaths_ = ResourceMetadataPaths(resource_, config_.endpoint_path);
  metadataUrl_ = ResourceMetadataUrl(resource_);
}

Error Authorizer::ReloadTokenFile() {
  Result<TokenSet> set = TokenSet::Load(config_.token_file);
  if (!set) return set.error();
  // Reading the file and building the set happen before the lock is taken, so a slow load does not
  // hold up checks.
  auto loaded = std::make_shared<const TokenSet>(std::move(*set));
  std::lock_guard<std::mutex> lock(tokensMu_);
  tokens_ = std::move(loaded);
  return Error();
}

Error Authorizer::Prefetch() {
  std::string failed;
  for (const auto& issuer : issuers_) {
    if (Error err = issuer->Refresh()) failed += (failed.empty() ? "" : "; ") + err.message();
  }
  return failed.empty() ? Error() : Error::New(failed);
}

Verdict Authorizer::Check(std::string_view authorization) const {
  std::string_view value = trimSpace(authorization);
  size_t sp = value.find_first_of(" \t");
  // Without a blank sp is npos and substr takes the whole value, so a bare "Bearer" passes the
  // scheme test and is then refused with 400 for its empty token.
  std::string_view scheme = value.substr(0, sp);
  if (value.empty() || !sameSchemeName(scheme, "bearer")) {
    // No credentials of this scheme: a challenge without an error code.
    return refuse(401, "", "", value.empty() ? "no token" : "not a bearer token");
  }
  std::string_view token = sp == std::string_view::npos ? "" : trimSpace(value.substr(sp));
  if (!isBearerToken(token)) {
    return refuse(400, "invalid_request", "malformed Authorization header",
                  "malformed Authorization header");
  }
  std::shared_ptr<const TokenSet> tokens;
  {
    std::lock_guard<std::mutex> lock(tokensMu_);
    // The copied pointer keeps this set, and the entry found in it, alive if ReloadTokenFile swaps
    // in another meanwhile.
    tokens = tokens_;
  }
  if (tokens) {
    if (const TokenSet::Entry* e = tokens->Find(token)) {
      return grantFor("token file line " + std::to_string(e->line), e->scopes);
    }
  }
  // A signed JWT in compact form has three parts, hence two dots. An opaque token that the file
  // does not list ends here, before any decoding or key lookup.
  if (issuers_.empty() || std::count(token.begin(), token.end(), '.') != 2) {
    return refuse(401, kInvalidToken, "unknown token", "unknown token");
  }
  return checkJwt(token);
}

Verdict Authorizer::checkJwt(std::string_view token) const {
  Result<Jwt> jwt = DecodeJwt(token);
  if (!jwt) return refuse(401, kInvalidToken, jwt.error().message(), jwt.error().message());
  const JwtClaims& claims = jwt->claims;
  // The claims are not yet verified; iss serves here only to pick the configured issuer whose keys
  // are tried, and it must match that issuer's name exactly.
  auto issuer = std::find_if(issuers_.begin(), issuers_.end(),
                             [&](const auto& i) { return i->issuer() == claims.iss; });
  if (issuer == issuers_.end()) {
    return refuse(401, kInvalidToken, "the token's issuer is not trusted",
                  "issuer " + text::Quote(claims.iss) + " is not trusted");
  }
  Result<std::vector<Jwk>> keys = (*issuer)->KeysFor(jwt->alg, jwt->kid);
  if (!keys) {
    return refuse(401, kInvalidToken, "the token's signing key is unknown", keys.error().message());
  }
  // KeysFor may give several candidates and one that verifies is enough; an empty list ends as a
  // bad signature, since any_of over nothing is false.
  bool verified = std::any_of(keys->begin(), keys->end(), [&](const Jwk& k) {
    return VerifySignature(k, jwt->alg, jwt->signingInput, jwt->signature);
  });
  if (!verified) {
    return refuse(401, kInvalidToken, "bad signature",
                  "bad signature on a token of " + text::Quote(claims.iss));
  }
  std::string who = "sub " + text::Quote(claims.sub);
  // Times, audience and scopes are judged only once the signature has verified, since until then
  // they are unproven claims.
  if (Error err = CheckTimes(claims, config_.clock.unix_seconds())) {
    return refuse(401, kInvalidToken, err.message(), who + ": " + err.message());
  }
  if (!forThisResource(claims.aud)) {
    return refuse(401, kInvalidToken, "the token is not for this resource",
                  who + ": the token is not for this resource");
  }
  return grantFor(std::move(who), claims.scopes);
}

bool Authorizer::forThisResource(const std::vector<std::string>& audiences) const {
  const std::string want = comparable(resource_);
  return std::any_of(audiences.begin(), audiences.end(), [&](const std::string& aud) {
    // An audience that does not parse as an HTTP URL is passed over rather than failing the token,
    // as another in the list may match.
    Result<HttpUrl> u = ParseHttpUrl(aud);
    return u && comparable(*u) == want;
  });
}

Verdict Authorizer::grantFor(std::string who, std::vector<std::string> scopes) const {
  auto holds = [&](std::string_view s) {
    return std::find(scopes.begin(), scopes.end(), s) != scopes.end();
  };
  // Writing needs the read scope too: a token holding only kWriteScope is refused here with 403
  // and never reaches may_write.
  if (!holds(kReadScope)) {
    return refuse(403, "insufficient_scope", "the token lacks the duckdb:read scope",
                  who + ": no duckdb:read scope");
  }
  Verdict v;
  v.allowed = true;
  v.grant.may_write = holds(kWriteScope);
  v.grant.who = std::move(who);
  // holds looks into scopes by reference, so this move has to follow its last use.
  v.grant.scopes = std::move(scopes);
  return v;
}

Verdict Authorizer::refuse(int status, std::string_view error, std::string_view description,
                           std::string reason) const {
  Verdict v;
  v.status = status;
  v.error = error;
  // Quotes are replaced before the text goes between quotes in the challenge, where a stray one
  // would end the value early.
  v.description = descriptionText(description);
  v.reason = std::move(reason);
  std::string& c = v.challenge;
  c = "Bearer ";
  if (!error.empty()) {
    c += "error=\"" + v.error + "\", error_description=\"" + v.description + "\", ";
  }
  c += "resource_metadata=\"" + metadataUrl_ + "\", scope=\"" + config_.challenge_scope + "\"";
  return v;
}

}  // namespace brintel::auth
