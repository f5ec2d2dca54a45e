/*
 * Adapts the auth library's Authorizer to the HTTP front's Authorization interface. New builds the
 * authorizer from the options, Check turns its verdict into either a grant or a ready refusal with
 * status, headers and JSON body, and Serve answers the metadata paths.
 */
#include "mcp/http/bearer_authorization.h"

#include <algorithm>

#include "auth/scopes.h"
#include "base/logger.h"
#include "mcp/http/message.h"
#include "mcp/jsonrpc.h"

namespace brintel::mcp::http {
namespace {

constexpr int kTransportError = -32000;

std::string errorBody(std::string_view message) {
  // The id is null because the check sees the HTTP request before its JSON-RPC message is parsed.
  std::string line = ErrorLine("null", kTransportError, message);
  line.pop_back();  // the line break
  return line;
}

const char* statusText(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    default:
      return "Forbidden";
  }
}

}  // namespace

Result<std::shared_ptr<BearerAuthorization>> BearerAuthorization::New(const AuthOptions& options,
                                                                      bool read_write,
                                                                      auth::Clock clock) {
  auth::AuthConfig config;
  config.resource = options.resource;
  config.authorization_servers = options.authorization_servers;
  config.token_file = options.token_file;
  // The scopes are separated by a space, as OAuth writes a scope list.
  config.challenge_scope = std::string(auth::kReadScope);
  if (read_write) config.challenge_scope += " " + std::string(auth::kWriteScope);
  config.clock = std::move(clock);
  Result<std::unique_ptr<auth::Authorizer>> a = auth::Authorizer::New(std::move(config));
  if (!a) return a.error();
  return std::make_shared<BearerAuthorization>(std::move(*a));
}

Verdict BearerAuthorization::Check(const Request& req) {
  auth::Verdict v = authorizer_->Check(req.Header("Authorization"));
  Verdict out;
  if (v.allowed) {
    out.who = std::move(v.grant.who);
    out.may_write = v.grant.may_write;
    return out;
  }
  // A request without a token is how every client starts: only a token
  // refused is worth a line.
  if (!v.error.empty()) Log("brintel-mcp: refused a request: " + v.reason);
  out.allowed = false;
  out.status = static_cast<unsigned>(v.status);
  // The challenge header tells the client how to authorize, so it must go out with the refusal.
  out.headers = {{"WWW-Authenticate", v.challenge}, {"Content-Type", "application/json"}};
  std::string message = statusText(v.status);
  message += v.description.empty() ? ": a bearer token is required" : ": " + v.description;
  out.body = errorBody(message);
  return out;
}

std::optional<std::string> BearerAuthorization::Serve(const Request& req, bool keep_alive) {
  // Without a query, find gives npos and substr keeps the whole target.
  const std::string path = req.target.substr(0, req.target.find('?'));
  const auto& paths = authorizer_->MetadataPaths();
  // No value means the path is not ours, and the HTTP front goes on to its own 404. The path is
  // matched before the method, so a 405 is given only for a metadata path.
  if (std::find(paths.begin(), paths.end(), path) == paths.end()) return std::nullopt;
  if (req.method != "GET") {
    return Response(405, {{"Allow", "GET"}, {"Content-Type", "application/json"}},
                    errorBody("Method Not Allowed: the metadata takes GET"), keep_alive);
  }
  return Response(200, {{"Content-Type", "application/json"}}, authorizer_->MetadataDocument(),
                  keep_alive);
}

}  // namespace brintel::mcp::http
