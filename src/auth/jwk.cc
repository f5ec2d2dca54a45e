/*
 * Turns the text of a key set into OpenSSL public keys. ParseKeySet walks the array, decodeFields
 * pulls out the string members of an entry, rsaKey or p256Key lays them out as OpenSSL parameters,
 * and fromParams builds the key and checks it. An entry can end in three ways: kept, quietly left
 * out, or an error that fails the whole set. The order of the tests in ParseKeySet's loop decides
 * which.
 */
#include "auth/jwk.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>

#include "auth/base64url.h"
#include "base/json.h"

namespace brintel::auth {
namespace {

constexpr int kMinRsaBits = 2048;  // RFC 7518 section 3.3
constexpr size_t kP256Coordinate = 32;

// This deleter and the three after it let unique_ptr release OpenSSL objects on the early returns
// below.
struct bnDeleter {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct bldDeleter {
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct paramDeleter {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct pkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

// The members of one JWK we read, as decoded strings.
struct jwkFields {
  std::string kty, use, alg, kid, n, e, crv, x, y;
};

Result<jwkFields> decodeFields(std::string_view raw) {
  Result<std::vector<json::Member>> members = json::DecodeObject(raw);
  if (!members) return members.error();
  jwkFields f;
  // Pairs each wanted name with its destination. A wanted member that is not a string fails the
  // key even if its type has no use for it; an absent one stays empty.
  std::pair<std::string_view, std::string*> wanted[] = {
      {"kty", &f.kty}, {"use", &f.use}, {"alg", &f.alg}, {"kid", &f.kid}, {"n", &f.n},
      {"e", &f.e},     {"crv", &f.crv}, {"x", &f.x},     {"y", &f.y}};
  for (const json::Member& m : *members) {
    for (auto& [name, out] : wanted) {
      if (m.name != name) continue;
      Result<std::string> s = json::DecodeString(m.raw);
      if (!s) return Error::Wrap("member \"" + m.name + "\": ", s.error());
      *out = std::move(*s);
    }
  }
  return f;
}

Result<Pkey> fromParams(const char* type, OSSL_PARAM_BLD* bld) {
  // The builder holds references to what was pushed until this call, so the callers' numbers and
  // strings must still be alive here.
  std::unique_ptr<OSSL_PARAM, paramDeleter> params(OSSL_PARAM_BLD_to_param(bld));
  std::unique_ptr<EVP_PKEY_CTX, pkeyCtxDeleter> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    // OpenSSL's error queue belongs to the thread; entries left in it could be taken for the
    // failure of a later, unrelated call.
    ERR_clear_error();
    return Error::New("not a valid public key");
  }
  // Owned at once, so the key is freed if the check below refuses it.
  Pkey owned(key, PkeyDeleter{});
  std::unique_ptr<EVP_PKEY_CTX, pkeyCtxDeleter> check(EVP_PKEY_CTX_new(key, nullptr));
  // Building the key and validating it are separate steps; this one tests the public values
  // themselves, such as whether an EC point is on its curve.
  if (!check || EVP_PKEY_public_check(check.get()) != 1) {
    ERR_clear_error();
    return Error::New("not a valid public key");
  }
  return owned;
}

Result<std::unique_ptr<BIGNUM, bnDeleter>> bigNumber(std::string_view name,
                                                     const std::string& b64) {
  Result<std::string> bytes = DecodeBase64Url(b64);
  // An absent member arrives as an empty string and is refused here, however the decoder treats
  // empty input.
  if (!bytes || bytes->empty())
    return Error::New("member \"" + std::string(name) + "\" is not base64url");
  // The bytes are read as one big-endian number: the common exponent "AQAB" decodes to 01 00 01,
  // which is 65537.
  std::unique_ptr<BIGNUM, bnDeleter> bn(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes->data()),
                static_cast<int>(bytes->size()), nullptr));
  if (!bn) return Error::New("out of memory");
  return bn;
}

// nullptr without an error: an RSA key too small to trust.
Result<Pkey> rsaKey(const jwkFields& f) {
  Result<std::unique_ptr<BIGNUM, bnDeleter>> n = bigNumber("n", f.n);
  if (!n) return n.error();
  Result<std::unique_ptr<BIGNUM, bnDeleter>> e = bigNumber("e", f.e);
  if (!e) return e.error();
  // Bits are counted from the highest one set, so leading zero bytes do not make a key longer. A
  // short key is left out without an error, unlike a malformed one.
  if (BN_num_bits(n->get()) < kMinRsaBits) return Pkey();
  std::unique_ptr<OSSL_PARAM_BLD, bldDeleter> bld(OSSL_PARAM_BLD_new());
  if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n->get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e->get()) != 1) {
    return Error::New("out of memory");
  }
  return fromParams("RSA", bld.get());
}

