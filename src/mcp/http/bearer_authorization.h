// The HTTP front's authorization as an OAuth 2.1 resource server: bearer
// tokens checked by the auth library, the protected-resource metadata served
// at its well-known paths, refusals logged with their reason (never a token).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "auth/authorizer.h"
#include "base/result.h"
#include "mcp/auth_options.h"
#include "mcp/http/authorization.h"

namespace brintel::mcp::http {

class BearerAuthorization : public Authorization {
 public:
  // From the options; `read_write`: the server writes, so challenges ask for
  // duckdb:write too. The token file is read now. `clock`: tests set it.
  static Result<std::shared_ptr<BearerAuthorization>> New(const AuthOptions& options,
                                                          bool read_write, auth::Clock clock = {});

  Verdict Check(const Request& req) override;
  std::optional<std::string> Serve(const Request& req, bool keep_alive) override;

  auth::Authorizer& authorizer() { return *authorizer_; }

  explicit BearerAuthorization(std::unique_ptr<auth::Authorizer> a) : authorizer_(std::move(a)) {}

 private:
  std::unique_ptr<auth::Authorizer> authorizer_;
};

}  // namespace brintel::mcp::http
