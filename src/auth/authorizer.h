// The server as an OAuth 2.1 resource server: whether a request's
// Authorization header carries a token good for this resource, and the
// challenge (RFC 6750, RFC 9728) when it does not. Tokens are JWTs signed by
// a configured authorization server and checked here, or opaque tokens
// listed in a token file. Nothing here logs or returns a token.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "auth/clock.h"
#include "auth/document_fetch.h"
#include "auth/http_url.h"
#include "auth/issuer_keys.h"
#include "auth/token_file.h"
#include "base/result.h"

namespace brintel::auth {

struct AuthConfig {
  std::string resource;                            // the canonical URI tokens must be for
  std::vector<std::string> authorization_servers;  // trusted issuers, as they name themselves
  std::string token_file;                          // empty: none
  // The path of the protected endpoint, which the metadata's path-suffixed
  // address follows.
  std::string endpoint_path = "/mcp";
  // The scope= of challenges: what a client should ask for.
  std::string challenge_scope = "duckdb:read";
  DocumentFetcher fetch = FetchDocument;
  Clock clock;
};

// Who made an accepted request, and what it may do.
struct Grant {
  std::string who;  // for log lines: sub "..." or token file line N
  std::vector<std::string> scopes;
  bool may_write = false;  // holds duckdb:write
};

struct Verdict {
  bool allowed = false;
  Grant grant;  // when allowed
  // When refused: 401, 403 or 400; the RFC 6750 error code (empty when the
  // request carried no bearer token) and its description for the client;
  // the WWW-Authenticate value; the reason for the log (it may name an
  // authorization server's address).
  int status = 0;
  std::string error;
  std::string description;
  std::string challenge;
  std::string reason;
};

class Authorizer {
 public:
  // Needs a resource and at least one authorization server or a token
  // file, which is read now.
  static Result<std::unique_ptr<Authorizer>> New(AuthConfig config);

  // `authorization` is the header's value, empty when the request has none.
  Verdict Check(std::string_view authorization) const;

  // The metadata document and the request paths that serve it.
  const std::string& MetadataDocument() const { return metadata_; }
  const std::vector<std::string>& MetadataPaths() const { return metadataPaths_; }
  // The document's address that challenges name.
  const std::string& MetadataUrl() const { return metadataUrl_; }

  // Reads the token file again; on failure the previous tokens stay. Safe
  // while other threads check tokens.
  Error ReloadTokenFile();
  // Fetches every authorization server's keys now (at start-up), so that the
  // first request does not wait; a failure is tried again when a token needs
  // the keys.
  Error Prefetch();

 private:
  explicit Authorizer(AuthConfig config, HttpUrl resource);

  Verdict checkJwt(std::string_view token) const;
  Verdict grantFor(std::string who, std::vector<std::string> scopes) const;
  Verdict refuse(int status, std::string_view error, std::string_view description,
                 std::string reason) const;
  bool forThisResource(const std::vector<std::string>& audiences) const;

  const AuthConfig config_;
  const HttpUrl resource_;
  std::string metadata_;
  std::vector<std::string> metadataPaths_;
  std::string metadataUrl_;
  std::vector<std::unique_ptr<IssuerKeys>> issuers_;

  mutable std::mutex tokensMu_;
  std::shared_ptr<const TokenSet> tokens_;  // null without a token file
};

}  // namespace brintel::auth
