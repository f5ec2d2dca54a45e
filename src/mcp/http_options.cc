/*
 * Ties the HTTP flags to the fields of an HttpOptions, then checks what was parsed into them. The
 * flags hold pointers into the struct, so it must outlive the parse, and CheckHttpOptions has to
 * run afterwards. That check stops at the first problem and also sets session_idle from its text.
 */
#include "mcp/http_options.h"

#include "app/duration.h"
#include "mcp/http/address.h"

namespace brintel::mcp {

std::vector<app::Flag> HttpFlags(HttpOptions& o) {
  return {
      {"allow-origin", "an Origin allowed to call over HTTP besides the loopback ones (repeatable)",
       nullptr, nullptr, nullptr, &o.allow_origins},
      {"behind-proxy",
       "serve a non-loopback --listen without TLS: a TLS-terminating proxy is in front", nullptr,
       &o.behind_proxy},
      {"listen", "serve MCP over HTTP at HOST:PORT/mcp instead of standard input and output",
       &o.listen},
      {"max-sessions", "HTTP sessions open at once", nullptr, nullptr, &o.max_sessions},
      {"session-idle", "an HTTP session unused this long ends (default 30m)", &o.session_idle_text},
      {"tls-cert", "serve HTTPS with this PEM certificate chain (with --tls-key)", &o.tls_cert},
      {"tls-key", "the PEM private key of --tls-cert", &o.tls_key},
  };
}

std::string CheckHttpOptions(HttpOptions& o) {
  if (o.max_sessions < 1) {
    return "invalid value \"" + std::to_string(o.max_sessions) +
           "\" for flag -max-sessions: must be at least 1";
  }
  Result<std::chrono::nanoseconds> idle = app::parseDuration(o.session_idle_text);
  // Anything under 1 ms would be cut to 0 by the cast below; 1.5 ms passes and becomes 1 ms.
  if (!idle || *idle < std::chrono::milliseconds(1)) {
    return "invalid value \"" + o.session_idle_text +
           "\" for flag -session-idle: a duration such as 30m, 90s or 1h";
  }
  o.session_idle = std::chrono::duration_cast<std::chrono::milliseconds>(*idle);
  if (!o.listen.empty()) {
    // Parsed only to report a bad address early; the result is dropped.
    if (Result<http::ListenAddress> a = http::ParseListenAddress(o.listen); !a) {
      return a.error().message();
    }
  }
  if (o.tls_cert.empty() != o.tls_key.empty()) return "--tls-cert and --tls-key go together";
  // tls_key needs no test here: the check above leaves it empty exactly when tls_cert is.
  const bool http_only = !o.allow_origins.empty() || !o.tls_cert.empty() || o.behind_proxy;
  if (http_only && o.listen.empty()) {
    return "--allow-origin, --tls-cert, --tls-key and --behind-proxy need --listen";
  }
  return "";
}

}  // namespace brintel::mcp
