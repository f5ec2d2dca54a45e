// Verifying a JWS signature (RFC 7515) with one public key.
#pragma once

#include <string_view>

#include "auth/jwk.h"

namespace brintel::auth {

// True when `signature` (the decoded third part of a compact JWS) signs
// `signingInput` (the first two parts and their dot) under `key`, whose
// algorithm must be `alg`. ES256 signatures are JOSE's 64 bytes r || s.
bool VerifySignature(const Jwk& key, SigningAlg alg, std::string_view signingInput,
                     std::string_view signature);

}  // namespace brintel::auth
