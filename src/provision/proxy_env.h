// Proxy choice for downloads, from the standard environment variables.
//
// The rules are those of Go's net/http (ProxyFromEnvironment), which the
// deployments of this service already rely on: HTTP_PROXY serves http URLs,
// HTTPS_PROXY serves https URLs, each upper-case name winning over its
// lower-case form when set and not empty; NO_PROXY lists exceptions
// ("*", host names with or without a leading "." or "*.", IP addresses,
// CIDR ranges, each optionally with ":port"). localhost and loopback
// addresses never go through a proxy.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brintel::provision {

class proxyConfig {
 public:
  // Settings from explicit values (the variables' texts).
  proxyConfig(std::string httpProxy, std::string httpsProxy, std::string_view noProxy);

  // Settings from the process environment.
  static proxyConfig FromEnvironment();

  // The proxy URL for a request to scheme://host:port (host without IPv6
  // brackets, port never empty), or "" to connect directly.
  std::string ProxyFor(std::string_view scheme, std::string_view host, std::string_view port) const;

 private:
  using ip16 = std::array<uint8_t, 16>;  // IPv4 as ::ffff:a.b.c.d
  struct cidrMatch {
    ip16 net;
    int bits;
  };
  struct ipMatch {
    ip16 ip;
    std::string port;
  };
  struct domainMatch {
    std::string suffix;  // always starts with "."
    std::string port;
    bool matchHost;  // the entry had no leading dot: the name itself matches too
  };

  static bool parseIP(std::string_view s, ip16* out);
  bool bypass(std::string_view host, std::string_view port) const;

  std::string http_, https_;
  bool bypassAll_ = false;
  std::vector<cidrMatch> cidrs_;
  std::vector<ipMatch> ips_;
  std::vector<domainMatch> domains_;
};

// The process's settings, read from the environment once, at first use.
const proxyConfig& processProxyConfig();

}  // namespace brintel::provision
