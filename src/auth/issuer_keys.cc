/*
 * Answers key lookups from a cached set and goes to the network only when nothing cached matches.
 * KeysFor and Refresh both end in fetchKeys, which learns the key set's address through
 * discoverJwksUri the first time and reuses it afterwards. fetchMu_ is taken before mu_ and held
 * across the network calls, while mu_ covers just short reads and writes of the cached state, so
 * lookups of known keys go on during a fetch.
 */
#include "auth/issuer_keys.h"

#include "base/json.h"

namespace brintel::auth {
namespace {

// The members of authorization server metadata we read.
struct serverMetadata {
  std::string issuer;
  std::string jwksUri;
};

// A member that is absent leaves its field empty; discoverJwksUri decides what that means.
Result<serverMetadata> decodeMetadata(std::string_view text) {
  Result<std::vector<json::Member>> members = json::DecodeObject(text);
  if (!members) return Error::Wrap("metadata: ", members.error());
  serverMetadata md;
  for (const json::Member& m : *members) {
    std::string* out = m.name == "issuer"     ? &md.issuer
                       : m.name == "jwks_uri" ? &md.jwksUri
                                              : nullptr;
    if (out == nullptr) continue;
    Result<std::string> s = json::DecodeString(m.raw);
    if (!s) return Error::New("metadata: \"" + m.name + "\" is not a string");
    *out = std::move(*s);
  }
  return md;
}

}  // namespace

Result<std::unique_ptr<IssuerKeys>> IssuerKeys::New(std::string issuer, DocumentFetcher fetch,
                                                    Clock clock) {
  Result<HttpUrl> url = ParseHttpUrl(issuer);
  if (!url) return Error::Wrap("authorization server: ", url.error());
  if (url->scheme != "https" && !IsLoopbackHost(url->host)) {
    return Error::New("authorization server " + issuer +
                      ": plain HTTP is allowed only for a loopback host");
  }
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<IssuerKeys>(
      new IssuerKeys(std::move(issuer), std::move(*url), std::move(fetch), std::move(clock)));
}

std::vector<Jwk> IssuerKeys::matching(SigningAlg alg, std::string_view kid) const {
  std::vector<Jwk> out;
  for (const Jwk& k : keys_) {
    // A key without a kid is found only by a caller that passes an empty kid.
    if (k.alg == alg && (kid.empty() || k.kid == kid)) out.push_back(k);
  }
  return out;
}

Result<std::vector<Jwk>> IssuerKeys::KeysFor(SigningAlg alg, std::string_view kid) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (std::vector<Jwk> keys = matching(alg, kid); !keys.empty()) return keys;
  }
  std::lock_guard<std::mutex> one(fetchMu_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A fetch that ended while this caller waited may have brought the key.
    if (std::vector<Jwk> keys = matching(alg, kid); !keys.empty()) return keys;
    // The interval runs from the start of the last attempt, failed or not, so tokens naming
    // unknown keys cannot cause a fetch each. After an attempt at second 100, a miss at 109 gets
    // the stored outcome and one at 110 fetches again.
    if (fetched_ && clock_.steady() - lastFetch_ < kRefetchInterval) {
      return lastError_ ? Error::Wrap("no signing key: ", lastError_)
                        : Error::New("the token's signing key is unknown");
    }
  }
  // mu_ has been released by here; fetchKeys locks it itself, and a std::mutex must not be locked
  // twice by one thread.
  Error err = fetchKeys();
  std::lock_guard<std::mutex> lock(mu_);
  if (std::vector<Jwk> keys = matching(alg, kid); !keys.empty()) return keys;
  return err ? Error::Wrap("no signing key: ", err)
             : Error::New("the token's signing key is unknown");
}

Error IssuerKeys::Refresh() {
  std::lock_guard<std::mutex> one(fetchMu_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Within the interval the caller gets the last attempt's outcome, which is no error if it
    // succeeded.
    if (fetched_ && clock_.steady() - lastFetch_ < kRefetchInterval) return lastError_;
  }
  return fetchKeys();
}

Result<std::string> IssuerKeys::discoverJwksUri() const {
  std::string tried;
  for (const std::string& url : AuthorizationServerMetadataUrls(url_)) {
    Result<std::string> doc = fetch_(url);
    Result<serverMetadata> md = doc ? decodeMetadata(*doc) : Result<serverMetadata>(doc.error());
    Error why = md.error();
    // Compared with the configured text, not the parsed URL, so even a final slash makes a
    // difference.
    if (md && md->issuer != issuer_)
      why = Error::New("metadata at " + url + " names another issuer");
    if (md && !why && md->jwksUri.empty())
      why = Error::New("metadata at " + url + " has no jwks_uri");
    if (!why) return md->jwksUri;
    // Each failed address adds its reason, so the final error explains all the attempts.
    tried += (tried.empty() ? "" : "; ") + why.message();
  }
  return Error::New("no metadata for " + issuer_ + ": " + tried);
}

Error IssuerKeys::fetchKeys() {
  std::string uri;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Recorded before the network calls, so a failing attempt starts the interval too.
    fetched_ = true;
    lastFetch_ = clock_.steady();
    uri = jwksUri_;
  }
  // Each step hands on the error of the one before, so the first failure is what reaches
  // lastError_.
  Result<std::string> found = uri.empty() ? discoverJwksUri() : Result<std::string>(uri);
  Result<std::string> doc = found ? fetch_(*found) : Result<std::string>(found.error());
  Result<std::vector<Jwk>> keys = doc ? ParseKeySet(*doc) : Result<std::vector<Jwk>>(doc.error());
  std::lock_guard<std::mutex> lock(mu_);
  // The address is kept even if the key set then fails to load, which spares the next attempt the
  // discovery.
  if (found) jwksUri_ = *found;
  // Replaced as a whole and only on success: a failed fetch leaves the old keys in use, and a key
  // withdrawn from the set disappears with the next good one.
  if (keys) keys_ = std::move(*keys);
  lastError_ = keys.error();
  return lastError_;
}

}  // namespace brintel::auth
