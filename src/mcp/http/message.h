// HTTP/1.1 messages through Boost.Beast: one request read off a Wire with
// the limits and time limits of this server, and the responses written.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp/http/wire.h"

namespace brintel::mcp::http {

inline constexpr size_t kMaxHeaderBytes = 64 * 1024;
inline constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;

// How long a request may take to arrive: from the first byte awaited to the
// end of its headers (an idle keep-alive connection is closed then), and
// from there to the end of its body.
struct ReadTimes {
  std::chrono::milliseconds header{10 * 1000};
  std::chrono::milliseconds body{60 * 1000};
};

struct Request {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool keep_alive = true;

  // The value of the header `name` (any case); `present` tells whether it
  // was there at all. Repeated headers are joined with ", ".
  std::string Header(std::string_view name, bool* present = nullptr) const;
};

enum class ReadOutcome {
  kRequest,          // `req` holds it
  kGone,             // the connection closed (or went silent) before a request began
  kTimeout,          // a request began but did not arrive in time
  kHeadersTooLarge,  // 431
  kBodyTooLarge,     // 413
  kMalformed,        // 400
};

// Reads the next request; bytes after it stay in `pending` for the next.
// `stop_fd` readable (the server stops) counts as the connection gone.
ReadOutcome ReadRequest(Wire& wire, std::string& pending, Request& req, const ReadTimes& times,
                        int stop_fd);

using Headers = std::vector<std::pair<std::string, std::string>>;

// A whole response with a body (and Content-Length).
std::string Response(unsigned status, const Headers& headers, std::string_view body,
                     bool keep_alive);
// The head of a response whose body follows in chunks (an event stream).
std::string StreamHead(unsigned status, const Headers& headers);
// One chunk of such a body; the empty chunk ends it.
std::string Chunk(std::string_view data);

}  // namespace brintel::mcp::http
