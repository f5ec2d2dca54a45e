/*
 * Takes a compact token apart and turns its header and payload into typed fields, refusing it at
 * the first thing that does not fit. DecodeJwt splits the text at its dots; decodePart turns each
 * JSON part into a list of unique, non-null members, on which decodeHeader and decodeClaims rely.
 * No signature is verified here, so what DecodeJwt returns is only what the token says of itself.
 * CheckTimes is a separate step that takes the current time from its caller.
 */
#include "auth/jwt.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "auth/base64url.h"
#include "base/json.h"

namespace brintel::auth {
namespace {

Error malformed(std::string_view what) {
  return Error::New("malformed token: " + std::string(what));
}

// The members of a base64url JSON object, a repeated name's last value
// only (RFC 7515 section 4: reject duplicates or keep the last), and none
// whose value is null.
Result<std::vector<json::Member>> decodePart(std::string_view b64, std::string_view what,
                                             std::string* decoded) {
  Result<std::string> bytes = DecodeBase64Url(b64);
  if (!bytes) return malformed(std::string(what) + " is not base64url");
  *decoded = std::move(*bytes);
  Result<std::vector<json::Member>> members = json::DecodeObject(*decoded);
  // The literal null is refused explicitly, apart from what the object decoder makes of it.
  if (!members || json::IsNull(*decoded))
    return malformed(std::string(what) + " is not a JSON object");
  std::vector<json::Member> last;
  // Going backwards, the first sight of a name is its last value, and earlier ones are skipped.
  // The resulting list is in reverse order, which the decoders below do not mind.
  for (auto m = members->rbegin(); m != members->rend(); ++m) {
    bool seen =
        std::any_of(last.begin(), last.end(), [&](const auto& l) { return l.name == m->name; });
    if (!seen) last.push_back(*m);
  }
  // Done after duplicates are resolved, so a later null cancels an earlier value: "exp":5 followed
  // by "exp":null leaves no expiry, and decodeClaims refuses the token.
  std::erase_if(last, [](const json::Member& m) { return json::IsNull(m.raw); });
  return last;
}

// A NumericDate: a JSON number of seconds, fractions allowed (and dropped).
Result<int64_t> numericDate(std::string_view raw) {
  // Whole numbers are taken exactly; only fractions and exponents go through a double.
  if (Result<int64_t> whole = json::DecodeInt64(raw)) return *whole;
  // The first character limits the value to a number, and Valid makes sure that strtod does not
  // stop halfway through malformed text.
  if (raw.empty() || !(raw[0] == '-' || std::isdigit(static_cast<unsigned char>(raw[0]))) ||
      !json::Valid(raw)) {
    return Error::New("not a number");
  }
  double d = std::strtod(std::string(raw).c_str(), nullptr);
  // Values such as 1e400 become infinite and are refused. The bound keeps the cast to int64_t
  // defined and lies below 2^53, where a double still holds whole seconds exactly.
  if (!std::isfinite(d) || std::fabs(d) > 1e15) return Error::New("out of range");
  // Rounds towards the earlier second: 1.9 becomes 1 and -1.5 becomes -2.
  return static_cast<int64_t>(std::floor(d));
}

// Appends to what is there, so several claims can add to one list. Runs of spaces yield no empty
// scope: "a  b" gives "a" and "b".
void splitScopes(std::string_view s, std::vector<std::string>* out) {
  size_t i = 0;
  while (i < s.size()) {
    size_t end = s.find(' ', i);
    if (end == std::string_view::npos) end = s.size();
    if (end > i) out->emplace_back(s.substr(i, end - i));
    i = end + 1;
  }
}

bool knownType(std::string typ) {
  for (char& c : typ) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The prefix is 12 characters long; "application/at+JWT" ends up as "at+jwt".
  if (typ.starts_with("application/")) typ.erase(0, 12);
  return typ == "jwt" || typ == "at+jwt";
}

Error decodeHeader(const std::vector<json::Member>& members, Jwt* jwt) {
  bool haveAlg = false;
  for (const json::Member& m : members) {
    // An extension marked critical must be understood or the token refused, and none is understood
    // here.
    if (m.name == "crit") return malformed("it names critical header extensions");
    // Other header members are ignored.
    if (m.name != "alg" && m.name != "kid" && m.name != "typ") continue;
    Result<std::string> value = json::DecodeString(m.raw);
    if (!value) return malformed("header \"" + m.name + "\" is not a string");
    if (m.name == "alg") {
      if (!ParseSigningAlg(*value, &jwt->alg))
        return malformed("its algorithm is not RS256 or ES256");
      haveAlg = true;
    } else if (m.name == "kid") {
      jwt->kid = std::move(*value);
    } else if (!knownType(*value)) {
      return malformed("its type is not an access token");
    }
  }
  // Jwt::alg has no initial value, so passing this test is what makes it readable.
  if (!haveAlg) return malformed("it names no algorithm");
  return Error();
}

Error decodeClaims(const std::vector<json::Member>& members, JwtClaims* c) {
  bool haveExp = false;
  for (const json::Member& m : members) {
    auto wrongType = [&] { return malformed("claim \"" + m.name + "\" has the wrong type"); };
    if (m.name == "iss" || m.name == "sub" || m.name == "scope") {
      Result<std::string> s = json::DecodeString(m.raw);
      if (!s) return wrongType();
      if (m.name == "iss") c->iss = std::move(*s);
      if (m.name == "sub") c->sub = std::move(*s);
      if (m.name == "scope") splitScopes(*s, &c->scopes);
    } else if (m.name == "aud" || m.name == "scp") {
      std::vector<std::string> values;
      if (Result<std::string> one = json::DecodeString(m.raw)) {
        values.push_back(std::move(*one));
      } else if (Result<std::vector<std::string>> many = json::DecodeStringArray(m.raw)) {
        values = std::move(*many);
      } else {
        return wrongType();
      }
      if (m.name == "aud") c->aud = std::move(values);
      // For "aud" the loop runs over an empty list, as its values have just been moved away. For
      // "scp", ["a b","c"] gives three scopes.
      for (const std::string& v : m.name == "scp" ? values : std::vector<std::string>{}) {
        splitScopes(v, &c->scopes);
      }
    } else if (m.name == "exp" || m.name == "nbf") {
      Result<int64_t> t = numericDate(m.raw);
      if (!t) return wrongType();
      if (m.name == "exp") {
        c->exp = *t;
        haveExp = true;
      } else {
        c->nbf = *t;
      }
    }
  }
  if (c->iss.empty()) return malformed("it names no issuer");
  // A flag is needed because 0 is a possible expiry and also the field's default.
  if (!haveExp) return malformed("it has no expiry");
  return Error();
}

}  // namespace

Result<Jwt> DecodeJwt(std::string_view token) {
  size_t dot1 = token.find('.');
  // A missing first dot carries npos over to dot2, so the next test covers both cases.
  size_t dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos) {
    return malformed("not three dot-separated parts");
  }
  Jwt jwt;
  std::string headerText, payloadText;
  Result<std::vector<json::Member>> header =
      decodePart(token.substr(0, dot1), "header", &headerText);
  if (!header) return header.error();
  if (Error err = decodeHeader(*header, &jwt)) return err;
  Result<std::vector<json::Member>> claims =
      decodePart(token.substr(dot1 + 1, dot2 - dot1 - 1), "payload", &payloadText);
  if (!claims) return claims.error();
  if (Error err = decodeClaims(*claims, &jwt.claims)) return err;
  Result<std::string> sig = DecodeBase64Url(token.substr(dot2 + 1));
  // Text ending in the second dot has an empty signature and is refused here.
  if (!sig || sig->empty()) return malformed("its signature is not base64url");
  jwt.signature = std::move(*sig);
  // Copied from the token as received: the signature covers these exact characters, and encoding
  // the parts again could change them.
  jwt.signingInput = std::string(token.substr(0, dot2));
  return jwt;
}

Error CheckTimes(const JwtClaims& claims, int64_t now) {
  // With now at 1000, an expiry of 940 has passed and 941 still holds. Below, a start of 1060 is
  // accepted and 1061 is too early.
  if (now - kClockLeewaySeconds >= claims.exp) return Error::New("the token has expired");
  if (claims.nbf && now + kClockLeewaySeconds < *claims.nbf) {
    return Error::New("the token is not valid yet");
  }
  return Error();
}

}  // namespace brintel::auth
