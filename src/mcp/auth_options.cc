/*
 * Binds the HTTP authorization options to their command-line flags and checks that they are used
 * together.
 */
#include "mcp/auth_options.h"

namespace brintel::mcp {

// The flags keep pointers to the fields of `o`, which must stay in place until parsing is done.
std::vector<app::Flag> AuthFlags(AuthOptions& o) {
  return {
      {"authorization-server",
       "an OAuth authorization server whose JWT access tokens are accepted (its issuer URL; "
       "repeatable)",
       nullptr, nullptr, nullptr, &o.authorization_servers},
      {"resource", "the server's canonical URL, which access tokens must name as their audience",
       &o.resource},
      {"token-file",
       "accept the opaque tokens listed in FILE (SHA-256 in hex and scopes, one a line; read "
       "again on SIGHUP)",
       &o.token_file},
  };
}

std::string CheckAuthOptions(const AuthOptions& o, bool listening) {
  const bool any = o.Required() || !o.resource.empty();
  // Comes first, so a lone --resource without --listen is told about --listen before the missing
  // token source.
  if (any && !listening) {
    return "--resource, --authorization-server and --token-file need --listen";
  }
  if (o.Required() && o.resource.empty()) {
    return "--authorization-server and --token-file need --resource, the server's URL";
  }
  if (!o.resource.empty() && !o.Required()) {
    return "--resource needs --authorization-server or --token-file";
  }
  return "";
}

}  // namespace brintel::mcp
