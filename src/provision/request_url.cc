/*
 * Checks URL texts against hand-written syntax rules and, separately, turns them into libcurl
 * handles with their parts copied out. urlScheme runs the check: parseProblem cuts off fragment,
 * scheme, query and authority in turn, and the first helper that returns a non-empty reason ends
 * it. Parse and Resolve go through libcurl and meet in From. The two halves share no state, so
 * Parse does not repeat the check.
 */
#include "provision/request_url.h"

#include <cctype>

#include "base/text.h"

namespace brintel::provision {
namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Expects a character that isHex accepted, in either case: 'C' and 'c' both give 12.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Characters a host may hold unescaped: letters, digits, the sub-delimiters,
// ':' and the brackets of IPv6 literals, and the few Go also lets through.
bool allowedInHost(char c) {
  if (isAlnum(c)) return true;
  return std::string_view("-._~!$&'()*+,;=:[]<>\"").find(c) != std::string_view::npos;
}

// '%' passes because escapeProblem checks the escapes afterwards, and '@' because authorityProblem
// splits at the last one: a@b@c has userinfo a@b.
bool allowedInUserinfo(char c) {
  if (isAlnum(c)) return true;
  return std::string_view("-._:~!$&'()*+,;=%@").find(c) != std::string_view::npos;
}

// Validates the percent escapes of one URL part (and, for a host, its
// characters); the empty string means the part is fine.
std::string escapeProblem(std::string_view s, bool host) {
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '%') {
      // The length test comes first so that nothing past the end is read: in "%4" the size is 2
      // and i + 2 reaches it. The message then quotes just "%4", since substr stops at the end.
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
        return "invalid URL escape " + text::Quote(s.substr(i, 3));
      }
      // In a host only bytes outside ASCII may be escaped, and "%25" (the
      // zone separator of scoped IPv6 literals).
      if (host && hexValue(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
        return "invalid URL escape " + text::Quote(s.substr(i, 3));
      }
      // Skips the two digits; the loop's own step passes the '%'. In a host, "%C3" gets here
      // because 12 is not below 8, while "%41" was refused.
      i += 2;
    } else if (host && static_cast<unsigned char>(c) < 0x80 && !allowedInHost(c)) {
      return "invalid character " + text::Quote(std::string_view(&s[i], 1)) + " in host name";
    }
  }
  return {};
}

// Takes the text from the colon on: "" and ":" pass as no port, ":80" passes, ":8a" does not. The
// number's range is not checked.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string hostProblem(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    // An IPv6 literal such as [::1]:80 is full of colons, so the port is looked for only after the
    // last ']'.
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return "missing ']' in host";
    std::string_view colonPort = host.substr(close + 1);
    if (!validOptionalPort(colonPort)) {
      return "invalid port " + text::Quote(colonPort) + " after host";
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view colonPort = host.substr(colon);
    if (!validOptionalPort(colonPort)) {
      return "invalid port " + text::Quote(colonPort) + " after host";
    }
  }
  return escapeProblem(host, true);
}

std::string authorityProblem(std::string_view authority) {
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return hostProblem(authority);
  if (std::string problem = hostProblem(authority.substr(at + 1)); !problem.empty()) {
    return problem;
  }
  std::string_view userinfo = authority.substr(0, at);
  for (char c : userinfo) {
    if (!allowedInUserinfo(c)) return "net/url: invalid userinfo";
  }
  return escapeProblem(userinfo, false);
}

// Splits off the scheme: letters first, then letters, digits, "+", "-" or
// ".", ended by ":". Anything else before a colon means there is no scheme.
std::string schemeProblem(std::string_view raw, std::string_view* scheme, std::string_view* rest) {
  *scheme = {};
  *rest = raw;
  for (size_t i = 0; i < raw.size(); i++) {
    char c = raw[i];
    if (std::isalpha(static_cast<unsigned char>(c))) continue;
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.') {
      // "1a:b" therefore has no scheme and stays whole in rest, where parseProblem refuses it for
      // the colon in its first segment.
      if (i == 0) return {};
      continue;
    }
    if (c == ':') {
      if (i == 0) return "missing protocol scheme";
      *scheme = raw.substr(0, i);
      *rest = raw.substr(i + 1);
    }
    return {};
  }
  return {};
}

