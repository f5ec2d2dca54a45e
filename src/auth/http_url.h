// The absolute http(s) URLs that name a protected resource and its
// authorization servers, and the well-known addresses derived from them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace brintel::auth {

struct HttpUrl {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case; IPv6 without brackets
  std::string port;    // as written; empty when none
  std::string path;    // empty or starting with "/"

  // scheme://host[:port] with the host bracketed when IPv6.
  std::string Origin() const;
  // Origin() and the path: the form compared with tokens' claims.
  std::string Text() const;
  // Origin() + "/.well-known/" + name + the path without its final "/"
  // (RFC 8414 section 3.1 and RFC 9728 section 3.1).
  std::string WellKnown(std::string_view name) const;
};

// Parses an absolute http or https URL with a host and no user name, query
// or fragment; the scheme and host are taken in any case.
Result<HttpUrl> ParseHttpUrl(std::string_view raw);

// localhost, 127.0.0.0/8 and ::1: a host whose plain-HTTP traffic never
// leaves the machine.
bool IsLoopbackHost(std::string_view host);

// Where an authorization server's metadata may be, in the order to try:
// RFC 8414's address, then OpenID Connect's (path inserted, then appended,
// when the issuer has a path).
std::vector<std::string> AuthorizationServerMetadataUrls(const HttpUrl& issuer);

}  // namespace brintel::auth
