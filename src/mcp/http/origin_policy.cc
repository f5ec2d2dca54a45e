/*
 * Decides by string comparison whether a request's Origin and Host are acceptable. Configured
 * origins are normalized once in the constructor and the incoming one on each check, so both sides
 * compare in lower case.
 */
#include "mcp/http/origin_policy.h"

#include "mcp/http/address.h"

namespace brintel::mcp::http {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// scheme://host[:port] with a loopback host and the scheme http or https.
bool LoopbackOrigin(std::string_view origin) {
  std::string_view rest;
  if (origin.starts_with("http://")) {
    rest = origin.substr(7);
  } else if (origin.starts_with("https://")) {
    rest = origin.substr(8);
  } else {
    return false;
  }
  std::string host, port;
  // The port is split off but not compared, so any port passes.
  return SplitHostPort(rest, host, port) && IsLoopbackHost(host);
}

}  // namespace

OriginPolicy::OriginPolicy(bool loopback, std::vector<std::string> allowed) : loopback_(loopback) {
  for (std::string& a : allowed) {
    while (a.ends_with('/')) a.pop_back();
    allowed_.push_back(Lower(a));
  }
}

bool OriginPolicy::OriginAllowed(std::string_view origin) const {
  const std::string o = Lower(origin);
  for (const std::string& a : allowed_) {
    // The whole string must match, port included: an entry without a port does not cover the same
    // host with one.
    if (o == a) return true;
  }
  return loopback_ && LoopbackOrigin(o);
}

bool OriginPolicy::HostAllowed(std::string_view host, bool present) const {
  if (!loopback_) return true;
  std::string name, port;
  return present && SplitHostPort(host, name, port) && IsLoopbackHost(name);
}

}  // namespace brintel::mcp::http
