// The Streamable HTTP transport: MCP at /mcp of HOST:PORT, plain or TLS.
// POST takes one JSON-RPC message (a request's answer comes as JSON, or as
// an event stream when messages precede it), GET opens a stream of the
// server's own messages, DELETE ends the session. Each connection has a
// thread of its own; each request passes the Host and Origin checks and the
// authorization hook (authorization.h) first.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "mcp/http/address.h"
#include "mcp/http/authorization.h"
#include "mcp/http/message.h"
#include "mcp/http/origin_policy.h"
#include "mcp/http/session_table.h"
#include "mcp/service.h"

namespace brintel::mcp::http {

struct HttpConfig {
  ListenAddress address;
  std::vector<std::string> allow_origins;
  std::string tls_cert, tls_key;  // both or neither
  bool behind_proxy = false;
  size_t max_sessions = 1000;
  std::chrono::milliseconds session_idle{30 * 60 * 1000};
  ReadTimes read_times;  // the header and body time limits
  // Null: no authorization configured (loopback binds only).
  std::shared_ptr<Authorization> authorization;
};

class HttpServer {
 public:
  HttpServer(Service& service, HttpConfig config, const Context& stop);
  ~HttpServer();

  // Checks the start-up rules, loads the TLS files and binds. The error says
  // why the server cannot serve.
  Error Open();
  // The endpoint's URL (with the port bound when 0 was asked) and how it is
  // served, for the start-up line.
  std::string Url() const;
  std::string Describe() const;

  // Serves until `stop` (given at construction) is done; then ends every
  // session, whose calls are cancelled.
  void Serve();

  // Serves one accepted connection (`fd`, taken) on the calling thread
  // until it ends, as each connection's thread does: tests feed it a socket
  // pair.
  void ServeConnection(int fd);

  size_t Sessions() { return sessions_.Size(); }
  // The session of an Mcp-Session-Id, or null.
  std::shared_ptr<HttpSession> FindSession(std::string_view id) { return sessions_.Find(id); }

 private:
  class Connection;
  friend class Connection;
  void startConnection(int fd);
  static void* runConnection(void* arg);
  void leave();  // a connection ended

  const HttpConfig config_;
  const Context stop_;
  const OriginPolicy policy_;
  SessionTable sessions_;
  SSL_CTX* tls_ = nullptr;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::mutex connections_mu_;
  std::condition_variable connections_done_;
  int connections_ = 0;  // served now
};

}  // namespace brintel::mcp::http
