// Where the HTTP front listens, and which names and addresses are the
// loopback.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace brintel::mcp::http {

struct ListenAddress {
  std::string host;  // as given, without the brackets of an IPv6 address
  uint16_t port = 0;
  bool loopback = false;  // the host is a loopback address or "localhost"
};

// "HOST:PORT", "[V6]:PORT" or ":PORT" (which binds 127.0.0.1). Port 0 picks
// a free one.
Result<ListenAddress> ParseListenAddress(std::string_view text);

// True for "localhost", 127.0.0.0/8 and ::1 (a host name, without port or
// brackets).
bool IsLoopbackHost(std::string_view host);

// Splits "host:port", "[v6]:port", "host" or "[v6]" into its host (without
// brackets) and port text (empty when none). False when it is malformed.
bool SplitHostPort(std::string_view text, std::string& host, std::string& port);

}  // namespace brintel::mcp::http
