/*
 * Splits and checks listen addresses and decides whether a host is the loopback, which
 * ParseListenAddress records for its caller. Nothing is looked up in DNS: a name other than
 * "localhost" is not loopback, whatever it resolves to.
 */
#include "mcp/http/address.h"

#include <arpa/inet.h>

#include <charconv>

namespace brintel::mcp::http {

bool SplitHostPort(std::string_view text, std::string& host, std::string& port) {
  std::string_view h = text, p;
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    h = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      p = rest.substr(1);
      if (p.empty()) return false;
    }
  } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    if (text.find(':') != colon) return false;  // a bare IPv6 address needs brackets
    h = text.substr(0, colon);
    p = text.substr(colon + 1);
    if (p.empty()) return false;
  }
  for (char c : p) {
    if (c < '0' || c > '9') return false;
  }
  // The outputs are written only on success; a malformed text leaves them untouched.
  host = std::string(h);
  port = std::string(p);
  return true;
}

bool IsLoopbackHost(std::string_view host) {
  std::string lower(host);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, lower.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, lower.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

Result<ListenAddress> ParseListenAddress(std::string_view text) {
  std::string host, port;
  if (!SplitHostPort(text, host, port) || port.empty()) {
    return Error::New("--listen " + std::string(text) + ": want HOST:PORT, e.g. 127.0.0.1:8080");
  }
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The port is all digits by now, so a failed conversion means overflow of `unsigned`; 65536
  // converts but is refused by the range check.
  if (ec != std::errc() || end != port.data() + port.size() || value > 65535) {
    return Error::New("--listen " + std::string(text) + ": the port must be 0 to 65535");
  }
  ListenAddress out;
  out.host = host.empty() ? "127.0.0.1" : host;
  out.port = static_cast<uint16_t>(value);
  out.loopback = IsLoopbackHost(out.host);
  return out;
}

}  // namespace brintel::mcp::http
