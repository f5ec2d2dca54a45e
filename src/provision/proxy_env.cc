/*
 * Chooses the proxy for a request from its scheme, host and port, with an empty string meaning a
 * direct connection. The constructor sorts the no-proxy list once into address blocks, single
 * addresses and domain suffixes; ProxyFor picks the proxy by scheme and then lets bypass search
 * those lists. Addresses are compared in one 16-byte form, which parseIP produces for both
 * families. The process-wide configuration reads the environment at its first use, so later
 * changes to the variables have no effect on it.
 */
#include "provision/proxy_env.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/text.h"

namespace brintel::provision {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The first of the names that is set and not empty.
std::string envAny(const char* upper, const char* lowerName) {
  for (const char* name : {upper, lowerName}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return v;
  }
  return {};
}

// host:port or [host]:port; false when there is no port part at all.
bool splitHostPort(std::string_view hp, std::string_view* host, std::string_view* port) {
  // "[::1]:80" gives host "::1" and port "80". The outputs may be set even when the result is
  // false, so they count only on true.
  if (!hp.empty() && hp[0] == '[') {
    size_t end = hp.find(']');
    if (end == std::string_view::npos || end + 1 >= hp.size() || hp[end + 1] != ':') return false;
    *host = hp.substr(1, end - 1);
    *port = hp.substr(end + 2);
    return port->find(':') == std::string_view::npos;
  }
  size_t colon = hp.rfind(':');
  // Several colons without brackets mean a bare IPv6 address such as "fe80::1", which has no port
  // to split off.
  if (colon == std::string_view::npos || hp.find(':') != colon) return false;
  *host = hp.substr(0, colon);
  *port = hp.substr(colon + 1);
  return host->find_first_of("[]") == std::string_view::npos;
}

bool parseBits(std::string_view s, int max, int* bits) {
  // Three digits at most keep v within 999, so the sum cannot overflow before the range check.
  if (s.empty() || s.size() > 3) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > max) return false;
  *bits = v;
  return true;
}

}  // namespace

bool proxyConfig::parseIP(std::string_view s, ip16* out) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  std::string text(s);
  uint8_t v4[4];
  if (inet_pton(AF_INET, text.c_str(), v4) == 1) {
    *out = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, v4[0], v4[1], v4[2], v4[3]};
    return true;
  }
  return inet_pton(AF_INET6, text.c_str(), out->data()) == 1;
}

proxyConfig::proxyConfig(std::string httpProxy, std::string httpsProxy, std::string_view noProxy)
    : http_(std::move(httpProxy)), https_(std::move(httpsProxy)) {
  size_t start = 0;
  while (start <= noProxy.size()) {
    size_t comma = noProxy.find(',', start);
    if (comma == std::string_view::npos) comma = noProxy.size();
    std::string p = lower(text::TrimSpace(noProxy.substr(start, comma - start)));
    start = comma + 1;
    if (p.empty()) continue;
    // A lone "*" makes the rest of the list irrelevant, so parsing stops here.
    if (p == "*") {
      bypassAll_ = true;
      return;
    }
    if (size_t slash = p.find('/'); slash != std::string::npos) {
      ip16 net;
      int bits;
      std::string_view addr = std::string_view(p).substr(0, slash);
      bool v4 = addr.find(':') == std::string_view::npos;
      if (parseIP(addr, &net) &&
          parseBits(std::string_view(p).substr(slash + 1), v4 ? 32 : 128, &bits)) {
        cidrs_.push_back({net, v4 ? bits + 96 : bits});
        continue;
      }
    }
    std::string_view phost = p, pport;
    if (std::string_view h, pt; splitHostPort(p, &h, &pt)) {
      if (h.empty()) continue;  // a port without a host: malformed, ignored
      phost = h;
      pport = pt;
    }
    if (ip16 ip; parseIP(phost, &ip)) {
      ips_.push_back({ip, std::string(pport)});
      continue;
    }
    if (phost.starts_with("*.")) phost.remove_prefix(1);
    // Suffixes are stored with a leading dot. "example.com" becomes ".example.com" with matchHost
    // set and covers the domain and its subdomains; "*.example.com" and ".example.com" cover the
    // subdomains only.
    bool matchHost = phost[0] != '.';
    domains_.push_back(
        {matchHost ? "." + std::string(phost) : std::string(phost), std::string(pport), matchHost});
  }
}

proxyConfig proxyConfig::FromEnvironment() {
  return proxyConfig(envAny("HTTP_PROXY", "http_proxy"), envAny("HTTPS_PROXY", "https_proxy"),
                     envAny("NO_PROXY", "no_proxy"));
}

bool proxyConfig::bypass(std::string_view rawHost, std::string_view port) const {
  std::string host = lower(rawHost);
  // localhost and loopback addresses go direct whatever the no-proxy list says, which is why they
  // are tested before it.
  if (host == "localhost") return true;
  ip16 ip;
  bool isIP = parseIP(host, &ip);
  if (isIP) {
    static constexpr ip16 kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    bool v4 = std::all_of(ip.begin(), ip.begin() + 10, [](uint8_t b) { return b == 0; }) &&
              ip[10] == 0xff && ip[11] == 0xff;
    if ((v4 && ip[12] == 127) || ip == kLoopback6) return true;
  }
  if (bypassAll_) return true;
  // An entry without a port covers all ports; otherwise the two are compared as text.
  auto portMatches = [&](const std::string& want) { return want.empty() || want == port; };
  if (isIP) {
    for (const cidrMatch& m : cidrs_) {
      int full = m.bits / 8, rest = m.bits % 8;
      bool in = std::memcmp(ip.data(), m.net.data(), full) == 0;
      if (in && rest != 0) {
        uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
        in = (ip[full] & mask) == (m.net[full] & mask);
      }
      if (in) return true;
    }
    for (const ipMatch& m : ips_) {
      if (m.ip == ip && portMatches(m.port)) return true;
    }
  }
  for (const domainMatch& m : domains_) {
    // The suffix's dot keeps "notexample.com" from matching "example.com"; the second test drops
    // that dot to accept the bare domain.
    bool named = host.ends_with(m.suffix) || (m.matchHost && host == m.suffix.substr(1));
    if (named && portMatches(m.port)) return true;
  }
  return false;
}

std::string proxyConfig::ProxyFor(std::string_view scheme, std::string_view host,
                                  std::string_view port) const {
  // A scheme other than http or https gets no proxy. The conditional yields a temporary copy,
  // which the const reference keeps alive until the return.
  const std::string& proxy = scheme == "https" ? https_ : scheme == "http" ? http_ : std::string();
  if (proxy.empty() || bypass(host, port)) return {};
  // A SOCKS5 proxy resolves the target's name itself, as Go's client lets it.
  if (lower(proxy.substr(0, 9)) == "socks5://") return "socks5h://" + proxy.substr(9);
  return proxy;
}

const proxyConfig& processProxyConfig() {
  // A function-local static is initialised once even when threads race to the first call, and the
  // returned reference stays valid while the process runs.
  static const proxyConfig config = proxyConfig::FromEnvironment();
  return config;
}

}  // namespace brintel::provision
