// A test-only authorization server's signing side: RSA and P-256 keys made
// with OpenSSL when the test runs (none is committed), their JWKS entries,
// and compact JWS tokens signed with them, or forged in the usual ways.
//
//   const brintel::testing::SigningKey& rsa = brintel::testing::KeyNamed("r1");
//   std::string jwks = brintel::testing::KeySet({&rsa});
//   std::string token = rsa.Sign(R"({"iss":"...","exp":...})");
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "auth/base64url.h"

namespace brintel::testing {

class SigningKey {
 public:
  static SigningKey Rsa(std::string kid, unsigned bits = 2048) {
    return SigningKey(std::move(kid), "RS256",
                      EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{bits}));
  }
  static SigningKey P256(std::string kid) {
    return SigningKey(std::move(kid), "ES256", EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  }

  const std::string& kid() const { return kid_; }
  const std::string& alg() const { return alg_; }
  bool ok() const { return key_ != nullptr; }

  // The key's public JWK; `kid` overrides the key's own ("" leaves it out).
  std::string Jwk() const { return JwkWithKid(kid_); }
  std::string JwkWithKid(const std::string& kid) const {
    std::string out = "{";
    if (!kid.empty()) out += "\"kid\":\"" + kid + "\",";
    if (alg_ == "RS256") {
      out += "\"kty\":\"RSA\",\"n\":\"" + bnParam(OSSL_PKEY_PARAM_RSA_N) + "\",\"e\":\"" +
             bnParam(OSSL_PKEY_PARAM_RSA_E) + "\"}";
    } else {
      out += "\"kty\":\"EC\",\"crv\":\"P-256\",\"x\":\"" + bnParam(OSSL_PKEY_PARAM_EC_PUB_X, 32) +
             "\",\"y\":\"" + bnParam(OSSL_PKEY_PARAM_EC_PUB_Y, 32) + "\"}";
    }
    return out;
  }

  // A token with the header {"alg":ALG,"typ":"JWT","kid":KID} and `claims`.
  std::string Sign(const std::string& claims) const {
    return SignWithHeader("{\"alg\":\"" + alg_ + "\",\"typ\":\"JWT\",\"kid\":\"" + kid_ + "\"}",
                          claims);
  }
  std::string SignWithHeader(const std::string& header, const std::string& claims) const {
    std::string input = b64(header) + "." + b64(claims);
    return input + "." + b64(signature(input));
  }

  // The public key in PEM: what an HS256 forgery uses as its secret.
  std::string PublicPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key_.get());
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(n));
    BIO_free(bio);
    return out;
  }

 private:
  struct pkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };

  SigningKey(std::string kid, std::string alg, EVP_PKEY* key)
      : kid_(std::move(kid)), alg_(std::move(alg)), key_(key, pkeyDeleter{}) {}

  static std::string b64(const std::string& s) { return auth::EncodeBase64Url(s); }

  std::string bnParam(const char* name, int width = 0) const {
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(key_.get(), name, &bn);
    std::string bytes(static_cast<size_t>(width > 0 ? width : BN_num_bytes(bn)), '\0');
    BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(bytes.data()),
                 static_cast<int>(bytes.size()));
    BN_free(bn);
    return b64(bytes);
  }

  std::string signature(const std::string& input) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t n = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key_.get());
    EVP_DigestSign(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(input.data()),
                   input.size());
    std::string sig(n, '\0');
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n,
                   reinterpret_cast<const unsigned char*>(input.data()), input.size());
    EVP_MD_CTX_free(ctx);
    sig.resize(n);
    if (alg_ == "RS256") return sig;
    // ES256: DER SEQUENCE of r and s -> JOSE's fixed-width r || s.
    const auto* p = reinterpret_cast<const unsigned char*>(sig.data());
    ECDSA_SIG* es = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size()));
    std::string raw(64, '\0');
    BN_bn2binpad(ECDSA_SIG_get0_r(es), reinterpret_cast<unsigned char*>(raw.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(es), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
    ECDSA_SIG_free(es);
    return raw;
  }

  std::string kid_;
  std::string alg_;
  std::shared_ptr<EVP_PKEY> key_;
};

// A key made once per test program (making RSA keys takes a while), by its
// kid: a kid starting with "e" names a P-256 key, any other a 2048-bit RSA
// key.
inline const SigningKey& KeyNamed(const std::string& kid) {
  static std::mutex mu;
  static std::map<std::string, SigningKey> keys;
  std::lock_guard<std::mutex> lock(mu);
  auto it = keys.find(kid);
  if (it == keys.end()) {
    it = keys.emplace(kid, kid.starts_with("e") ? SigningKey::P256(kid) : SigningKey::Rsa(kid))
             .first;
  }
  return it->second;
}

// {"keys":[...]} of the given keys' public JWKs.
inline std::string KeySet(const std::vector<const SigningKey*>& keys) {
  std::string out = "{\"keys\":[";
  for (size_t i = 0; i < keys.size(); i++) out += (i ? "," : "") + keys[i]->Jwk();
  return out + "]}";
}

// A token with the given header and claims and an HMAC-SHA256 signature
// under `secret`: the algorithm-confusion forgery.
inline std::string SignHs256(const std::string& header, const std::string& claims,
                             const std::string& secret) {
  std::string input = auth::EncodeBase64Url(header) + "." + auth::EncodeBase64Url(claims);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &n);
  return input + "." + auth::EncodeBase64Url(std::string(reinterpret_cast<char*>(mac), n));
}

// An unsigned token ("alg":"none"), with an empty third part.
inline std::string Unsigned(const std::string& claims) {
  return auth::EncodeBase64Url(R"({"alg":"none","typ":"JWT"})") + "." +
         auth::EncodeBase64Url(claims) + ".";
}

}  // namespace brintel::testing
