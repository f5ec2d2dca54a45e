// Where the HTTP front asks whether a request may go on: every request to
// /mcp is checked here after its Host and Origin and before anything else,
// and any path the authorization serves itself (protected-resource metadata
// under /.well-known/) is answered by it.
//
// Without authorization configured (a null Authorization) every request
// passes unauthenticated, as on stdio, and only a loopback --listen starts
// (HttpServer::Open). The OAuth resource server implements this interface;
// main() builds it from its options and hands it in HttpConfig.
#pragma once

#include <optional>
#include <string>

#include "mcp/http/message.h"

namespace brintel::mcp::http {

struct Verdict {
  bool allowed = true;
  // When refused: the status (401, 403), its headers (WWW-Authenticate) and
  // its body.
  unsigned status = 0;
  Headers headers;
  std::string body;
  // Who asked, for log lines (a token's subject, a token file's line);
  // never the token itself.
  std::string who;
  // Whether calls may write (the server's --read-write still decides too).
  bool may_write = true;
};

class Authorization {
 public:
  virtual ~Authorization() = default;
  // Decides one request to /mcp.
  virtual Verdict Check(const Request& req) = 0;
  // Answers a request for a path other than /mcp that it serves, or nothing.
  virtual std::optional<std::string> Serve(const Request& req, bool keep_alive) = 0;
};

}  // namespace brintel::mcp::http