std::string parseProblem(std::string_view raw, std::string* schemeOut) {
  size_t hash = raw.find('#');
  std::string_view u = raw.substr(0, hash);
  for (char c : u) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return "net/url: invalid control character in URL";
    }
  }
  std::string_view scheme, rest;
  if (std::string problem = schemeProblem(u, &scheme, &rest); !problem.empty()) return problem;
  schemeOut->clear();
  for (char c : scheme) schemeOut->push_back(static_cast<char>(std::tolower(c)));

  rest = rest.substr(0, rest.find('?'));
  if (!rest.starts_with('/')) {
    if (!scheme.empty()) return {};  // opaque, such as mailto:someone
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return "first path segment in URL cannot contain colon";
    }
  }
  if ((!scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    if (std::string problem = authorityProblem(authority); !problem.empty()) return problem;
  }
  if (std::string problem = escapeProblem(rest, false); !problem.empty()) return problem;
  if (hash != std::string_view::npos) return escapeProblem(raw.substr(hash + 1), false);
  return {};
}

// Copies a part out of memory that libcurl allocated and that its own free must release. An absent
// part and a failed call both come back as an empty string.
std::string urlPart(CURLU* h, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl::curlApi().url_get(h, part, &value, flags) != CURLUE_OK || value == nullptr) return {};
  std::string out(value);
  curl::curlApi().free(value);
  return out;
}

// Spaces and non-ASCII bytes are percent-encoded (Go sends them so);
// schemes other than http and https parse so that the fetch can name them.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;

Error urlError(CURLUcode rc) { return Error::New(curl::curlApi().url_strerror(rc)); }

}  // namespace

Result<std::string> urlScheme(std::string_view raw) {
  std::string scheme;
  std::string problem = parseProblem(raw, &scheme);
  if (!problem.empty()) return Error::New("parse " + text::Quote(raw) + ": " + problem);
  return scheme;
}

Result<targetURL> targetURL::Parse(std::string_view raw) {
  Result<const curl::curlLib*> lib = curl::loadCurl();
  if (!lib) return lib.error();
  urlHandle h((*lib)->url());
  if (!h) return Error::New("out of memory");
  std::string text(raw);
  if (CURLUcode rc = curl::curlApi().url_set(h.get(), CURLUPART_URL, text.c_str(), kParseFlags)) {
    return urlError(rc);
  }
  return From(std::move(h));
}

Result<targetURL> targetURL::Resolve(std::string_view location) const {
  // Works on a duplicate, so this URL stays as it was. Setting a URL on a handle that already
  // holds one makes libcurl resolve it: against /a/b, the location c gives /a/c.
  urlHandle h(curl::curlApi().url_dup(handle_.get()));
  if (!h) return Error::New("out of memory");
  std::string text(location);
  if (CURLUcode rc = curl::curlApi().url_set(h.get(), CURLUPART_URL, text.c_str(), kParseFlags)) {
    return urlError(rc);
  }
  return From(std::move(h));
}

// Reads every part while h still owns the handle; the move into t comes last because h.get() is
// null after it.
Result<targetURL> targetURL::From(urlHandle h) {
  targetURL t;
  t.text_ = urlPart(h.get(), CURLUPART_URL);
  t.scheme_ = urlPart(h.get(), CURLUPART_SCHEME);
  for (char& c : t.scheme_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  t.host_ = urlPart(h.get(), CURLUPART_HOST);
  if (t.host_.size() >= 2 && t.host_.front() == '[' && t.host_.back() == ']') {
    t.host_ = t.host_.substr(1, t.host_.size() - 2);
  }
  // Without an explicit port, the flag makes libcurl report the scheme's default, 443 for https.
  t.port_ = urlPart(h.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  t.handle_ = std::move(h);
  return t;
}

}  // namespace brintel::provision
