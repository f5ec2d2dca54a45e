/*
 * Checks a token's signature over its signing input with one public key, using SHA-256 for both
 * algorithms. RSA signatures go to OpenSSL as they are; ES256 ones are first re-encoded by
 * derFromRaw. Any failure, malformed input included, comes out as false.
 */
#include "auth/signature.h"

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>

#include <memory>
#include <string>

namespace brintel::auth {
namespace {

constexpr size_t kP256Half = 32;

struct mdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct ecdsaSigDeleter {
  void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};

// JOSE's r || s as the DER SEQUENCE that OpenSSL verifies; empty when the
// length is wrong.
std::string derFromRaw(std::string_view raw) {
  if (raw.size() != 2 * kP256Half) return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  BIGNUM* r = BN_bin2bn(bytes, kP256Half, nullptr);
  BIGNUM* s = BN_bin2bn(bytes + kP256Half, kP256Half, nullptr);
  std::unique_ptr<ECDSA_SIG, ecdsaSigDeleter> sig(ECDSA_SIG_new());
  // ECDSA_SIG_set0 takes over r and s when it succeeds, so they are freed by hand only on this
  // failure path; BN_free accepts null.
  if (!r || !s || !sig || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return {};
  }
  // A null pointer makes i2d_ECDSA_SIG allocate the buffer, which must then be released with
  // OPENSSL_free.
  unsigned char* der = nullptr;
  int n = i2d_ECDSA_SIG(sig.get(), &der);
  if (n <= 0) return {};
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return out;
}

}  // namespace

bool VerifySignature(const Jwk& key, SigningAlg alg, std::string_view signingInput,
                     std::string_view signature) {
  // The token's algorithm must be the key's own, so a header cannot have a key used with the other
  // one.
  if (key.alg != alg || !key.key) return false;
  std::string der;
  if (alg == SigningAlg::kES256) {
    der = derFromRaw(signature);
    if (der.empty()) return false;
    // The view now points into `der`, which is declared outside this block so that it lives until
    // the verification.
    signature = der;
  }
  std::unique_ptr<EVP_MD_CTX, mdCtxDeleter> ctx(EVP_MD_CTX_new());
  // For RSA keys the default padding is PKCS #1 v1.5, the one RS256 uses. Results are compared
  // with 1 because OpenSSL may report failure as 0 or as a negative number.
  bool ok =
      ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.key.get()) == 1 &&
      EVP_DigestVerify(
          ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
          reinterpret_cast<const unsigned char*>(signingInput.data()), signingInput.size()) == 1;
  if (!ok) ERR_clear_error();  // a refused token leaves nothing for the next OpenSSL caller
  return ok;
}

}  // namespace brintel::auth
