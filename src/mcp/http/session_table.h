// The HTTP sessions open now, by their Mcp-Session-Id: at most a number of
// them, each ended once unused for a while.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "mcp/http/http_session.h"

namespace brintel::mcp::http {

class SessionTable {
 public:
  SessionTable(Service& service, const Context& parent, size_t max_sessions,
               std::chrono::milliseconds idle);

  // A new session with a fresh random id; null when the table is full even
  // after ending the idle ones (or no random bytes could be had).
  std::shared_ptr<HttpSession> Create();
  std::shared_ptr<HttpSession> Find(std::string_view id);
  // Ends the session and forgets it; false when it is unknown.
  bool Remove(std::string_view id);
  // Ends and forgets the sessions idle for longer than the limit.
  void Sweep();
  // Ends every session and waits a while for their calls to finish.
  void EndAll();
  size_t Size();

  std::chrono::milliseconds idle() const { return idle_; }

 private:
  Service& service_;
  const Context parent_;
  const size_t max_;
  const std::chrono::milliseconds idle_;
  std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<HttpSession>> sessions_;
};

// 128 random bits from OpenSSL's generator, as 32 hex digits; empty when
// the generator fails.
std::string NewSessionId();

}  // namespace brintel::mcp::http
