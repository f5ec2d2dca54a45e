// Which Host and Origin headers a request may carry (DNS rebinding: a web
// page whose name resolves to this machine must not reach the server).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brintel::mcp::http {

class OriginPolicy {
 public:
  // `loopback`: the server listens on a loopback address. `allowed`: the
  // origins of --allow-origin, as a browser sends them (scheme://host[:port]).
  OriginPolicy(bool loopback, std::vector<std::string> allowed);

  // A request without Origin (not from a browser) passes. On a loopback
  // bind the loopback origins (http or https, any port) pass; elsewhere
  // only the allowed ones do. "null" and anything else are refused.
  bool OriginAllowed(std::string_view origin) const;
  // On a loopback bind the Host must name the loopback (a missing Host is
  // refused); on another bind any Host passes (a proxy may rename it).
  bool HostAllowed(std::string_view host, bool present) const;

 private:
  bool loopback_;
  std::vector<std::string> allowed_;
};

}  // namespace brintel::mcp::http
