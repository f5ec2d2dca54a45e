// The signing keys of one authorization server: found through its metadata
// (RFC 8414, else OpenID Connect discovery), which names its "jwks_uri",
// fetched when first needed, kept, and fetched again when a token names a
// key the set lacks, at most once every kRefetchInterval.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "auth/clock.h"
#include "auth/document_fetch.h"
#include "auth/http_url.h"
#include "auth/jwk.h"
#include "base/result.h"

namespace brintel::auth {

inline constexpr std::chrono::seconds kRefetchInterval{10};

class IssuerKeys {
 public:
  // `issuer` is the server's identifier exactly as configured; it must be
  // an https URL, or http to a loopback host.
  static Result<std::unique_ptr<IssuerKeys>> New(std::string issuer, DocumentFetcher fetch,
                                                 Clock clock);

  const std::string& issuer() const { return issuer_; }

  // The keys that may have signed a token with this `alg` and `kid` (empty
  // kid: every key of the algorithm). When none is known, the keys are
  // fetched again unless a fetch started less than kRefetchInterval ago;
  // concurrent callers wait for one fetch. Fails only when no key matches,
  // with the fetch's error when one failed.
  Result<std::vector<Jwk>> KeysFor(SigningAlg alg, std::string_view kid);

  // Fetches the metadata (until its jwks_uri is known) and the key set now,
  // under the same interval.
  Error Refresh();

 private:
  IssuerKeys(std::string issuer, HttpUrl url, DocumentFetcher fetch, Clock clock)
      : issuer_(std::move(issuer)),
        url_(std::move(url)),
        fetch_(std::move(fetch)),
        clock_(std::move(clock)) {}

  std::vector<Jwk> matching(SigningAlg alg, std::string_view kid) const;  // mu_ held
  Result<std::string> discoverJwksUri() const;
  Error fetchKeys();  // fetchMu_ held, mu_ not

  const std::string issuer_;
  const HttpUrl url_;
  const DocumentFetcher fetch_;
  const Clock clock_;

  std::mutex fetchMu_;  // one fetch at a time; checks of known keys never wait on it
  std::mutex mu_;       // guards what follows
  std::vector<Jwk> keys_;
  std::string jwksUri_;
  bool fetched_ = false;
  std::chrono::steady_clock::time_point lastFetch_;
  Error lastError_;
};

}  // namespace brintel::auth
