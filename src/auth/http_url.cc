/*
 * Splits an absolute URL into scheme, host, port and path, and rebuilds text from those parts.
 * ParseHttpUrl does the checking; the HttpUrl methods only join strings and rely on what it let
 * through. AuthorizationServerMetadataUrls puts WellKnown to use to list the addresses to try.
 * Nothing here reaches the network: IsLoopbackHost judges the text of a host and resolves no name.
 */
#include "auth/http_url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace brintel::auth {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Removes at most one slash: "/a/" becomes "/a", and "/" becomes "", so a bare root path adds
// nothing after a well-known name.
std::string trimFinalSlash(std::string_view path) {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

// A host as written outside brackets: a name or an IPv4 address, of the
// characters names use. Anything else (a quote, a bracket, a colon) would
// make the URL's text parse as another URL.
bool isHostName(std::string_view host) {
  return std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
  });
}

bool isIpv6(std::string_view host) {
  in6_addr v6{};
  return inet_pton(AF_INET6, std::string(host).c_str(), &v6) == 1;
}

}  // namespace

std::string HttpUrl::Origin() const {
  std::string out = scheme + "://";
  // In a parsed URL only an IPv6 host holds a colon, since isHostName refuses one, so the colon
  // tells when the brackets must be put back.
  out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (!port.empty()) out += ":" + port;
  return out;
}

std::string HttpUrl::Text() const { return Origin() + path; }

std::string HttpUrl::WellKnown(std::string_view name) const {
  return Origin() + "/.well-known/" + std::string(name) + trimFinalSlash(path);
}

Result<HttpUrl> ParseHttpUrl(std::string_view raw) {
  auto bad = [&](std::string_view why) {
    return Error::New("URL \"" + std::string(raw) + "\": " + std::string(why));
  };
  size_t sep = raw.find("://");
  if (sep == std::string_view::npos) return bad("not an absolute URL");
  HttpUrl u;
  u.scheme = lower(raw.substr(0, sep));
  if (u.scheme != "http" && u.scheme != "https") return bad("scheme is not http or https");
  std::string_view rest = raw.substr(sep + 3);
  // Tested on the whole remainder before it is split, so neither mark can end up in the host or
  // the path.
  if (rest.find_first_of("?#") != std::string_view::npos) return bad("has a query or fragment");
  // Without a slash, find gives npos and substr(0, npos) takes all of the rest as the authority.
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  u.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
  if (authority.find('@') != std::string_view::npos) return bad("names a user");
  std::string_view host = authority, port;
  // The colons inside brackets belong to the address, so the port is looked for only after "]":
  // "[::1]:8080" gives host "::1" and port "8080".
  if (authority.starts_with("[")) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return bad("unclosed IPv6 address");
    host = authority.substr(1, close - 1);
    if (!isIpv6(host)) return bad("bad IPv6 address");
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(":")) return bad("bad port");
    port = after.empty() ? after : after.substr(1);
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    // The last colon splits off the port. An IPv6 address without brackets fails later: "::1"
    // gives host ":", which isHostName refuses.
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return bad("has no host");
  if (!authority.starts_with("[") && !isHostName(host)) return bad("bad host");
  if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return bad("bad port");
  }
  for (unsigned char c : u.path) {
    if (c <= ' ' || c >= 0x7f || c == '"' || c == '\\') {
      return bad("path holds a space, a quote, a backslash or a byte outside ASCII");
    }
  }
  u.host = lower(host);
  u.port = std::string(port);
  return u;
}

bool IsLoopbackHost(std::string_view host) {
  if (host == "localhost") return true;
  std::string h(host);
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, h.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::vector<std::string> AuthorizationServerMetadataUrls(const HttpUrl& issuer) {
  std::vector<std::string> urls = {issuer.WellKnown("oauth-authorization-server"),
                                   issuer.WellKnown("openid-configuration")};
  // An issuer without a path, or with just "/", gets two addresses, because inserting and
  // appending would give the same one. With "/t" the third is origin +
  // "/t/.well-known/openid-configuration".
  std::string path = trimFinalSlash(issuer.path);
  if (!path.empty()) urls.push_back(issuer.Origin() + path + "/.well-known/openid-configuration");
  return urls;
}

}  // namespace brintel::auth
