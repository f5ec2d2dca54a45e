// Public keys of a JSON Web Key Set (RFC 7517) that this server can verify
// with: RSA keys of at least 2048 bits for RS256 and P-256 keys for ES256.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace brintel::auth {

// The JWS algorithms accepted; every other one ("none", HS256, ...) is refused.
enum class SigningAlg { kRS256, kES256 };

struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::shared_ptr<EVP_PKEY>;

struct Jwk {
  std::string kid;  // empty when the set gave none
  SigningAlg alg;   // the one algorithm this key verifies
  Pkey key;
};

// The algorithm a JOSE header's "alg" names, when it is one of ours.
bool ParseSigningAlg(std::string_view name, SigningAlg* alg);

// The usable keys of a JWKS document. Keys of other types, curves or sizes,
// keys marked for encryption ("use" other than "sig") and keys whose "alg"
// differs from their type's algorithm are left out. Fails when the text is
// not an object with a "keys" array, or a key of ours is malformed.
Result<std::vector<Jwk>> ParseKeySet(std::string_view json);

}  // namespace brintel::auth
