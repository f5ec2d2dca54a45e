// JWT access tokens (RFC 7519, RFC 9068) in JWS compact form: decoding and
// the checks of their claims. The signature is checked by the caller, with
// the keys of the issuer the claims name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/jwk.h"
#include "base/result.h"

namespace brintel::auth {

// Clock skew tolerated on "exp" and "nbf".
inline constexpr int64_t kClockLeewaySeconds = 60;

struct JwtClaims {
  std::string iss;
  std::string sub;
  std::vector<std::string> aud;  // a single string becomes one element
  int64_t exp = 0;
  std::optional<int64_t> nbf;
  // "scope" (space-separated) and "scp" (a string or an array) together.
  std::vector<std::string> scopes;
};

struct Jwt {
  SigningAlg alg;
  std::string kid;  // empty when the header has none
  JwtClaims claims;
  std::string signingInput;  // header.payload, as signed
  std::string signature;     // decoded
};

// Decodes a token of three base64url parts. Refused: an "alg" other than
// RS256 and ES256 ("none" and HMAC included), a "crit" header, a "typ"
// other than JWT or at+jwt (with or without "application/"), a missing
// "iss" or "exp", claims of the wrong JSON type. Messages never quote the
// token.
Result<Jwt> DecodeJwt(std::string_view token);

// Checks the times at `now` (seconds since the epoch) with the leeway.
Error CheckTimes(const JwtClaims& claims, int64_t now);

}  // namespace brintel::auth
