// brintel-mcp's authorization options for serving over HTTP: their flags,
// for the option table, and their checks.
#pragma once

#include <string>
#include <vector>

#include "app/flags.h"

namespace brintel::mcp {

struct AuthOptions {
  std::string resource;  // the server's canonical URI, which tokens must be for
  std::vector<std::string> authorization_servers;
  std::string token_file;

  // Whether requests must carry a token.
  bool Required() const { return !authorization_servers.empty() || !token_file.empty(); }
};

// The flags of AuthOptions, pointing into `o`.
std::vector<app::Flag> AuthFlags(AuthOptions& o);

// The message of the first wrong combination, or empty; `listening`: with
// --listen.
std::string CheckAuthOptions(const AuthOptions& o, bool listening);

}  // namespace brintel::mcp
