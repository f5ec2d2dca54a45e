// brintel-mcp's options for serving over HTTP (--listen and what goes with
// it): their flags, for the option table, and their checks.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/flags.h"

namespace brintel::mcp {

struct HttpOptions {
  std::string listen;  // HOST:PORT; empty: stdio
  std::vector<std::string> allow_origins;
  std::string tls_cert, tls_key;
  bool behind_proxy = false;
  int64_t max_sessions = 1000;
  std::string session_idle_text = "30m";
  std::chrono::milliseconds session_idle{30 * 60 * 1000};  // from session_idle_text
};

// The flags of HttpOptions, pointing into `o`.
std::vector<app::Flag> HttpFlags(HttpOptions& o);

// Checks the parsed values and fills the derived ones; the message of the
// first wrong one, or empty.
std::string CheckHttpOptions(HttpOptions& o);

}  // namespace brintel::mcp