Result<Pkey> p256Key(const jwkFields& f) {
  Result<std::string> x = DecodeBase64Url(f.x);
  Result<std::string> y = DecodeBase64Url(f.y);
  // A coordinate must have its full length, leading zeros included; one of 31 bytes is refused,
  // not padded.
  if (!x || !y || x->size() != kP256Coordinate || y->size() != kP256Coordinate) {
    return Error::New("members \"x\" and \"y\" are not 32-byte base64url coordinates");
  }
  // One marker byte and two coordinates make 65 bytes. The size is passed on explicitly because
  // coordinates may contain zero bytes.
  std::string point = "\x04" + *x + *y;  // uncompressed form
  std::unique_ptr<OSSL_PARAM_BLD, bldDeleter> bld(OSSL_PARAM_BLD_new());
  if (!bld ||
      OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) !=
          1 ||
      OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                       point.size()) != 1) {
    return Error::New("out of memory");
  }
  return fromParams("EC", bld.get());
}

}  // namespace

// Names are compared exactly, case included, and *alg is left untouched when the answer is false.
bool ParseSigningAlg(std::string_view name, SigningAlg* alg) {
  if (name == "RS256") {
    *alg = SigningAlg::kRS256;
  } else if (name == "ES256") {
    *alg = SigningAlg::kES256;
  } else {
    return false;
  }
  return true;
}

Result<std::vector<Jwk>> ParseKeySet(std::string_view text) {
  Result<std::vector<json::Member>> members = json::DecodeObject(text);
  if (!members) return Error::Wrap("key set: ", members.error());
  std::string_view keysRaw;
  for (const json::Member& m : *members) {
    if (m.name == "keys") keysRaw = m.raw;
  }
  Result<std::vector<std::string_view>> keys = json::DecodeArray(keysRaw);
  // The emptiness test catches a document without "keys", whatever the array decoder makes of
  // empty text.
  if (keysRaw.empty() || !keys) return Error::New("key set: no \"keys\" array");
  std::vector<Jwk> out;
  for (size_t i = 0; i < keys->size(); i++) {
    auto keyError = [&](const Error& why) {
      return Error::Wrap("key set: key " + std::to_string(i) + ": ", why);
    };
    Result<jwkFields> f = decodeFields((*keys)[i]);
    if (!f) return keyError(f.error());
    // A key that states no use is kept.
    if (!f->use.empty() && f->use != "sig") continue;
    Result<Pkey> key = Pkey();
    SigningAlg alg;
    if (f->kty == "RSA") {
      alg = SigningAlg::kRS256;
      key = rsaKey(*f);
    } else if (f->kty == "EC" && f->crv == "P-256") {
      alg = SigningAlg::kES256;
      key = p256Key(*f);
    } else {
      continue;
    }
    SigningAlg named;
    // Tested before the key's own error, so a malformed RSA key marked for another algorithm, such
    // as "RS512", is skipped and does not fail the set. `named` is read only after ParseSigningAlg
    // has set it.
    if (!f->alg.empty() && (!ParseSigningAlg(f->alg, &named) || named != alg)) continue;
    if (!key) return keyError(key.error());
    // A null pointer here is rsaKey's sign for a key that is too short.
    if (*key) out.push_back(Jwk{f->kid, alg, std::move(*key)});
  }
  return out;
}

}  // namespace brintel::auth
